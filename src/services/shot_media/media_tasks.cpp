/*
 * Writes and reads the rows behind media jobs and answers which result of a shot counts as
 * current. A job's row is inserted as pending, may be marked running with its external id, and is
 * then finished, failed or cancelled by id. Most text-carrying updates pass through update_one,
 * and the film table shares the two ending statements. The "newest done" questions walk a list
 * sorted by descending id, so that sort order is part of their correctness. Progress events are
 * sent separately by emit_media_progress; no update here sends one.
 */
#include "services/shot_media/media_tasks.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "services/ai/strict_records.h"
#include "services/shots/shot_rows.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::shot_media {
using shots::StoryboardShot;
using shots::get_storyboard_shot;

const std::string& media_task_select() { return db::cached_select_sql<MediaTask>(); }

Result<MediaTask> map_media_task_row(const db::Statement& row) { return db::read_row<MediaTask>(row); }

Result<std::vector<MediaTask>> read_media_tasks_json(std::string_view text) {
  return ai::read_record_array<MediaTask>(text);
}

// Newest means highest id, not latest updated_at. newest_done relies on this order.
Result<std::vector<MediaTask>> query_shot_media_tasks(db::SharedDb& db, std::int64_t shot_id, std::string_view kind) {
  static const std::string sql = media_task_select() + " WHERE shot_id = ?1 AND kind = ?2 ORDER BY id DESC";
  auto conn = TRY(db.lock());
  return conn->query_list<MediaTask>(sql, map_media_task_row, shot_id, kind);
}

namespace {

// `sql` must take the task id as ?1 and the text as ?2. False means that no row matched, which is
// different from a database error.
Result<bool> update_one(db::SharedDb& db, std::string_view sql, std::int64_t task_id, std::string_view value) {
  auto conn = TRY(db.lock());
  return TRY(conn->execute(sql, task_id, value)) > 0;
}

// A table name cannot be a bound parameter, so it is formatted into the SQL. It comes from these
// two literals only; ids and texts stay bound.
std::string_view table_name(TaskTable table) { return table == TaskTable::Film ? "film_task" : "media_task"; }

bool has_text(const std::optional<std::string>& v) { return v && !text::is_blank(*v); }

}  // namespace

Result<std::int64_t> insert_media_task(db::SharedDb& db, std::int64_t shot_id, std::string_view kind,
                                       std::optional<std::int64_t> provider_id) {
  auto conn = TRY(db.lock());
  TRY(conn->execute("INSERT INTO media_task (shot_id, kind, provider_id, status) VALUES (?1, ?2, ?3, 'pending')",
                    shot_id, kind, provider_id));
  // Read while `conn` is still held, so that another insert through the shared database cannot
  // come between and change the last row id.
  return conn->last_insert_rowid();
}

Result<bool> mark_media_task_running(db::SharedDb& db, std::int64_t task_id, std::string_view external_task_id) {
  return update_one(db,
                    "UPDATE media_task SET external_task_id = ?2, status = 'running', updated_at = "
                    "datetime('now', 'localtime') WHERE id = ?1",
                    task_id, external_task_id);
}

// Clearing `error` matters when a row that failed earlier is finished after all: it would
// otherwise show done beside an old message.
Result<bool> finish_task_row(db::SharedDb& db, TaskTable table, std::int64_t id, std::string_view result_path) {
  return update_one(db,
                    fmt::format("UPDATE {} SET status = 'done', result_path = ?2, error = NULL, updated_at = "
                                "datetime('now', 'localtime') WHERE id = ?1",
                                table_name(table)),
                    id, result_path);
}

Result<bool> fail_task_row(db::SharedDb& db, TaskTable table, std::int64_t id, std::string_view error) {
  return update_one(db,
                    fmt::format("UPDATE {} SET status = 'failed', error = ?2, updated_at = datetime('now', "
                                "'localtime') WHERE id = ?1",
                                table_name(table)),
                    id, error);
}

Result<bool> finish_media_task(db::SharedDb& db, std::int64_t task_id, std::string_view result_path) {
  return finish_task_row(db, TaskTable::Media, task_id, result_path);
}

Result<bool> fail_media_task(db::SharedDb& db, std::int64_t task_id, std::string_view error) {
  return fail_task_row(db, TaskTable::Media, task_id, error);
}

// Goes through the same pending and done steps as a generated job, but with no provider id. That
// null is what latest_done_is_user_media later looks for.
Result<MediaTask> record_imported_media(db::SharedDb& db, std::int64_t shot_id, std::string_view kind,
                                        std::string_view result_path) {
  const std::int64_t task_id = TRY(insert_media_task(db, shot_id, kind, std::nullopt));
  // Without the fail step the row would stay pending with no job to end it. The outcome of that
  // step is dropped so that the caller gets the first error.
  if (auto done = finish_media_task(db, task_id, result_path); !done) {
    (void)fail_media_task(db, task_id, "导入落库失败");
    return fail(std::move(done).error());
  }
  auto task = TRY(get_media_task(db, task_id));
  // Finishing a row that has vanished is no error, only a false that is not looked at above; this
  // is where such a row is noticed.
  if (!task) return fail(AppError::not_found("任务不存在"));
  return std::move(*task);
}

// Runs its own statement because the message is fixed and only the id is bound, whereas update_one
// binds two values.
Result<bool> update_media_task_cancelled(db::SharedDb& db, std::int64_t task_id) {
  auto conn = TRY(db.lock());
  return TRY(conn->execute("UPDATE media_task SET status = 'cancelled', error = '已取消', updated_at = "
                           "datetime('now', 'localtime') WHERE id = ?1",
                           task_id)) > 0;
}

Result<std::optional<MediaTask>> get_media_task(db::SharedDb& db, std::int64_t task_id) {
  static const std::string sql = media_task_select() + " WHERE id = ?1";
  auto conn = TRY(db.lock());
  return conn->query_opt<MediaTask>(sql, map_media_task_row, task_id);
}

Result<std::vector<MediaTask>> query_chapter_media_tasks(db::SharedDb& db, std::int64_t chapter_id) {
  // Columns are spelled out with "mt." because the joined shot table has an `id` as well. The rows
  // go through the same reader as media_task_select, so a new MediaTask field must be added here
  // too.
  static constexpr std::string_view sql =
      "SELECT mt.id, mt.shot_id, mt.kind, mt.provider_id, mt.external_task_id, mt.status, mt.result_path, "
      "mt.error, mt.created_at, mt.updated_at FROM media_task mt JOIN storyboard_shot s ON mt.shot_id = s.id "
      "WHERE s.chapter_id = ?1 AND s.deleted_at IS NULL ORDER BY mt.id DESC";
  auto conn = TRY(db.lock());
  return conn->query_list<MediaTask>(sql, map_media_task_row, chapter_id);
}

namespace {

// Takes the first match, so the list must come newest first: with ids 9 failed, 7 done and 4 done
// it returns 7.
std::optional<MediaTask> newest_done(const std::vector<MediaTask>& tasks) {
  for (const auto& t : tasks)
    if (t.status == "done") return t;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> latest_done_media_task(db::SharedDb& db, std::int64_t shot_id, std::string_view kind) {
  auto tasks = query_shot_media_tasks(db, shot_id, kind);
  if (!tasks) return std::nullopt;
  auto done = newest_done(*tasks);
  // A blank path on the newest done task ends the search. With 7 done but blank and 4 done with a
  // file, the answer is none.
  if (!done || !has_text(done->result_path)) return std::nullopt;
  return done->result_path;
}

// Unlike latest_done_media_task, a failed read is passed on as an error, so callers can tell it
// from "no".
Result<bool> latest_done_is_user_media(db::SharedDb& db, std::int64_t shot_id, std::string_view kind) {
  auto done = newest_done(TRY(query_shot_media_tasks(db, shot_id, kind)));
  return done && !done->provider_id && has_text(done->result_path);
}

void fail_shot_media(db::SharedDb& db, std::int64_t shot_id) {
  auto shot = get_storyboard_shot(db, shot_id);
  // Only a shot that was read and has an image returns early; a read error or a missing shot goes
  // on to the update, where a missing or deleted row simply matches nothing.
  if (shot && *shot && has_text((*shot)->image_path)) return;
  auto conn = db.lock();
  if (!conn) return;
  (void)(*conn)->execute(
      "UPDATE storyboard_shot SET status = ?2, updated_at = datetime('now', 'localtime') WHERE id = ?1 AND "
      "deleted_at IS NULL",
      shot_id, "failed");
}

bool is_imaged_shot(const StoryboardShot& shot) { return shot.status == "done" && has_text(shot.image_path); }

// Filters the same way and in the same order as imaged_shot_paths, so for one list of shots the
// nth id belongs to the nth path.
std::vector<std::int64_t> imaged_shot_ids(const std::vector<StoryboardShot>& shots) {
  std::vector<std::int64_t> out;
  for (const auto& s : shots)
    if (is_imaged_shot(s)) out.push_back(s.id);
  return out;
}

// The predicate guarantees that image_path is set before it is dereferenced. One path that fails
// to resolve discards those already gathered.
Result<std::vector<std::filesystem::path>> imaged_shot_paths(const std::filesystem::path& data_dir,
                                                            const std::vector<StoryboardShot>& shots) {
  std::vector<std::filesystem::path> out;
  for (const auto& s : shots)
    if (is_imaged_shot(s)) out.push_back(TRY(resolve_media_path(data_dir, *s.image_path)));
  return out;
}

nlohmann::ordered_json MediaProgress::to_json() const { return record_json::write(*this); }

void emit_media_progress(EventSink& events, std::int64_t task_id, std::int64_t shot_id, std::string_view kind,
                         std::string_view phase, std::string_view result_path, std::string_view error) {
  // Filled by position, and the last four members are all strings: swapping two of them, such as
  // kind and phase, would still compile. The views are copied, so the payload does not depend on
  // the caller's text.
  const MediaProgress p{task_id, shot_id, std::string(kind), std::string(phase), std::string(result_path),
                        std::string(error)};
  emit_quietly(events, kMediaProgressEvent, p.to_json());
}

}  // namespace scrivane::shot_media
