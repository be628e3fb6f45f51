/*
 * Decides whether a call may run, from one constant row per tool. check_tool_policy is the way in:
 * for a project-scoped caller it applies the row's scope rule to the arguments, then for a
 * read-only caller it looks at the row's class. Scope rules name the argument keys that carry ids;
 * each id is resolved by ScopeCache to the projects that own it, and those are compared with the
 * caller's set. The tables are constexpr, so the spans and row pointers handed out stay valid for
 * the whole run.
 */
#include "services/mcp_host/policy.h"

#include <algorithm>

#include <fmt/format.h>

#include "shared/local_path.h"

namespace scrivane::mcp_host {
namespace {

using M = ScopeRef::Mode;
using O = ScopeObject;
using K = ScopeRule::Kind;
using C = ToolClass;

// The references, in the order they are examined.
constexpr ScopeRef kIdProject[] = {{M::Single, O::Project, "id"}};
// Binding a product: the work, and a product the token already sees.
constexpr ScopeRef kIdProjectProduct[] = {{M::Single, O::Project, "id"}, {M::Single, O::ProductRead, "productId"}};
// The key must match the tool's argument exactly: some tools take the chapter as "id", others as
// "chapterId". A reference under a wrong key finds nothing and checks nothing, because absent keys
// are skipped.
constexpr ScopeRef kIdChapter[] = {{M::Single, O::Chapter, "id"}};
constexpr ScopeRef kProject[] = {{M::Single, O::Project, "projectId"}};
constexpr ScopeRef kProjectChapter[] = {{M::Single, O::Project, "projectId"}, {M::Single, O::Chapter, "chapterId"}};
constexpr ScopeRef kChapter[] = {{M::Single, O::Chapter, "chapterId"}};
constexpr ScopeRef kVersion[] = {{M::Single, O::ChapterVersion, "versionId"}};
constexpr ScopeRef kShot[] = {{M::Single, O::Shot, "shotId"}};
constexpr ScopeRef kShotImage[] = {{M::Single, O::Shot, "shotId"}, {M::Single, O::ShotImage, "imageId"}};
constexpr ScopeRef kImage[] = {{M::Single, O::ShotImage, "imageId"}};
// The picture borrowed from a second shot needs that shot in scope as well, not just the shot
// being generated.
constexpr ScopeRef kShotLastFrame[] = {{M::Single, O::Shot, "shotId"}, {M::Single, O::Shot, "lastFrameShotId"}};
constexpr ScopeRef kIdShotChapter[] = {{M::Single, O::Shot, "id"}, {M::Single, O::Chapter, "chapterId"}};
constexpr ScopeRef kIdShot[] = {{M::Single, O::Shot, "id"}};
// With {"chapterId": 3, "ids": [7, 8]} chapter 3 is checked first, then shots 7 and 8; one id out
// of scope refuses the whole call.
constexpr ScopeRef kChapterShots[] = {{M::Single, O::Chapter, "chapterId"}, {M::List, O::Shot, "ids"}};
constexpr ScopeRef kProductRead[] = {{M::Single, O::ProductRead, "productId"}};
// Whichever of the four ids are sent get checked; with several, all of them must pass.
constexpr ScopeRef kCompliance[] = {{M::Single, O::Project, "projectId"},
                                    {M::Single, O::Chapter, "chapterId"},
                                    {M::Single, O::Shot, "shotId"},
                                    {M::Single, O::ProductRead, "productId"}};
constexpr ScopeRef kIdCharacterProject[] = {{M::Single, O::Character, "id"}, {M::Single, O::Project, "projectId"}};
constexpr ScopeRef kIdCharacter[] = {{M::Single, O::Character, "id"}};
constexpr ScopeRef kCharacter[] = {{M::Single, O::Character, "characterId"}};
constexpr ScopeRef kIdWorldProject[] = {{M::Single, O::Worldbuilding, "id"}, {M::Single, O::Project, "projectId"}};
constexpr ScopeRef kIdWorld[] = {{M::Single, O::Worldbuilding, "id"}};
constexpr ScopeRef kProjectRelated[] = {{M::Single, O::Project, "projectId"},
                                        {M::Single, O::Chapter, "relatedChapterId"}};
// The event, the project and the related chapter are each checked, so an event in scope cannot be
// tied to a project or chapter outside it.
constexpr ScopeRef kIdTimelineProjectRelated[] = {{M::Single, O::Timeline, "id"},
                                                  {M::Single, O::Project, "projectId"},
                                                  {M::Single, O::Chapter, "relatedChapterId"}};
constexpr ScopeRef kIdTimeline[] = {{M::Single, O::Timeline, "id"}};
// Providers belong to no project, so any integer id passes the ownership check. The entry still
// makes a scoped call with, say, a string as "providerId" fail early.
constexpr ScopeRef kProvider[] = {{M::Single, O::Provider, "providerId"}};
constexpr ScopeRef kProviderChapter[] = {{M::Single, O::Provider, "providerId"}, {M::Single, O::Chapter, "chapterId"}};
constexpr ScopeRef kProviderProject[] = {{M::Single, O::Provider, "providerId"}, {M::Single, O::Project, "projectId"}};
constexpr ScopeRef kProviderProjectChapter[] = {{M::Single, O::Provider, "providerId"},
                                                {M::Single, O::Project, "projectId"},
                                                {M::Single, O::Chapter, "chapterId"}};
constexpr ScopeRef kProviderProjectProduct[] = {{M::Single, O::Provider, "providerId"},
                                                {M::Single, O::Project, "projectId"},
                                                {M::Single, O::ProductRead, "productId"}};
// For {"productId": 9, "points": [{"id": 4}, {}]} this checks product 9 for writing and point 4
// through its product; the point without an id refers to nothing stored and is passed over.
constexpr ScopeRef kUpsertProduct[] = {{M::Single, O::ProductWrite, "productId"},
                                       {M::NestedList, O::ProductPoint, "points", "id"}};

constexpr std::string_view kNewWork = "它会新建作品，而令牌的作品范围不可变，新作品必然在范围外";

// Keeps only a span, so the array passed in must have static storage, as the ones above do.
constexpr ScopeRule refs(std::span<const ScopeRef> r) { return {K::References, r}; }
// The two empty braces fill refs and key, which a flat refusal does not use; the reason ends up in
// the message to the caller.
constexpr ScopeRule refused(std::string_view reason) { return {K::Refused, {}, {}, reason}; }
constexpr ScopeRule kOpen{K::Open};

// The class matters only to read-only callers and the rule only to project-scoped ones, so a new
// row needs both set correctly. A tool without a row is refused for everyone by check_tool_policy.
constexpr ToolPolicy kTools[] = {
    // Reading.
    {"list_projects", C::Reading, {K::ProjectListFilter}},
    {"get_chapter", C::Reading, refs(kIdChapter)},
    {"build_story_context", C::Reading, refs(kProjectChapter)},
    {"get_project", C::Reading, refs(kIdProject)},
    {"list_chapters", C::Reading, refs(kProject)},
    {"list_characters", C::Reading, refs(kProject)},
    {"list_worldbuilding", C::Reading, refs(kProject)},
    {"list_timeline", C::Reading, refs(kProject)},
    {"list_chapter_versions", C::Reading, refs(kChapter)},
    {"get_chapter_version", C::Reading, refs(kVersion)},
    {"list_storyboard_shots", C::Reading, refs(kChapter)},
    {"list_media_tasks_for_shot", C::Reading, refs(kShot)},
    {"list_chapter_media_tasks", C::Reading, refs(kChapter)},
    {"list_film_tasks", C::Reading, refs(kChapter)},
    {"ffmpeg_status", C::Reading, kOpen},
    {"list_tts_voices", C::Reading, kOpen},
    {"parse_storyboard_import",
     C::Reading,
     {K::RefusedWithArgument, {}, "filePath", "filePath 会读出本机文件内容，请改用 text 参数传入内容"}},
    {"chapter_artifact_summary", C::Reading, refs(kChapter)},
    {"list_products", C::Reading, {K::ProductListFilter}},
    {"get_product", C::Reading, refs(kProductRead)},
    {"check_compliance", C::Reading, refs(kCompliance)},
    {"check_script_facts", C::Reading, refs(kCompliance)},
    // Writing.
    {"create_chapter", C::Writing, refs(kProject)},
    {"update_chapter_content", C::Writing, refs(kIdChapter)},
    {"create_chapters_from_outline", C::Writing, refs(kProject)},
    {"create_character", C::Writing, refs(kProject)},
    {"create_worldbuilding", C::Writing, refs(kProject)},
    {"create_project", C::Writing, refused(kNewWork)},
    {"update_project", C::Writing, refs(kIdProjectProduct)},
    {"update_chapter", C::Writing, refs(kIdChapter)},
    {"delete_chapter", C::Writing, refs(kIdChapter)},
    {"restore_chapter_version", C::Writing, refs(kVersion)},
    {"update_character", C::Writing, refs(kIdCharacterProject)},
    {"delete_character", C::Writing, refs(kIdCharacter)},
    {"update_worldbuilding", C::Writing, refs(kIdWorldProject)},
    {"delete_worldbuilding", C::Writing, refs(kIdWorld)},
    {"create_timeline", C::Writing, refs(kProjectRelated)},
    {"update_timeline", C::Writing, refs(kIdTimelineProjectRelated)},
    {"delete_timeline", C::Writing, refs(kIdTimeline)},
    {"import_novel", C::Writing, refused(kNewWork)},
    {"import_project_package", C::Writing, refused(kNewWork)},
    {"import_split_preview", C::Writing, refused("它会读出本机文件内容，与作品范围无关")},
    {"save_storyboard_from_draft", C::Writing, refs(kProjectChapter)},
    {"create_storyboard_shot", C::Writing, refs(kProjectChapter)},
    {"update_storyboard_shot", C::Writing, refs(kIdShotChapter)},
    {"delete_storyboard_shot", C::Writing, refs(kIdShot)},
    {"reorder_storyboard_shots", C::Writing, refs(kChapterShots)},
    {"clear_chapter_storyboard", C::Writing, refs(kChapter)},
    {"set_project_art_style", C::Writing, refs(kProject)},
    {"set_project_style_prompt", C::Writing, refs(kProject)},
    {"set_character_image_prompt", C::Writing, refs(kCharacter)},
    {"set_character_voice", C::Writing, refs(kCharacter)},
    {"set_character_voice_style", C::Writing, refs(kCharacter)},
    {"upsert_product",
     C::Writing,
     {K::RequiredReference, kUpsertProduct, "productId",
      "不带 productId 就是新建商品，而新建的商品不属于任何范围内作品；只能更新已被范围内作品绑定的商品"}},
    // AI.
    {"ai_review_chapter", C::Ai, refs(kProviderProjectChapter)},
    {"ai_summarize_chapter", C::Ai, refs(kProviderChapter)},
    {"ai_suggest_topics", C::Ai, refs(kProvider)},
    {"ai_generate_character", C::Ai, refs(kProviderProject)},
    {"ai_suggest_settings", C::Ai, refs(kProviderProject)},
    {"ai_generate_worldbuilding", C::Ai, refs(kProviderProject)},
    {"ai_generate_timeline_event", C::Ai, refs(kProviderProject)},
    {"ai_check_consistency", C::Ai, refs(kProviderProjectChapter)},
    {"ai_extract_settings", C::Ai, refs(kProviderProject)},
    {"ai_suggest_blurb", C::Ai, refs(kProviderProject)},
    {"ai_generate_storyboard", C::Ai, refs(kProviderProjectChapter)},
    {"ai_generate_character_prompt", C::Ai, refs(kProviderProject)},
    {"ai_generate_outline", C::Ai, refs(kProviderProject)},
    {"extract_product_points", C::Ai, refs(kProviderProjectProduct)},
    // Media generation.
    {"generate_shot_image", C::Media, refs(kShot)},
    {"generate_character_ref_image", C::Media, refs(kCharacter)},
    {"import_shot_video", C::Media, refs(kShot)},
    {"import_shot_image", C::Media, refs(kShot)},
    {"import_shot_audio", C::Media, refs(kShot)},
    {"list_shot_images", C::Media, refs(kShot)},
    {"set_current_shot_image", C::Media, refs(kShotImage)},
    {"delete_shot_image", C::Media, refs(kImage)},
    {"generate_chapter_images", C::Media, refs(kChapter)},
    {"generate_shot_video", C::Media, refs(kShotLastFrame)},
    {"generate_chapter_videos", C::Media, refs(kChapter)},
    {"generate_shot_audio", C::Media, refs(kShot)},
    {"generate_chapter_audios", C::Media, refs(kChapter)},
    {"generate_chapter_film", C::Media, refs(kProjectChapter)},
    {"recommend_character_voice", C::Media, refs(kCharacter)},
    // Export.
    {"export_media_file", C::Export, refused("它按相对路径导出媒体文件，无法归属到某个作品")},
    {"export_chapter_film", C::Export, refs(kChapter)},
    {"export_novel", C::Export, refs(kProject)},
    {"export_project_package", C::Export, refs(kProject)},
};

// One text for "missing" and "out of scope", so the answer does not reveal whether an id exists.
constexpr std::string_view kNoAccess = "无权访问此对象（对象不存在时同样拒绝）";

const char* json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "布尔";
    case Json::value_t::string: return "字符串";
    case Json::value_t::array: return "数组";
    case Json::value_t::object: return "对象";
    default: return "非整数的数字";
  }
}

RpcResult<std::int64_t> read_scope_id(const Json& v, std::string_view key) {
  // An unsigned value above INT64_MAX would turn negative in the conversion and name another id,
  // so 9223372036854775808 is refused. A number written as 1.0 is a float to the parser and is
  // refused too.
  if (v.is_number_integer() && (v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT64_MAX : true))
    return v.get<std::int64_t>();
  return std::unexpected(scope_refusal(fmt::format("参数 {} 必须是整数 id（收到{}）", key, json_type_name(v))));
}

// One statement's single integer column, none without a row.
Result<std::optional<std::int64_t>> one_id(AppState& state, std::string_view sql, std::int64_t id) {
  auto db = TRY(state.db.lock());
  return db->query_opt<std::int64_t>(sql, [](db::Statement& s) { return s.read_i64(0); }, id);
}

// Every owning project in scope (at least one when `need_one`), or at least
// one for a product that is read.
bool owners_allowed(const McpCaller& caller, ScopeObject kind, const std::vector<std::int64_t>& owners) {
  auto allowed = [&](std::int64_t p) { return token_allows_project(caller, p); };
  // Take a product bound to projects 1 and 2 and a token for project 1: reading passes here, since
  // one project in scope is enough. Writing is refused below, since the change would also reach
  // project 2. A product bound to no project fails both, any_of being false on an empty list.
  if (kind == O::ProductRead) return std::any_of(owners.begin(), owners.end(), allowed);
  if (kind == O::ProductWrite || kind == O::ProductPoint)
    return !owners.empty() && std::all_of(owners.begin(), owners.end(), allowed);
  return std::all_of(owners.begin(), owners.end(), allowed);
}

RpcResult<void> check_scope_object(AppState& state, ScopeCache& cache, const McpCaller& caller, ScopeObject kind,
                                   std::int64_t id) {
  if (kind == O::Provider) return {};
  // Answers from the caller's set before any query. A project that is in the set still goes on to
  // the lookup, which refuses it when it is deleted.
  if (kind == O::Project && !token_allows_project(caller, id)) return std::unexpected(scope_refusal(kNoAccess));
  auto owners = cache.owning_projects_of(state, kind, id);
  // A failed query is reported as an ordinary error, not as a scope refusal; either way the call
  // does not run.
  if (!owners) return rpc_error(owners.error().display());
  if (!*owners || !owners_allowed(caller, kind, **owners)) return std::unexpected(scope_refusal(kNoAccess));
  return {};
}

RpcResult<void> check_scope_refs(AppState& state, const Json& args, const McpCaller& caller,
                                 std::span<const ScopeRef> refs) {
  // Lives for one call, so several references to the same object cost one lookup, and a later call
  // sees ownership as it is then.
  ScopeCache cache;
  for (const auto& ref : refs) {
    if (!args.is_object()) return {};
    auto it = args.find(ref.key);
    // An absent or null argument is no reference and passes. A rule that must have its key uses
    // RequiredReference, which tests for it before coming here.
    if (it == args.end() || it->is_null()) continue;
    std::vector<std::int64_t> ids;
    if (ref.mode == M::Single) {
      ids.push_back(TRY_RPC(read_scope_id(*it, ref.key)));
    } else {
      if (!it->is_array()) return std::unexpected(scope_refusal(
          fmt::format("参数 {} 必须是整数 id（收到{}）", ref.key, json_type_name(*it))));
      for (const auto& element : *it) {
        if (ref.mode == M::List) {
          ids.push_back(TRY_RPC(read_scope_id(element, ref.key)));
          continue;
        }
        // Elements that are not objects, or that carry no id, name no stored object, so there is
        // no owner to look up.
        if (!element.is_object()) continue;
        auto nested = element.find(ref.nested_key);
        if (nested == element.end() || nested->is_null()) continue;
        ids.push_back(TRY_RPC(read_scope_id(*nested, ref.nested_key)));
      }
    }
    // Runs after all ids of this reference have been read, so a malformed element at the end of a
    // list is refused before any of that list's lookups.
    for (std::int64_t id : ids) TRY_RPC(check_scope_object(state, cache, caller, ref.object, id));
  }
  return {};
}

// Present: there, not null, and not a string that is blank once white space
// and double quotes are trimmed.
bool argument_present(const Json& args, std::string_view key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  return !it->is_string() || !trim_quoted_arg(it->get_ref<const std::string&>()).empty();
}

RpcResult<void> check_scope_rule(AppState& state, const RpcReq& req, const McpCaller& caller) {
  const ToolPolicy* row = lookup_tool(req.tool);
  // A scoped caller is denied by default: a tool added without a row stays closed to it until its
  // scope is described.
  if (!row) return std::unexpected(scope_refusal(fmt::format("工具「{}」未在范围表登记，默认拒绝", req.tool)));
  const ScopeRule& rule = row->rule;
  switch (rule.kind) {
    // These kinds have no argument to judge. For the two list filters, scope concerns what the
    // result contains; filter_project_list does that narrowing for projects.
    case K::Open:
    case K::ProjectListFilter:
    case K::ProductListFilter:
      return {};
    case K::Refused:
      return std::unexpected(scope_refusal(fmt::format("不能调用「{}」：{}", req.tool, rule.reason)));
    case K::RefusedWithArgument:
      if (argument_present(req.args, rule.key))
        return std::unexpected(scope_refusal(fmt::format("「{}」不能带 {}：{}", req.tool, rule.key, rule.reason)));
      return {};
    case K::References:
      return check_scope_refs(state, req.args, caller, rule.refs);
    case K::RequiredReference: {
      // The key is tested first because check_scope_refs would skip it when missing, and the call
      // would pass with nothing checked.
      auto it = req.args.is_object() ? req.args.find(rule.key) : req.args.end();
      if (!req.args.is_object() || it == req.args.end() || it->is_null())
        return std::unexpected(scope_refusal(fmt::format("「{}」必须带 {}：{}", req.tool, rule.key, rule.reason)));
      return check_scope_refs(state, req.args, caller, rule.refs);
    }
  }
  return {};
}

}  // namespace

std::span<const ToolPolicy> tool_policies() { return kTools; }

// Exact, case-sensitive match by linear scan; with two rows of one name the first would win, so
// names must stay unique. The pointer refers to the constant table and needs no release.
const ToolPolicy* lookup_tool(std::string_view name) {
  for (const auto& row : kTools)
    if (row.name == name) return &row;
  return nullptr;
}

// A caller without a project scope reaches every project. For a scoped one the set is complete:
// with {3}, project 3 passes and 4 does not, and an empty set lets nothing through.
bool token_allows_project(const McpCaller& caller, std::int64_t project_id) {
  return !caller.project_scoped() || caller.project_ids->count(project_id) > 0;
}

RpcError scope_refusal(std::string_view text) { return {"denied", fmt::format("该令牌限定了作品范围，{}", text)}; }

// The result has three forms: an error when a query fails, none when the object is missing or
// deleted, and a list of owners, which may be empty for an object that exists outside any project.
// Objects below a chapter, shot or product are resolved by recursion through their parent, which
// caches the parent as well. An error returns early and is not cached.
Result<ScopeCache::Owners> ScopeCache::owning_projects_of(AppState& state, ScopeObject kind, std::int64_t id) {
  // Products are resolved alike whether read or written.
  const ScopeObject key_kind = kind == O::ProductWrite ? O::ProductRead : kind;
  if (auto hit = cache_.find({key_kind, id}); hit != cache_.end()) return hit->second;
  auto single = [&](std::string_view sql) -> Result<Owners> {
    auto found = TRY(one_id(state, sql, id));
    if (!found) return Owners{};
    return Owners(std::vector<std::int64_t>{*found});
  };
  Owners owners;
  switch (key_kind) {
    case O::Project: {
      // Only the existence of the row matters; the selected 1 is dropped, and a project is its own
      // sole owner.
      if (TRY(one_id(state, "SELECT 1 FROM project WHERE id = ?1 AND deleted_at IS NULL", id)))
        owners = std::vector<std::int64_t>{id};
      break;
    }
    case O::Chapter:
      owners = TRY(single("SELECT project_id FROM chapter WHERE id = ?1 AND deleted_at IS NULL"));
      break;
    case O::Shot: {
      std::optional<std::pair<std::int64_t, std::int64_t>> row;
      {
        auto db = TRY(state.db.lock());
        using Row = std::pair<std::int64_t, std::int64_t>;
        auto found = db->query_opt<Row>(
            "SELECT project_id, chapter_id FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL",
            [](db::Statement& s) -> Result<Row> {
              auto project = TRY(s.read_i64(0));
              return Row{project, TRY(s.read_i64(1))};
            },
            id);
        row = TRY(std::move(found));
      }
      if (!row) break;
      // A shot row stores its own project and its chapter, and both count. If the row says project
      // 1 but its chapter belongs to project 2, the owners are {1, 2}, and a token for project 1
      // alone is refused. When both agree the project is listed once.
      std::vector<std::int64_t> list{row->first};
      if (auto chapter = TRY(owning_projects_of(state, O::Chapter, row->second)))
        for (std::int64_t p : *chapter)
          if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
      owners = std::move(list);
      break;
    }
    case O::Character:
      owners = TRY(single("SELECT project_id FROM character WHERE id = ?1 AND deleted_at IS NULL"));
      break;
    case O::Worldbuilding:
      owners = TRY(single("SELECT project_id FROM worldbuilding WHERE id = ?1 AND deleted_at IS NULL"));
      break;
    case O::Timeline:
      owners = TRY(single("SELECT project_id FROM timeline WHERE id = ?1 AND deleted_at IS NULL"));
      break;
    case O::ChapterVersion: {
      // No deletion test is needed on the version itself: if its chapter is deleted, the chapter
      // lookup gives none and the version counts as not found.
      auto chapter = TRY(one_id(state, "SELECT chapter_id FROM chapter_version WHERE id = ?1", id));
      if (chapter) owners = TRY(owning_projects_of(state, O::Chapter, *chapter));
      break;
    }
    case O::ShotImage: {
      auto shot = TRY(one_id(state, "SELECT shot_id FROM shot_image WHERE id = ?1 AND deleted_at IS NULL", id));
      if (shot) owners = TRY(owning_projects_of(state, O::Shot, *shot));
      break;
    }
    case O::Provider:
      // An empty list, not none: none would mean the provider was not found.
      owners = std::vector<std::int64_t>{};
      break;
    case O::ProductRead:
    case O::ProductWrite: {
      // COUNT(*) returns a row even for an unknown id, so zero is what marks a missing product.
      // This keeps "no such product" (none) apart from "bound to no project" (an empty list).
      auto count = TRY(one_id(state, "SELECT COUNT(*) FROM product WHERE id = ?1 AND deleted_at IS NULL", id));
      if (!count || *count == 0) break;
      auto db = TRY(state.db.lock());
      auto ids = db->query_list<std::int64_t>(
          "SELECT id FROM project WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY id",
          [](db::Statement& s) { return s.read_i64(0); }, id);
      owners = TRY(std::move(ids));
      break;
    }
    case O::ProductPoint: {
      auto product =
          TRY(one_id(state, "SELECT product_id FROM product_point WHERE id = ?1 AND deleted_at IS NULL", id));
      // Asking for ProductWrite lands on the cache entry shared with ProductRead, so several
      // points of one product cost one query each for their product id but a single resolution of
      // its owners.
      if (product) owners = TRY(owning_projects_of(state, O::ProductWrite, *product));
      break;
    }
  }
  // None is stored as well, so a missing object is not queried again within the call.
  cache_[{key_kind, id}] = owners;
  return owners;
}

RpcResult<const ToolPolicy*> check_tool_policy(AppState& state, const RpcReq& req, const McpCaller& caller) {
  // Scope goes first, so a caller both scoped and read-only gets the scope refusal when both
  // apply. It also means an unknown tool is "denied" for a scoped caller, while the check below
  // reports it as unknown to the others.
  if (caller.project_scoped()) TRY_RPC(check_scope_rule(state, req, caller));
  const ToolPolicy* row = lookup_tool(req.tool);
  if (!row) return rpc_error(fmt::format("未知工具 {}", req.tool));
  if (caller.is_read_only()) {
    // Only Reading passes; each other class has its own refusal. The switch has no default, so a
    // new class needs a case here, or it would fall through as allowed.
    switch (row->tool_class) {
      case C::Reading:
        break;
      case C::Writing:
      case C::Export:
        return rpc_denied(fmt::format("当前 token 为只读，无权执行写操作「{}」", req.tool));
      case C::Ai:
        return rpc_denied(fmt::format("只读 token 无权调用 AI 工具「{}」", req.tool));
      case C::Media:
        return rpc_denied(fmt::format("只读 token 无权调用媒体生成工具「{}」", req.tool));
    }
  }
  return row;
}

// Takes the list by value and moves the kept items out, in their old order. With scope {2}, works
// 1, 2 and 3 come back as just 2. A value that is not an array is handed back unchanged.
Json filter_project_list(Json list, const McpCaller& caller) {
  if (!caller.project_scoped() || !list.is_array()) return list;
  Json kept = Json::array();
  for (auto& item : list) {
    // contains comes before the [] access, which on a non-const object would insert a null "id".
    // An item without a usable integer id cannot be matched to the scope and is dropped.
    const Json* id = item.is_object() && item.contains("id") ? &item["id"] : nullptr;
    if (id && id->is_number_integer() && !(id->is_number_unsigned() && id->get<std::uint64_t>() > INT64_MAX) &&
        token_allows_project(caller, id->get<std::int64_t>()))
      kept.push_back(std::move(item));
  }
  return kept;
}

}  // namespace scrivane::mcp_host
