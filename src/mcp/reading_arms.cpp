#include "mcp/tool_arms.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "database/record_row.h"
#include "mcp/answer_paths.h"
#include "mcp/args.h"
#include "mcp/local_files.h"
#include "mcp/policy.h"
#include "mcp/tool_forms.h"
#include "services/compliance/mod.h"
#include "services/compliance/records.h"
#include "services/fact_check/mod.h"
#include "services/film/film_records.h"
#include "services/media/ffmpeg.h"
#include "services/product/library.h"
#include "services/product/product_store.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/import/import.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/summary.h"
#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "services/works/story_context.h"
#include "services/writing/voices.h"
#include "shared/json_read.h"
#include "shared/local_path.h"
#include "shared/text.h"

namespace scrivane::mcp {
namespace {

// The shots' reader on the shared handle (another reads on a held connection).
constexpr auto chapter_shots =
    static_cast<Result<std::vector<shots::StoryboardShot>> (*)(db::SharedDb&, std::int64_t)>(shots::query_chapter_shots);

// A live product and a live work bound to it.
struct BoundProduct {
  std::int64_t product_id = 0, project_id = 0;
  template <class V> void visit(V& v) {
    v.computed("product_id", product_id, "pr.id"); v.computed("project_id", project_id, "p.id");
  }
};

// Written out: an empty search means all works.
RpcResult<Json> list_projects(const McpHost& host, const Json& args, const McpCaller&) {
  std::optional<std::string> search = TRY_RPC(typed_text_arg(args, "search"));
  if (search && search->empty()) search.reset();
  return records(works::list_projects(db_of(host), search));
}

// Written out: a missing id has the tool's own text.
RpcResult<Json> get_chapter(const McpHost& host, const Json& args, const McpCaller&) {
  auto id = TRY_RPC(optional_int_arg(args, "id"));
  if (!id) return rpc_error("缺少参数 id（章节 id）");
  return one(works::get_chapter_or_error(db_of(host), *id));
}

// Written out: the chapters are answered without their text.
RpcResult<Json> list_chapters(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  Json out = Json::array();
  // The contents only: a work's whole text would not fit one answer an
  // assistant can read; get_chapter gives each chapter's text.
  TRY_RPC(works::each_chapter(db_of(host), project_id, [&](const works::Chapter& c) {
    Json item = record(c);
    item.erase("content");
    out.push_back(std::move(item));
  }));
  return out;
}

// Written out: the options are read leniently into the full context's defaults.
RpcResult<Json> build_story_context(const McpHost& host, const Json& args, const McpCaller&) {
  auto project_id = TRY_RPC(optional_int_arg(args, "projectId"));
  if (!project_id) return rpc_error("缺少参数 projectId（作品 id）");
  auto options = works::full_story_context(*project_id, TRY_RPC(typed_int_arg(args, "chapterId")));
  if (auto preceding = TRY_RPC(typed_flag_arg(args, "includePreceding"))) options.include_preceding = *preceding;
  if (auto budget = TRY_RPC(typed_count_arg(args, "settingsBudget"))) options.settings_budget = *budget;
  auto text = TRY_RPC(works::assemble_story_context(db_of(host), options));
  return Json{{"context", std::move(text)}};
}

// An empty list has to mean "no task yet", not a kind or a shot that is no
// such thing: an assistant polls on it.
RpcResult<Json> list_media_tasks_for_shot(const McpHost& host, const Json& args, const McpCaller&) {
  const auto shot_id = TRY_RPC(required_int_arg(args, "shotId"));
  const auto kind = TRY_RPC(required_text_arg(args, "kind"));
  if (kind != "video" && kind != "tts" && kind != "image")
    return rpc_error(fmt::format("kind 只能是 video（图生视频）/ tts（配音）/ image（出图），收到「{}」",
                                 text::truncate_32_with_ellipsis(kind)));
  if (!TRY_RPC(shots::get_storyboard_shot(db_of(host), shot_id)))
    return rpc_fail("notfound", fmt::format("未找到: 分镜 '{}' 不存在", shot_id));
  auto tasks = TRY_RPC(shot_media::query_shot_media_tasks(db_of(host), shot_id, kind));
  return media_tasks_to_json(host, tasks);
}

// Written out: the tasks carry absolute paths when the data folder is known, without needing it.
RpcResult<Json> list_chapter_media_tasks(const McpHost& host, const Json& args, const McpCaller&) {
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  auto tasks = TRY_RPC(shot_media::query_chapter_media_tasks(db_of(host), chapter_id));
  return media_tasks_to_json(host, tasks);
}

// Written out: as the media tasks, absolute paths only when the data folder is known.
RpcResult<Json> list_film_tasks(const McpHost& host, const Json& args, const McpCaller&) {
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  Json out = TRY_RPC(records(film::query_latest_chapter_film(db_of(host), chapter_id)));
  if (auto dir = rpc_app_data_dir(host))
    for (auto& task : out) add_absolute_path_field(task, *dir, "result_path", "result_absolute_path");
  return out;
}

// What a file looked like when ffmpeg was last located: locating it runs
// "ffmpeg -version", so the answer is kept while neither candidate changed.
struct FileStamp {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  mode_t mode = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size,
          std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_mode};
}

// The ffmpeg that a search of PATH finds, with its stamp.
std::pair<std::string, FileStamp> ffmpeg_on_path() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    const auto cut = rest.find(':');
    const std::string dir(rest.substr(0, cut));
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / "ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) {
      FileStamp s = stamp_of(candidate);
      if (s.present && S_ISREG(s.mode)) return {candidate.string(), s};
    }
    if (cut == std::string_view::npos) return {};
    rest.remove_prefix(cut + 1);
  }
}

struct FfmpegKey {
  std::filesystem::path data_dir;
  FileStamp own;
  std::string system_path;
  FileStamp system;
  bool operator==(const FfmpegKey&) const = default;
};

// Written out: the answer is kept while neither ffmpeg candidate changed.
RpcResult<Json> ffmpeg_status(const McpHost& host, const Json&, const McpCaller&) {
  static std::mutex lock;
  static std::optional<std::pair<FfmpegKey, media::FfmpegStatus>> kept;
  const auto data_dir = TRY_RPC(rpc_app_data_dir(host));
  auto [system_path, system] = ffmpeg_on_path();
  FfmpegKey key{data_dir, stamp_of(media::ffmpeg_bin_path(data_dir)), std::move(system_path), system};
  {
    std::lock_guard hold(lock);
    if (kept && kept->first == key) return record(kept->second);
  }
  auto status = media::ffmpeg_status(data_dir);
  std::lock_guard hold(lock);
  kept.emplace(std::move(key), status);
  return record(status);
}

// "{key} 无效（{expected}）：{reason}".
std::unexpected<RpcError> invalid(std::string_view key, std::string_view expected, std::string_view reason) {
  return rpc_error(fmt::format("{} 无效（{}）：{}", key, expected, reason));
}

// A variant name, also as the single key of an object.
template <class E>
RpcResult<std::optional<E>> variant_arg(const Json& args, std::string_view key, std::string_view expected) {
  const Json* v = arg_member(args, key);
  if (!v || v->is_null()) return std::optional<E>{};
  Json name = *v;
  if (v->is_object() && v->size() == 1) name = v->begin().key();
  E out{};
  if (auto e = shots::read(name, out)) return invalid(key, expected, *e);
  return std::optional<E>(out);
}

RpcResult<std::optional<std::vector<shots::ColumnMapEntry>>> column_map_arg(const Json& args) {
  static constexpr std::string_view kExpected = R"([{"header":"...","field":"..."}])";
  const Json* v = arg_member(args, "columnMap");
  if (!v || v->is_null()) return std::optional<std::vector<shots::ColumnMapEntry>>{};
  if (!v->is_array()) return invalid("columnMap", kExpected, "invalid type: expected a sequence");
  // An entry is {"header", "field"} or [header, field], read strictly: a
  // misspelt key is refused, not dropped.
  std::vector<shots::ColumnMapEntry> entries;
  if (auto e = json_read::read_strict(*v, entries, "column_map", true)) return invalid("columnMap", kExpected, *e);
  return std::optional(std::move(entries));
}

// Written out: a file argument is read through the fence, else the pasted text.
RpcResult<Json> parse_storyboard_import(const McpHost& host, const Json& args, const McpCaller& caller) {
  static constexpr std::string_view kExtensions[] = {"csv", "tsv", "txt", "xlsx", "json", "md"};
  shots::ImportParseRequest request;
  std::optional<FencedFile> opened;  // held until the parse is done
  if (auto file = TRY_RPC(typed_text_arg(args, "filePath")); file && !trim_quoted_arg(*file).empty()) {
    if (caller.is_read_only())
      return rpc_denied(
          "当前 token 为只读，不能通过 filePath 读取本机文件（该参数会把文件内容回给调用方）；请改用 text 参数传入内容");
    opened = TRY_RPC(read_local_file_arg(args, "filePath", kExtensions, 10485760, local_file_context(host)));
    request.file_path = opened->held().string();
  }
  if (auto format = TRY_RPC(variant_arg<shots::ImportFormat>(args, "format", "auto / json / table / blocks / prompts")))
    request.format = *format;
  request.text = TRY_RPC(typed_text_arg(args, "text"));
  request.sheet = TRY_RPC(typed_text_arg(args, "sheet"));
  request.has_header = TRY_RPC(typed_flag_arg(args, "hasHeader"));
  request.column_map = TRY_RPC(column_map_arg(args));
  request.prompts_split = TRY_RPC(variant_arg<shots::PromptsSplit>(args, "promptsSplit", "line / paragraph"));
  // Files of up to 10 MiB and workbooks: parsed on the blocking pool.
  const std::string data_dir = host.data_dir.string();
  auto done = host.runtime.run_blocking([request, data_dir] { return storyboard::run_storyboard_import(request, data_dir); });
  if (!done) return rpc_error(fmt::format("导入预览任务失败：{}", done.error()));
  return one(std::move(*done));
}

// Written out: a scoped caller sees only the products of its works.
RpcResult<Json> list_products(const McpHost& host, const Json& args, const McpCaller& caller) {
  std::optional<std::string> search;
  if (const Json* v = arg_member(args, "search"); v && !v->is_null()) {
    if (!v->is_string()) return rpc_error("参数 search 必须是字符串");
    search = v->get<std::string>();
  }
  auto products = TRY_RPC(
      product::list_products(db_of(host), search ? std::optional<std::string_view>(*search) : std::nullopt));
  if (caller.project_scoped()) {
    // A product is listed when a live work in scope is bound to it.
    std::set<std::int64_t> reachable;
    {
      auto db = TRY_RPC(db_of(host).lock());
      static const std::string sql = "SELECT " + db::column_list<BoundProduct>() +
                                     " FROM project p JOIN product pr ON pr.id = p.product_id "
                                     "WHERE p.deleted_at IS NULL AND pr.deleted_at IS NULL";
      auto pairs = TRY_RPC(db->query_list<BoundProduct>(sql, db::read_row<BoundProduct>));
      for (const auto& [product, project] : pairs)
        if (token_allows_project(caller, project)) reachable.insert(product);
    }
    std::erase_if(products, [&](const auto& p) { return !reachable.count(p.id); });
  }
  return record_list(products);
}

// The flat arguments are read with this dispatcher's readers, so a wrong type
// is refused in its words; the service then maps what was read to a scope.
// The fact check has no ignores to include and refuses a product scope itself.
RpcResult<compliance::ComplianceScope> flat_scope(const Json& args, bool facts) {
  Json flat = Json::object();
  const std::string scope = TRY_RPC(required_text_arg(args, "scope"));
  flat["scope"] = scope;
  for (std::string_view key : {"projectId", "chapterId", "shotId", "productId"})
    if (auto id = TRY_RPC(optional_int_arg(args, key))) flat[std::string(key)] = *id;
  if (!facts)
    if (auto include_ignored = compliance::include_ignored_flat_arg(args); !include_ignored)
      return rpc_error(include_ignored.error());
  if (text::trim_whitespace(scope) == "text") flat["text"] = TRY_RPC(required_text_arg(args, "text"));
  auto built = compliance::scope_from_flat_args(flat, facts);
  if (!built) return rpc_error(built.error());
  return std::move(*built);
}

// Written out: the scope is read from flat arguments, and the scan runs on the blocking pool.
RpcResult<Json> check_compliance(const McpHost& host, const Json& args, const McpCaller&) {
  const auto scope = TRY_RPC(flat_scope(args, false));
  const bool include_ignored = compliance::include_ignored_flat_arg(args).value_or(false);
  return one(compliance::run_compliance_check(db_of(host), scope, include_ignored, blocking_pool(host)));
}

// Written out: the scope is read from flat arguments; the report has its own text form.
RpcResult<Json> check_script_facts(const McpHost& host, const Json& args, const McpCaller&) {
  const auto scope = TRY_RPC(flat_scope(args, true));
  auto report = TRY_RPC(fact_check::run_fact_check(db_of(host), scope));
  return Json(fact_check::serialize_fact_check_report(report));
}

constexpr ToolArm kArms[] = {
    {"list_projects", list_projects},
    {"get_project", by_id<works::get_project>},
    {"get_chapter", get_chapter},
    {"list_chapters", list_chapters},
    {"list_characters", by_id<works::query_characters, "projectId">},
    {"list_worldbuilding", by_id<works::query_worldbuilding, "projectId">},
    {"list_timeline", by_id<works::query_timeline, "projectId">},
    {"list_chapter_versions", by_id<works::list_chapter_versions, "chapterId">},
    {"get_chapter_version", by_id<works::get_chapter_version, "versionId">},
    {"build_story_context", build_story_context},
    {"list_storyboard_shots", by_id<chapter_shots, "chapterId">},
    {"list_media_tasks_for_shot", list_media_tasks_for_shot},
    {"list_chapter_media_tasks", list_chapter_media_tasks},
    {"list_film_tasks", list_film_tasks},
    {"chapter_artifact_summary", by_id<storyboard::chapter_artifact_summary, "chapterId">},
    {"ffmpeg_status", ffmpeg_status},
    {"list_tts_voices", no_args<writing::tts_voice_catalog>},
    {"parse_storyboard_import", parse_storyboard_import},
    {"list_products", list_products},
    {"get_product", by_id<product::get_product_detail, "productId">},
    {"check_compliance", check_compliance},
    {"check_script_facts", check_script_facts},
};

}  // namespace

std::span<const ToolArm> reading_arms() { return kArms; }

}  // namespace scrivane::mcp
