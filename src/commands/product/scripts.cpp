// Rule-built promotion scripts of product works: the template list, the
// preview beside what the chapter holds, and the save as shots.
#include "commands/dispatch.h"
#include "services/product_script/script.h"

namespace scrivane::commands {
namespace {

Reply list_script_templates(Call&) { return json_list(product_script::list_script_templates()); }

Reply preview_product_script(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto tpl = CMD_TRY(call.required<std::string>("template"));
  auto point_ids = CMD_TRY(call.optional<std::vector<std::int64_t>>("pointIds"));
  return CMD_TRY(product_script::preview_product_script(call.db(), project_id, chapter_id, tpl, point_ids));
}

Reply generate_product_script(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto tpl = CMD_TRY(call.required<std::string>("template"));
  auto point_ids = CMD_TRY(call.optional<std::vector<std::int64_t>>("pointIds"));
  auto replace = CMD_TRY(call.required<bool>("replace"));
  return CMD_TRY(product_script::generate_product_script(call.db(), project_id, chapter_id, tpl, point_ids, replace))
      .to_json();
}

constexpr CommandSpec kCommands[] = {
    {"list_script_templates", false, list_script_templates},
    {"preview_product_script", false, preview_product_script},
    {"generate_product_script", false, generate_product_script},
};

}  // namespace

std::span<const CommandSpec> product_script_commands() { return kCommands; }

}  // namespace scrivane::commands
