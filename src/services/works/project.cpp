/*
 * Keeps the rows of works: reading, creation, updates, the recycle bin, markers of unfinished
 * imports and the final purge. Reads see live rows unless they are meant for the bin. Functions
 * that take the shared database lock it themselves, while the marker functions take a connection
 * their caller already holds. Creation of a free work and the purge each run as one transaction
 * under one lock; patch_project instead validates, then calls several setters in turn. A marker in
 * app_config hides a deleted work from the bin and blocks its restore until it is cleared.
 */
#include "services/works/project.h"

#include <charconv>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "database/record_row.h"
#include "services/works/field_limits.h"
#include "services/works/project_media.h"
#include "services/works/row_writers.h"
#include "services/works/style.h"
#include "shared/media_path.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::works {
namespace {

constexpr std::string_view kFreeTitlePrefix = "自由创作";
// Numbers from this size on are not taken as a free work's number, so that a
// stray huge title cannot push the next number out of sight.
constexpr std::uint64_t kFreeTitleNumberLimit = 1'000'000'000;

Result<void> check_project_title(std::string_view title) {
  if (text::trim_whitespace(title).empty()) return fail(AppError::invalid_input("书名不能为空"));
  return {};
}

}  // namespace

// The stored cover is later read back and shown, so only a media path inside
// the covers folder is taken.
Result<void> check_cover_path(const std::filesystem::path& data_dir, std::string_view cover_path) {
  auto parts = TRY(check_media_rel_path(cover_path));
  std::string_view first = parts.front();
  // A folder with the "dev-" prefix counts as the same folder, so "dev-project_covers/a.png"
  // passes as "project_covers/a.png" does.
  if (first.starts_with("dev-")) first.remove_prefix(4);
  if (first != "project_covers")
    return fail(AppError::invalid_input(fmt::format("封面图「{}」不在作品封面目录里，请重新选择", cover_path)));
  // Only a failure matters here; the resolved path itself is dropped.
  TRY(resolve_media_path(data_dir, cover_path));
  return {};
}

namespace {

// The number after "自由创作" in a title, as an unsigned decimal integer with
// an optional leading "+".
std::optional<std::uint64_t> free_title_number(std::string_view title) {
  // " 自由创作 +12 " gives 12 and "自由创作7" gives 7, while "自由创作", "自由创作 3a" and "自由创作 -1" give nothing.
  title = text::trim_whitespace(title);
  if (!title.starts_with(kFreeTitlePrefix)) return std::nullopt;
  std::string_view rest = text::trim_whitespace(title.substr(kFreeTitlePrefix.size()));
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // A run of digits too large for 64 bits ends here as no number, not as a clipped value.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

Result<std::optional<std::string>> read_style_default(db::SharedDb& db, std::string_view key) {
  auto value = db::read_app_config_value(db, key);
  // A setting that cannot be read leaves the field as passed.
  if (!value || !*value) return std::optional<std::string>{};
  // A blank setting counts as none, but a setting with text is returned untrimmed.
  if (text::trim_whitespace(**value).empty()) return std::optional<std::string>{};
  return std::move(*value);
}

bool blank(const std::optional<std::string>& v) { return !v || text::trim_whitespace(*v).empty(); }

}  // namespace

// ---- records -------------------------------------------------------------------

nlohmann::ordered_json Project::to_json() const { return record_json::write(*this); }

Result<Project> Project::from_json(const nlohmann::json& value) { return record_json::read<Project>(value); }

nlohmann::ordered_json FreeProjectCreated::to_json() const { return record_json::write(*this); }

const std::string& project_projection() { return db::cached_select_sql<Project>(); }

Result<Project> read_project_row(const db::Statement& s) { return db::read_row<Project>(s); }

// Same kind of refusal as work_not_found with another noun: this one serves the operations on the
// work's own row, the other serves callers that need the work for something else, such as a cover
// or a chapter.
AppError project_not_found(std::int64_t project_id) {
  return AppError::not_found(fmt::format("工程 '{}' 不存在", project_id));
}

AppError work_not_found(std::int64_t project_id) {
  return AppError::not_found(fmt::format("作品 '{}' 不存在", project_id));
}

// ---- reads -----------------------------------------------------------------------

Result<std::optional<Project>> load_project(db::SharedDb& db, std::int64_t project_id) {
  // A work in the recycle bin is reported as nothing, just like an unknown id, so callers built on
  // this cannot read a deleted work by accident.
  static const std::string sql = project_projection() + " WHERE id = ?1 AND deleted_at IS NULL";
  auto conn = TRY(db.lock());
  return conn->query_opt<Project>(sql, read_project_row, project_id);
}

Result<Project> get_project(db::SharedDb& db, std::int64_t project_id) {
  return db::found(TRY(load_project(db, project_id)), project_not_found, project_id);
}

Result<std::vector<Project>> list_projects(db::SharedDb& db, const std::optional<std::string>& search) {
  static const std::string all =
      project_projection() + " WHERE deleted_at IS NULL ORDER BY updated_at DESC";
  // ?1 stands in both conditions, so the one pattern bound below searches title and summary alike.
  // An empty search takes the other statement and lists everything live.
  static const std::string matching = project_projection() +
                                      " WHERE deleted_at IS NULL AND (title LIKE ?1 OR summary LIKE ?1)"
                                      " ORDER BY updated_at DESC";
  auto conn = TRY(db.lock());
  if (!search || search->empty()) return conn->query_list<Project>(all, read_project_row);
  return conn->query_list<Project>(matching, read_project_row, "%" + *search + "%");
}

namespace {
// The marker's key in app_config: the prefix and the work id in decimal.
constexpr std::string_view kUnfinishedImportPrefix = "unfinished_import:";
// A literal to be joined between SQL strings. It spells out the prefix because the preprocessor
// cannot splice in kUnfinishedImportPrefix, so the two must be changed together. The outer query
// must call its table project, unaliased. Work 12 is hidden when the key 'unfinished_import:12'
// exists.
#define NOT_MARKED_UNFINISHED \
  " NOT EXISTS (SELECT 1 FROM app_config m WHERE m.key = 'unfinished_import:' || project.id)"
}  // namespace

Result<std::vector<Project>> list_deleted_projects(db::SharedDb& db) {
  static const std::string sql =
      project_projection() + " WHERE deleted_at IS NOT NULL AND" NOT_MARKED_UNFINISHED " ORDER BY deleted_at DESC";
  auto conn = TRY(db.lock());
  return conn->query_list<Project>(sql, read_project_row);
}

AppError chapter_not_in_work(std::int64_t chapter_id, std::int64_t project_id, std::int64_t owner_id) {
  return AppError::invalid_input(fmt::format(
      "章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", chapter_id, project_id, owner_id));
}

Result<std::pair<Project, Chapter>> load_project_and_chapter(db::SharedDb& db, std::int64_t project_id,
                                                             std::int64_t chapter_id) {
  // The work is tested before the chapter, so when both ids are wrong the work is the one
  // reported. A live chapter of another work is an invalid input that names its real owner, not a
  // missing chapter.
  auto project = TRY(load_project(db, project_id));
  if (!project) return fail(work_not_found(project_id));
  auto chapter = TRY(get_chapter_or_error(db, chapter_id));
  if (chapter.project_id != project_id) return fail(chapter_not_in_work(chapter_id, project_id, chapter.project_id));
  return std::pair<Project, Chapter>(std::move(*project), std::move(chapter));
}

Result<std::optional<std::vector<std::int64_t>>> product_project_ids(db::SharedDb& db, std::int64_t product_id) {
  auto id = [](db::Statement& s) { return s.read_i64(0); };
  // One hold of the lock, so the product test and the list see one state.
  auto conn = TRY(db.lock());
  auto live = TRY(conn->query_opt<std::int64_t>(
      "SELECT COUNT(*) FROM product WHERE id = ?1 AND deleted_at IS NULL", id, product_id));
  // No value means the product is unknown or deleted; an empty list means it is live but has no
  // live works. Callers can tell the two apart.
  if (live.value_or(0) == 0) return std::optional<std::vector<std::int64_t>>{};
  auto ids = TRY(conn->query_list<std::int64_t>(
      "SELECT id FROM project WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY id", id, product_id));
  return std::optional<std::vector<std::int64_t>>(std::move(ids));
}

// ---- creation ----------------------------------------------------------------------

Result<std::int64_t> create_project_row(db::SharedDb& db, const ProjectInput& input) {
  auto conn = TRY(db.lock());
  return insert_project_row(*conn, input);
}

Result<std::int64_t> create_project(const ServiceContext& ctx, ProjectInput input) {
  db::SharedDb& db = ctx.db;
  const std::filesystem::path& data_dir = ctx.data_dir;
  // The title and cover are checked before the free branch, so they hold for free works as well. A
  // blank title is therefore refused here, and automatic numbering is reached only by calling
  // create_free_project directly.
  TRY(check_project_title(input.title));
  if (!blank(input.cover_path)) TRY(check_cover_path(data_dir, *input.cover_path));
  // Free works return from this branch, so the default style settings below are not applied to
  // them.
  if (input.content_type && *input.content_type == "free") {
    auto created = TRY(create_free_project(db, std::move(input)));
    return created.project.id;
  }
  // Defaults fill only a missing or blank field; a style the caller passed is kept. Prompt and
  // sample are filled independently of each other.
  if (blank(input.style_prompt))
    if (auto v = TRY(read_style_default(db, "default_style_prompt"))) input.style_prompt = std::move(v);
  if (blank(input.style_sample))
    if (auto v = TRY(read_style_default(db, "default_style_sample"))) input.style_sample = std::move(v);
  return create_project_row(db, input);
}

// Answers one past the highest number in use, so gaps are not refilled: titles numbered 1 and 7
// give "自由创作 8", and no numbered titles give "自由创作 1".
std::string next_free_project_title(const std::vector<std::string>& existing_titles) {
  std::uint64_t n = 1;
  for (const auto& title : existing_titles) {
    auto number = free_title_number(title);
    if (number && *number < kFreeTitleNumberLimit && *number + 1 > n) n = *number + 1;
  }
  // Needed because numbers from the limit on are skipped above yet may still be in use. With
  // 999999999 and 1000000000 both present, n starts at 1000000000, is found taken and moves on to
  // 1000000001.
  auto taken = [&](std::uint64_t candidate) {
    std::string name = fmt::format("{} {}", kFreeTitlePrefix, candidate);
    for (const auto& title : existing_titles)
      if (text::trim_whitespace(title) == name) return true;
    return false;
  };
  while (taken(n)) ++n;
  return fmt::format("{} {}", kFreeTitlePrefix, n);
}

Result<FreeProjectCreated> create_free_project(db::SharedDb& db, ProjectInput input) {
  input.title = std::string(text::trim_whitespace(input.title));
  input.content_type = "free";
  std::int64_t project_id = 0, chapter_id = 0;
  {
    // One hold of the lock for the whole transaction: the numbering cannot
    // race another free work, and either both rows exist or neither.
    auto conn = TRY(db.lock());
    auto tx = TRY(db::Transaction::begin(*conn));
    if (input.title.empty()) {
      // Deleted works are read too, so a number held by a work in the bin is not given out again
      // and a later restore brings no duplicate.
      auto titles = TRY(conn->query_list<std::string>("SELECT title FROM project",
                                                      [](db::Statement& s) { return s.read_text(0); }));
      input.title = next_free_project_title(titles);
    }
    // The work goes in first because the chapter needs its new id. Every free work starts with
    // this one empty chapter, stored with a word count of 0.
    project_id = TRY(insert_project_row(*conn, input));
    ChapterInput first;
    first.project_id = project_id;
    first.title = "分镜集 1";
    chapter_id = TRY(insert_chapter_row(*conn, first, 0));
    TRY(tx.commit());
  }
  // Both rows are read back only after the block has released the lock, since these readers take
  // it themselves. The caller thus gets the values as stored, including those set by the database.
  auto project = TRY(get_project(db, project_id));
  auto chapter = TRY(get_chapter_or_error(db, chapter_id));
  return FreeProjectCreated{std::move(project), std::move(chapter)};
}

// ---- updates ---------------------------------------------------------------------------

Result<void> update_project(db::SharedDb& db, std::int64_t project_id, const ProjectInput& input) {
  TRY(check_project_title(input.title));
  TRY(check_project_fields(input));
  // Replaces all five fields: an absent genre or summary becomes empty, the goal 0 and the status
  // "草稿". Cover, art style and the style texts are not written here, so a caller that wants to
  // change only some fields should use patch_project.
  return db::change_row(db, project_not_found,
                         "UPDATE project SET title = ?2, genre = ?3, summary = ?4, word_goal = ?5, status = ?6, "
                         "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                         project_id, input.title, input.genre.value_or(""), input.summary.value_or(""),
                         input.word_goal.value_or(0), input.status.value_or("草稿"));
}

Result<void> patch_project(db::SharedDb& db, const std::filesystem::path& data_dir, std::int64_t project_id,
                           const Overlay<ProjectInput>& given) {
  const auto stored = TRY(get_project(db, project_id));
  // Starts from the stored values so that update_project, which replaces fields in full, writes
  // back whatever the overlay leaves alone. content_type is left out of the copy.
  auto input = fields_named_alike<ProjectInput>(stored, {"content_type"});
  TRY(given(input));
  // An unchanged cover is neither checked nor written again. A new path is checked before the
  // first write, so a refused one leaves the work as it was. A cover that the overlay removes or
  // blanks is cleared instead.
  const bool cover_changed = input.cover_path != stored.cover_path;
  const bool clear_cover = cover_changed && (!input.cover_path || text::is_blank(*input.cover_path));
  if (cover_changed && !clear_cover) TRY(check_cover_path(data_dir, *input.cover_path));
  TRY(update_project(db, project_id, input));
  // An absent value counts as unchanged, so these three texts are emptied by an overlay that sets
  // an empty string, not by one that removes them.
  const auto changed = [](const std::optional<std::string>& given_text, const std::string& old) {
    return given_text && *given_text != old;
  };
  if (changed(input.art_style, stored.art_style)) TRY(set_project_art_style(db, project_id, *input.art_style));
  if (changed(input.style_prompt, stored.style_prompt))
    TRY(set_project_style_prompt(db, project_id, *input.style_prompt));
  if (changed(input.style_sample, stored.style_sample))
    TRY(set_project_style_sample(db, project_id, *input.style_sample));
  if (clear_cover) TRY(clear_project_cover(db, project_id));
  else if (cover_changed) TRY(set_project_cover_path(db, project_id, input.cover_path));
  return {};
}

// ---- recycle bin and hard delete -------------------------------------------------------

Result<bool> soft_delete_project(db::SharedDb& db, std::int64_t project_id) {
  auto conn = TRY(db.lock());
  // False means no live row was hit, which covers an unknown id and a work already in the bin.
  // delete_project turns that into its not-found error.
  return TRY(conn->execute(SCRIVANE_SOFT_DELETE("project"), project_id)) > 0;
}

Result<void> delete_project(db::SharedDb& db, std::int64_t project_id) {
  if (!TRY(soft_delete_project(db, project_id))) return fail(project_not_found(project_id));
  return {};
}

Result<void> restore_project(db::SharedDb& db, std::int64_t project_id) {
  auto conn = TRY(db.lock());
  // The marker test sits in the UPDATE itself, so the check and the change are one statement. A
  // marked work gets the same refusal as one that is not in the bin.
  auto changed = TRY(conn->execute(
      "UPDATE project SET deleted_at = NULL WHERE id = ?1 AND deleted_at IS NOT NULL AND" NOT_MARKED_UNFINISHED,
      project_id));
  if (changed == 0)
    return fail(AppError::not_found(fmt::format("工程 '{}' 不存在或未在回收站", project_id)));
  return {};
}

// Works on the caller's connection, so the marker can be part of the caller's own transaction.
// Marking the same work again replaces the detail, and a soft-deleted marker row comes back to
// life.
Result<void> mark_unfinished_import(db::Connection& conn, std::int64_t project_id, std::string_view detail) {
  TRY(conn.execute("INSERT INTO app_config (key, value) VALUES (?1, ?2) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value, deleted_at = NULL",
                   fmt::format("{}{}", kUnfinishedImportPrefix, project_id), detail));
  return {};
}

Result<void> clear_unfinished_import(db::Connection& conn, std::int64_t project_id) {
  // Removes the row outright, since NOT_MARKED_UNFINISHED looks only at whether the key exists. A
  // work without a marker is not an error.
  TRY(conn.execute("DELETE FROM app_config WHERE key = ?1", fmt::format("{}{}", kUnfinishedImportPrefix, project_id)));
  return {};
}

Result<std::vector<UnfinishedImport>> list_unfinished_imports(db::SharedDb& db) {
  std::vector<db::AppConfig> rows;
  {
    auto conn = TRY(db.lock());
    // The prefix is compared with substr because "_" in a LIKE pattern would match any character.
    // SQLite counts characters there and size() counts bytes, which agree as long as the prefix is
    // ASCII.
    static const std::string sql =
        "SELECT " + db::column_list<db::AppConfig>() + " FROM app_config WHERE substr(key, 1, ?1) = ?2 ORDER BY key";
    rows = TRY(conn->query_list<db::AppConfig>(sql, db::read_row<db::AppConfig>,
                                                static_cast<std::int64_t>(kUnfinishedImportPrefix.size()),
                                                std::string(kUnfinishedImportPrefix)));
  }
  std::vector<UnfinishedImport> out;
  for (auto& row : rows) {
    const std::string_view digits = std::string_view(row.key).substr(kUnfinishedImportPrefix.size());
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // Keys whose rest is not wholly a positive decimal id are skipped without an error:
    // "unfinished_import:12" is listed, "unfinished_import:12x" and "unfinished_import:0" are not.
    // The rows come in text order of the key, so 10 stands before 9.
    if (ec != std::errc() || end != digits.data() + digits.size() || id <= 0) continue;
    out.push_back({id, std::move(row.value)});
  }
  return out;
}

namespace {
// chapter_version finds its rows through the chapters removed after it.
constexpr std::string_view kOwnPurge[] = {
    "DELETE FROM chapter_version WHERE chapter_id IN (SELECT id FROM chapter WHERE project_id = ?1)",
    "DELETE FROM chapter WHERE project_id = ?1",
    "DELETE FROM character WHERE project_id = ?1",
    "DELETE FROM worldbuilding WHERE project_id = ?1",
    "DELETE FROM timeline WHERE project_id = ?1",
};
}  // namespace

PurgeShare own_purge_share() { return {"works", kOwnPurge}; }

Result<void> hard_delete_project(db::SharedDb& db, const WorkPurge& purge, std::int64_t project_id) {
  std::int64_t removed = 0;
  {
    auto conn = TRY(db.lock());
    auto tx = TRY(db::Transaction::begin(*conn));
    auto run = [&](const PurgeShare& share) -> Result<void> {
      for (auto sql : share.statements) TRY(conn->execute(sql, project_id));
      return {};
    };
    // Other shares run first, while the chapters and the work's row still exist, so their
    // statements can find rows through them. The work's own tables follow and its row goes last.
    for (const auto& share : purge.shares()) TRY(run(share));
    TRY(run(own_purge_share()));
    // There is no test of deleted_at, so a live work is removed as well as one in the bin.
    removed = TRY(conn->execute("DELETE FROM project WHERE id = ?1", project_id));
    TRY(tx.commit());
  }
  // Tested after the commit: for an id without a work row, rows still carrying that id are purged
  // all the same, and the caller then gets the not-found error.
  if (removed == 0) return fail(project_not_found(project_id));
  return {};
}

}  // namespace scrivane::works
