#include "mcp/tool_arms.h"

#include <algorithm>

#include <fmt/format.h>

#include "mcp/args.h"
#include "mcp/tool_forms.h"
#include "services/content_type/mod.h"
#include "services/content_type/product_facts.h"
#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "services/works/project_media.h"
#include "services/works/style.h"
#include "shared/media_path.h"
#include "shared/text.h"

namespace scrivane::mcp {
namespace {

// An invalid argument in the display form of the application's own refusal.
std::unexpected<RpcError> invalid_input(std::string text) {
  return std::unexpected(to_mcp_error(AppError::invalid_input(std::move(text))));
}

// ---- works ---------------------------------------------------------------

std::string content_type_ids() {
  std::string out;
  for (auto id : content_type::kContentTypeIds) out += (out.empty() ? "" : " / ") + std::string(id);
  return out;
}

std::string_view json_type_name(const Json& v) {
  if (v.is_boolean()) return "布尔值";
  if (v.is_number()) return "数字";
  if (v.is_array()) return "数组";
  return "对象";
}

// The normalised content type id; none when missing, null or blank.
RpcResult<std::optional<std::string>> content_type_arg(const Json& args) {
  const Json* v = arg_member(args, "contentType");
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string())
    return invalid_input(fmt::format("contentType 必须是字符串（收到{}），只能是 {}（不传 = novel）",
                                     json_type_name(*v), content_type_ids()));
  const std::string_view trimmed = text::trim_whitespace(v->get_ref<const std::string&>());
  std::string id = text::ascii_lower(trimmed);
  if (id.empty()) return std::optional<std::string>{};
  if (std::ranges::find(content_type::kContentTypeIds, id) == std::end(content_type::kContentTypeIds))
    return invalid_input(fmt::format("contentType「{}」无效，只能是 {}（不传 = novel）",
                                     text::truncate_32_with_ellipsis(trimmed), content_type_ids()));
  return std::optional<std::string>(std::move(id));
}

// A cover given by an assistant must be a media path of this program, never
// a file elsewhere on the machine.
RpcResult<void> check_cover_path_arg(const std::optional<std::string>& cover) {
  if (!cover) return {};
  const std::string_view trimmed = text::trim_whitespace(*cover);
  if (trimmed.empty()) return {};
  if (!check_media_rel_path(trimmed) || !is_media_folder_path(trimmed))
    return rpc_error(fmt::format(
        "coverPath 必须是应用媒体目录内的相对路径（如 project_covers/1_x.png），不接受绝对路径、UNC 或含 .. 的路径：{}",
        text::truncate_32_with_ellipsis(trimmed)));
  return {};
}

// Written out: the style texts and the cover go through their own setters after the create.
RpcResult<Json> create_project(const McpHost& host, const Json& args, const McpCaller&) {
  const auto content_type = TRY_RPC(content_type_arg(args));
  const bool free = content_type == "free";
  const auto title = TRY_RPC(typed_text_arg(args, "title"));
  if (!free && (!title || text::is_blank(*title)))
    return rpc_error("缺少参数 title（非空字符串；只有 contentType=free 可省略，自动命名为「自由创作 N」）");
  // The other fields are optional and never refused.
  auto input = TRY_RPC(read_tool_record<works::ProjectInput>(args, {"title", "content_type"}));
  input.title = title.value_or("");
  input.content_type = content_type;
  TRY_RPC(check_cover_path_arg(input.cover_path));
  if (free) {
    if (input.cover_path && !text::is_blank(*input.cover_path))
      TRY_RPC(works::check_cover_path(host.data_dir, *input.cover_path));
    auto created = TRY_RPC(works::create_free_project(db_of(host), std::move(input)));
    return Json{{"id", created.project.id}, {"chapterId", created.chapter.id}};
  }
  return id_of(works::create_project(host.services(), std::move(input)));
}

// The cover's form is this door's check; the product binding goes first,
// once the arguments' kinds are known good, so that a refused binding or
// value leaves the work unchanged.
RpcResult<Json> update_project(const McpHost& host, const Json& args, const McpCaller&) {
  const auto id = TRY_RPC(required_int_arg(args, "id"));
  const auto cover = TRY_RPC(typed_text_arg(args, "coverPath"));
  TRY_RPC(check_cover_path_arg(cover));
  if (cover && !text::is_blank(*cover)) TRY_RPC(works::check_cover_path(host.data_dir, *cover));
  if (const auto product_id = TRY_RPC(optional_int_arg(args, "productId"))) {
    works::ProjectInput probe;
    TRY_RPC(overlay_tool_record(args, probe, {"content_type"}));
    TRY_RPC(content_type::bind_project_product(db_of(host), id, *product_id));
  }
  return done(works::patch_project(db_of(host), host.data_dir, id, tool_overlay<works::ProjectInput>(args, {"content_type"})));
}

// ---- chapters ------------------------------------------------------------

// A new entry of the work: the page's input record, the work checked first.
template <class Input, auto Create>
RpcResult<Json> create_in_project(const McpHost& host, const Input& input) {
  TRY_RPC(ensure_project_exists(host, input.project_id));
  return id_of(Create(db_of(host), input));
}

// The tool takes no position for a new chapter.
RpcResult<Json> create_chapter(const McpHost& host, const Json& args, const McpCaller&) {
  const auto input = TRY_RPC(read_tool_record<works::ChapterInput>(args, {"order_index"}));
  return create_in_project<works::ChapterInput, works::create_chapter>(host, input);
}

// Never changes the chapter's text: the tool takes none.
RpcResult<Json> update_chapter(const McpHost& host, const Json& args, const McpCaller&) {
  const auto id = TRY_RPC(required_int_arg(args, "id"));
  return done(works::patch_chapter(db_of(host), id, tool_overlay<works::ChapterInput>(args, {"project_id", "content"})));
}

// The old text is kept as a version first, also when nothing changes.
RpcResult<Json> update_chapter_content(const McpHost& host, const Json& args, const McpCaller&) {
  const auto id = TRY_RPC(required_int_arg(args, "id"));
  const Json* content = arg_member(args, "content");
  if (!content || !content->is_string()) return rpc_error("缺少参数 content（字符串；传空串 \"\" 表示清空正文）");
  // Refused before the snapshot, which would otherwise stay behind.
  TRY_RPC(works::check_chapter_length(content->get_ref<const std::string&>()));
  TRY_RPC(works::snapshot_chapter(db_of(host), id, "ai_revise"));
  const auto words =
      TRY_RPC(works::update_chapter_content(db_of(host), id, content->get_ref<const std::string&>()));
  return Json{{"wordCount", words}};
}

// Written out: the work must exist and the outline is required text.
RpcResult<Json> create_chapters_from_outline(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  const auto outline = TRY_RPC(required_text_arg(args, "outline"));
  TRY_RPC(ensure_project_exists(host, project_id));
  const auto created = TRY_RPC(works::create_chapters_from_outline(db_of(host), project_id, outline));
  return Json{{"created", created}};
}

// ---- story bible ---------------------------------------------------------

// The stories' entries that the page's input record gives whole.
template <class Input, auto Create>
RpcResult<Json> create_entry(const McpHost& host, const Json& args, const McpCaller&) {
  return create_in_project<Input, Create>(host, TRY_RPC(read_tool_record<Input>(args)));
}

// An entry of another work is not found this way, even though it exists.
template <auto Patch, class Input>
RpcResult<Json> update_entry(const McpHost& host, const Json& args, std::string_view what) {
  const auto id = TRY_RPC(required_int_arg(args, "id"));
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  return owned_patch(Patch(db_of(host), id, project_id, tool_overlay<Input>(args, {"project_id"})), what, id, "作品",
                     project_id);
}

RpcResult<Json> update_character(const McpHost& host, const Json& args, const McpCaller&) {
  return update_entry<works::patch_character, works::CharacterInput>(host, args, "角色");
}

RpcResult<Json> update_worldbuilding(const McpHost& host, const Json& args, const McpCaller&) {
  return update_entry<works::patch_worldbuilding, works::WorldbuildingInput>(host, args, "世界观词条");
}

// Written out: the related chapter must be one of the work's.
RpcResult<Json> create_timeline(const McpHost& host, const Json& args, const McpCaller&) {
  const auto input = TRY_RPC(read_tool_record<works::TimelineInput>(args));
  TRY_RPC(ensure_project_exists(host, input.project_id));
  return id_of(works::create_linked_timeline(db_of(host), input));
}

// A null relatedChapterId keeps the link: the tool cannot remove it.
RpcResult<Json> update_timeline(const McpHost& host, const Json& args, const McpCaller&) {
  return update_entry<works::patch_timeline, works::TimelineInput>(host, args, "时间线条目");
}

// A setter (a work's style texts, a character's image prompt and voice)
// without its value clears the member.
constexpr ToolArm kArms[] = {
    {"create_project", create_project},
    {"update_project", update_project},
    {"set_project_art_style", with_args<works::set_project_art_style, Req<std::int64_t, "projectId">, Text<"artStyle">>},
    {"set_project_style_prompt", with_args<works::set_project_style_prompt, Req<std::int64_t, "projectId">,
                                           Text<"stylePrompt">>},
    {"create_chapter", create_chapter},
    {"update_chapter", update_chapter},
    {"update_chapter_content", update_chapter_content},
    {"delete_chapter", by_id<works::delete_chapter>},
    {"restore_chapter_version", by_id<works::restore_chapter_version, "versionId">},
    {"create_chapters_from_outline", create_chapters_from_outline},
    {"create_character", create_entry<works::CharacterInput, works::create_character>},
    {"update_character", update_character},
    {"delete_character", by_id<works::delete_character>},
    {"set_character_image_prompt", with_args<works::set_character_image_prompt, Req<std::int64_t, "characterId">,
                                             Text<"imagePrompt">>},
    {"set_character_voice", with_args<works::set_character_voice, Req<std::int64_t, "characterId">, Text<"voiceId">>},
    {"set_character_voice_style", with_args<works::set_character_voice_style, Req<std::int64_t, "characterId">,
                                            Text<"voiceStyle">>},
    {"create_worldbuilding", create_entry<works::WorldbuildingInput, works::create_worldbuilding>},
    {"update_worldbuilding", update_worldbuilding},
    {"delete_worldbuilding", by_id<works::delete_worldbuilding>},
    {"create_timeline", create_timeline},
    {"update_timeline", update_timeline},
    {"delete_timeline", by_id<works::delete_timeline>},
};

}  // namespace

std::span<const ToolArm> writing_arms() { return kArms; }

}  // namespace scrivane::mcp
