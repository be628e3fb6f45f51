// The material library: the user's own clips and pictures, their search,
// edits and product binding, the one-click fill of a chapter and the
// reshoot list of what it could not fill.
#include "commands/dispatch.h"

#include "services/material/fill.h"
#include "services/material/material_file.h"
#include "services/material/reshoot.h"
#include "services/product/materials.h"
#include "shared/local_time.h"

namespace scrivane::commands {
namespace {

Reply material_add(Call& call) {
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
  auto product_id = CMD_TRY(call.optional<std::int64_t>("productId"));
  return CMD_TRY(material::add_material_file(call.db(), call.app().data_dir(), src, product_id)).to_json();
}

Reply material_list(Call& call) {
  auto search = CMD_TRY(call.optional<std::string>("search"));
  // The scope's reader is found by argument-dependent lookup, which the
  // frame's qualified read does not do: it reads the value as it came, then
  // strictly as the scope.
  auto raw = CMD_TRY(call.optional<JsonValue>("scope"));
  product::MaterialScope scope;
  if (raw) {
    if (auto e = json_read::read_strict(Json::parse(raw->text), scope)) return reject(call.arg_error("scope", *e));
  }
  return json_list(CMD_TRY(product::query_materials(call.db(), search, scope)));
}

Reply material_set_product(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto product_id = CMD_TRY(call.optional<std::int64_t>("productId"));
  if (!CMD_TRY(product::set_material_product(call.db(), id, product_id)))
    return reject(AppError::not_found(fmt::format("素材 '{}' 不存在", id)));
  return Answer(nullptr);
}

Reply export_reshoot_list(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto entries = CMD_TRY(call.required<std::vector<material::ReshootEntry>>("entries"));
  auto dest = CMD_TRY(call.required<std::string>("destDir"));
  // One moment for both stamps, so the folder and the document agree.
  const auto stamps = export_stamps_now();
  return CMD_TRY(material::export_reshoot_list(call.db(), project_id, chapter_id, entries, dest, stamps.folder,
                                               stamps.shown))
      .to_json();
}

constexpr CommandSpec kCommands[] = {
    {"material_add", false, material_add},
    {"material_list", false, material_list},
    {"material_update", false,
     with_args<product::update_material, Req<std::int64_t, "id">, Req<product::MaterialInput, "input">>},
    {"material_delete", false, by_id<product::delete_material>},
    {"material_set_product", false, material_set_product},
    {"material_fill_chapter", false, by_id<material::fill_chapter_from_materials, "chapterId">},
    {"export_reshoot_list", false, export_reshoot_list},
};

}  // namespace

std::span<const CommandSpec> material_commands() { return kCommands; }

}  // namespace scrivane::commands
