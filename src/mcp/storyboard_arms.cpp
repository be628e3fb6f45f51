#include "mcp/tool_arms.h"

#include <algorithm>

#include <fmt/format.h>

#include "mcp/args.h"
#include "mcp/tool_forms.h"
#include "services/product/product.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/editing.h"
#include "services/storyboard/shots/save.h"
#include "services/works/project.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace scrivane::mcp {
namespace {

using shots::StoryboardShotInput;

// The label of text written by an outside assistant.
constexpr std::string_view kImportSource = "import";

// The given source trimmed; missing or blank: import.
std::string source_label(const std::optional<std::string>& given) {
  const std::string_view trimmed = given ? text::trim_whitespace(*given) : std::string_view();
  return trimmed.empty() ? std::string(kImportSource) : std::string(trimmed);
}

// The tool takes no selling point.
RpcResult<Json> create_storyboard_shot(const McpHost& host, const Json& args, const McpCaller&) {
  auto input = TRY_RPC(read_tool_record<StoryboardShotInput>(args, {"point_id"}));
  input.source = source_label(input.source);
  const auto id = TRY_RPC(storyboard::create_storyboard_shot(db_of(host), input));
  return Json{{"id", id}};
}

// The update keeps the shot's source label, selling point and position. A
// shot of another chapter is not found this way, even though it exists.
RpcResult<Json> update_storyboard_shot(const McpHost& host, const Json& args, const McpCaller&) {
  const auto id = TRY_RPC(required_int_arg(args, "id"));
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  return owned_patch(storyboard::patch_storyboard_shot(
                         db_of(host), id, chapter_id,
                         tool_overlay<StoryboardShotInput>(
                             args, {"project_id", "chapter_id", "order_index", "source", "point_id"})),
                     "分镜", id, "章节", chapter_id);
}

// The service refuses ids that are not the chapter's live shots, or repeated.
RpcResult<Json> reorder_storyboard_shots(const McpHost& host, const Json& args, const McpCaller&) {
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  const Json* list = arg_member(args, "ids");
  if (!list || !list->is_array()) return rpc_error("缺少参数 ids（分镜 id 数组）");
  std::vector<std::int64_t> ids;
  if (auto e = json_read::read_strict(*list, ids, "ids")) return rpc_error(*e);
  TRY_RPC(storyboard::reorder_storyboard_shots(db_of(host), chapter_id, ids));
  return ok_answer();
}

std::string point_index_warning(std::size_t count) {
  return fmt::format(
      "{} 个草稿带了 point_index（卖点编号），已忽略：编号只对生成那一刻的卖点列表有效，保存时不认；要绑定卖点请传 "
      "point_id（卖点 id，须属于作品当前所绑商品且未删除，否则置空）。ai_generate_storyboard "
      "返回的草稿已带换算好的 point_id，原样传回即可。",
      count);
}

// Drafts whose point_id is no live point of the work's bound product: the
// save stores them without one, which the caller must be told.
RpcResult<std::size_t> unbound_point_count(const McpHost& host, std::int64_t project_id,
                                           const std::vector<shots::ShotDraft>& drafts) {
  if (std::ranges::none_of(drafts, [](const auto& d) { return d.point_id.has_value(); })) return std::size_t{0};
  std::vector<std::int64_t> allowed;
  auto project = TRY_RPC(works::load_project(db_of(host), project_id));
  if (project && project->product_id)
    for (const auto& point : TRY_RPC(product::query_product_points(db_of(host), *project->product_id)))
      allowed.push_back(point.id);
  return static_cast<std::size_t>(std::ranges::count_if(drafts, [&](const auto& d) {
    return d.point_id && std::ranges::find(allowed, *d.point_id) == allowed.end();
  }));
}

std::string unbound_point_warning(std::size_t count) {
  return fmt::format(
      "{} 个草稿的 point_id 不是作品当前所绑商品的卖点（作品未绑商品，或卖点已删除 / 属于别的商品），已按不绑定卖点保存；"
      "绑定商品用 update_project 的 product_id，卖点 id 用 get_product 拿。",
      count);
}

// Written out: the drafts are read strictly, camelCase spellings allowed, and the points checked.
RpcResult<Json> save_storyboard_from_draft(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  const Json* value = arg_member(args, "drafts");
  if (!value) return rpc_error("缺少参数 drafts（分镜草稿数组）");
  // Strict at every depth: a misspelt key in a draft is refused, not saved
  // as a blank shot; the reason names its path as the bridge does.
  std::vector<shots::ShotDraft> drafts;
  if (auto e = json_read::read_strict(*value, drafts, "drafts", true))
    return rpc_error(fmt::format("drafts 解析失败: {}", *e));
  // A point number only meant something to the list it was made against.
  std::size_t numbered = 0;
  for (auto& draft : drafts)
    if (std::exchange(draft.point_index, std::nullopt)) ++numbered;
  // Replacing is the default; a value that is no boolean is refused, never
  // read as a wish to replace the chapter's shots.
  const bool replace = TRY_RPC(typed_flag_arg(args, "replace")).value_or(true);
  const auto source = TRY_RPC(typed_text_arg(args, "source"));
  const std::size_t unbound = TRY_RPC(unbound_point_count(host, project_id, drafts));
  const auto saved = TRY_RPC(storyboard::save_storyboard_from_draft(db_of(host), project_id, chapter_id, drafts,
                                                                    replace, source_label(source)));
  Json out{{"saved", saved}};
  Json warnings = Json::array();
  if (numbered) warnings.push_back(point_index_warning(numbered));
  if (unbound) warnings.push_back(unbound_point_warning(unbound));
  if (!warnings.empty()) out["warnings"] = std::move(warnings);
  return out;
}

constexpr ToolArm kArms[] = {
    {"create_storyboard_shot", create_storyboard_shot},
    {"update_storyboard_shot", update_storyboard_shot},
    {"delete_storyboard_shot", by_id<storyboard::delete_storyboard_shot>},
    {"reorder_storyboard_shots", reorder_storyboard_shots},
    {"clear_chapter_storyboard", keyed<"cleared", by_id<storyboard::clear_chapter_storyboard, "chapterId">>},
    {"save_storyboard_from_draft", save_storyboard_from_draft},
};

}  // namespace

std::span<const ToolArm> storyboard_arms() { return kArms; }

}  // namespace scrivane::mcp
