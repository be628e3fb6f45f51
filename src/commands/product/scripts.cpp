// Rule-built promotion scripts of product works: the template list, the
// preview beside what the chapter holds, and the save as shots.
#include "commands/dispatch.h"
#include "services/product_script/script.h"

namespace scrivane::commands {
namespace {

Reply list_script_templates(Call&) { return json_list(product_script::list_script_templates()); }

constexpr CommandSpec kCommands[] = {
    {"list_script_templates", false, list_script_templates},
    {"preview_product_script", false,
     with_args<product_script::preview_product_script, Req<std::int64_t, "projectId">, Req<std::int64_t, "chapterId">,
               Req<std::string, "template">, Opt<std::vector<std::int64_t>, "pointIds">>},
    {"generate_product_script", false,
     with_args<product_script::generate_product_script, Req<std::int64_t, "projectId">, Req<std::int64_t, "chapterId">,
               Req<std::string, "template">, Opt<std::vector<std::int64_t>, "pointIds">, Req<bool, "replace">>},
};

}  // namespace

std::span<const CommandSpec> product_script_commands() { return kCommands; }

}  // namespace scrivane::commands
