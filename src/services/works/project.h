// Works (projects): the Project record, its row reader and the operations of
// the bookshelf, the recycle bin and the hard delete. Every operation locks
// the shared database per statement, except the free-work creation and the
// hard delete, which each hold it across one transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/works/purge.h"
#include "services/works/records.h"
#include "database/db.h"
#include "services/works/chapter.h"
#include "shared/error.h"
#include "shared/record.h"
#include "shared/record_patch.h"
#include "services/service_context.h"

namespace scrivane::works {

// One project row with the two counts over its live chapters.
struct Project {
  SCRIVANE_STORED_RECORD(Project, "project");
  std::int64_t id = 0;
  std::string title, genre, summary;
  std::int64_t word_goal = 0;
  std::string status;
  std::optional<std::string> cover_path;
  std::string art_style, style_prompt, style_sample;
  std::optional<std::string> bgm_path;
  double bgm_volume = 0.2;
  std::string content_type;
  std::int64_t word_count = 0;
  std::int64_t chapter_count = 0;
  std::string created_at, updated_at;
  std::optional<std::int64_t> product_id;

  // cover_path and bgm_path are null when absent; product_id is left out.
  nlohmann::ordered_json to_json() const;
  // cover_path, bgm_path and product_id may be missing or null; the other
  // fifteen keys are required; bgm_volume may be an integer.
  static Result<Project> from_json(const nlohmann::json& value);

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("title", title); v.field("genre", genre); v.field("summary", summary);
    v.field("word_goal", word_goal); v.field("status", status); v.field("cover_path", cover_path);
    v.field("art_style", art_style); v.field("style_prompt", style_prompt);
    v.field("style_sample", style_sample); v.field("bgm_path", bgm_path);
    v.field("bgm_volume", bgm_volume); v.field("content_type", content_type);
    v.computed("word_count", word_count,
               "(SELECT COALESCE(SUM(word_count), 0) FROM chapter WHERE chapter.project_id = project.id "
               "AND chapter.deleted_at IS NULL)");
    v.computed("chapter_count", chapter_count,
               "(SELECT COUNT(*) FROM chapter WHERE chapter.project_id = project.id AND "
               "chapter.deleted_at IS NULL)");
    v.field("created_at", created_at); v.field("updated_at", updated_at);
    v.omit_absent("product_id", product_id);
  }
};

struct FreeProjectCreated {
  SCRIVANE_ANSWER_RECORD(FreeProjectCreated);
  Project project;
  Chapter chapter;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("project", project); v.field("chapter", chapter); }
};

// The project projection: every read of whole works selects these columns
// (the two counts included) and appends its own WHERE and ORDER BY.
const std::string& project_projection();

// Reads a row of the projection; bgm_volume may be stored as an integer.
Result<Project> read_project_row(const db::Statement& row);

// NotFound "工程 '{}' 不存在" (the core work commands) and "作品 '{}' 不存在"
// (everything else that needs a live work).
AppError project_not_found(std::int64_t project_id);
AppError work_not_found(std::int64_t project_id);
// InvalidInput "章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId".
AppError chapter_not_in_work(std::int64_t chapter_id, std::int64_t project_id, std::int64_t owner_id);

// ---- reads ---------------------------------------------------------------

// The live work, or nothing.
Result<std::optional<Project>> load_project(db::SharedDb& db, std::int64_t project_id);
// The live work, or project_not_found.
Result<Project> get_project(db::SharedDb& db, std::int64_t project_id);
// Live works, newest change first. A non-empty search matches title or
// summary with LIKE '%search%' (its % and _ act as wildcards).
Result<std::vector<Project>> list_projects(db::SharedDb& db, const std::optional<std::string>& search);
// The recycle bin, most recently deleted first.
Result<std::vector<Project>> list_deleted_projects(db::SharedDb& db);
// The live work and its live chapter: work_not_found, chapter_not_found, or
// InvalidInput when the chapter belongs to another work.
Result<std::pair<Project, Chapter>> load_project_and_chapter(db::SharedDb& db, std::int64_t project_id,
                                                             std::int64_t chapter_id);
// The live works bound to a live product, by id; nothing when the product is
// absent or deleted.
Result<std::optional<std::vector<std::int64_t>>> product_project_ids(db::SharedDb& db, std::int64_t product_id);

// ---- creation ------------------------------------------------------------

// InvalidInput unless the cover is a media path inside project_covers that
// really lies there.
Result<void> check_cover_path(const std::filesystem::path& data_dir, std::string_view cover_path);
// Takes the lock and inserts through insert_project_row, unchecked (imports).
Result<std::int64_t> create_project_row(db::SharedDb& db, const ProjectInput& input);
// Refuses a blank title and a cover path outside project_covers; a "free"
// content type makes a free work; an empty style prompt or sample takes the
// stored default. Answers the new id.
Result<std::int64_t> create_project(const ServiceContext& ctx, ProjectInput input);
// A free work and its first chapter "分镜集 1" in one transaction. A blank
// title is numbered "自由创作 N".
Result<FreeProjectCreated> create_free_project(db::SharedDb& db, ProjectInput input);
// "自由创作 N" for the next N given every existing title (deleted works too).
std::string next_free_project_title(const std::vector<std::string>& existing_titles);

// ---- updates -------------------------------------------------------------

// Full replacement of title, genre, summary, word_goal and status; the other
// input fields are ignored. The art style, style prompt and style sample have
// their own writers in services/style.h.
Result<void> update_project(db::SharedDb& db, std::int64_t project_id, const ProjectInput& input);
// The partial update: the live work's values with `given` laid over them.
// update_project writes the five texts; a style text or the cover that the
// overlay changes goes through its own setter, a blank cover clearing it and
// any other checked by check_cover_path before the first write. The content
// type is never changed here.
Result<void> patch_project(db::SharedDb& db, const std::filesystem::path& data_dir, std::int64_t project_id,
                           const Overlay<ProjectInput>& given);

// ---- recycle bin and hard delete -----------------------------------------

// Whether a live work went to the recycle bin (updated_at is kept).
Result<bool> soft_delete_project(db::SharedDb& db, std::int64_t project_id);
// soft_delete_project, project_not_found when nothing changed.
Result<void> delete_project(db::SharedDb& db, std::int64_t project_id);
// NotFound "工程 '{}' 不存在或未在回收站" unless the work was in the bin.
Result<void> restore_project(db::SharedDb& db, std::int64_t project_id);
// A work that an import fills: made in the recycle bin with a marker in the
// same transaction, the marker cleared when the import ends, whole or failed.
// While it is marked the work is nobody's yet: the bin does not list it and
// it cannot be restored. A marker left over from an earlier run (the program
// was killed mid-way) names a half work that start-up removes; `detail` is
// the import's own note of what else it wrote (kept as text).
Result<void> mark_unfinished_import(db::Connection& conn, std::int64_t project_id, std::string_view detail);
Result<void> clear_unfinished_import(db::Connection& conn, std::int64_t project_id);
struct UnfinishedImport {
  std::int64_t project_id = 0;
  std::string detail;
};
Result<std::vector<UnfinishedImport>> list_unfinished_imports(db::SharedDb& db);

// Removes the work's rows of every table that hangs on it, live or deleted,
// in one transaction: each registered share, then the works' own rows; media
// files stay. project_not_found after the commit when there was no such work.
Result<void> hard_delete_project(db::SharedDb& db, const WorkPurge& purge, std::int64_t project_id);

}  // namespace scrivane::works
