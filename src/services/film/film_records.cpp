/*
 * Stores film renders and their variants in two tables, with each function locking the database
 * for its own statement. A task is inserted as pending, marked running, and then finished or
 * failed through the task code shared with other media. Tasks without a variant are the chapter's
 * own film, and the queries for the latest film rely on that. Variants are soft-deleted, so reads
 * leave out rows with a deletion time, while purging a work removes them too.
 */
#include "services/film/film_records.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/shot_media/media_tasks.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::film {

nlohmann::ordered_json FilmTask::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json FilmVariant::to_json() const { return record_json::write(*this); }

// Columns are read by position, so this order and kFilmTaskColumns must change together; every
// task query here builds its SELECT from that list. The nullable columns use the optional readers,
// since a new task has no result, error or fingerprint yet.
Result<FilmTask> film_task_from_row(const db::Statement& row) {
  FilmTask t;
  t.id = TRY(row.read_i64(0));
  t.project_id = TRY(row.read_i64(1));
  t.chapter_id = TRY(row.read_i64(2));
  t.status = TRY(row.read_text(3));
  t.result_path = TRY(row.read_opt_text(4));
  t.error = TRY(row.read_opt_text(5));
  t.created_at = TRY(row.read_text(6));
  t.updated_at = TRY(row.read_text(7));
  t.variant_id = TRY(row.read_opt_i64(8));
  t.input_fingerprint = TRY(row.read_opt_text(9));
  return t;
}

namespace {

// Lenient readers keep a variant whose params are no JSON, holding that text
// as a JSON string, so that a list of a work's variants never fails on one.
Result<FilmVariant> read_variant(const db::Statement& row, bool lenient) {
  FilmVariant v;
  v.id = TRY(row.read_i64(0));
  v.project_id = TRY(row.read_i64(1));
  v.chapter_id = TRY(row.read_i64(2));
  v.name = TRY(row.read_text(3));
  v.params = TRY(row.read_text(4));
  // Readers of params can count on valid JSON either way, because the text is refused or wrapped
  // here.
  if (!nlohmann::json::accept(v.params)) {
    if (!lenient) return fail(AppError::json(fmt::format("变体 {} 的参数不是合法 JSON", v.id)));
    // The text {a becomes "{a" with the quotes included. The replace handler matters because dump
    // would otherwise throw on bytes that are not valid UTF-8.
    v.params = nlohmann::json(v.params).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  v.seed = TRY(row.read_i64(5));
  v.created_at = TRY(row.read_text(6));
  v.updated_at = TRY(row.read_text(7));
  return v;
}

}  // namespace

// The strict form, for reading one variant whose params are about to be used: broken params are an
// error here.
Result<FilmVariant> film_variant_from_row(const db::Statement& row) { return read_variant(row, false); }

Result<std::optional<FilmTask>> get_film_task(db::SharedDb& db, std::int64_t id) {
  auto conn = TRY(db.lock());
  return conn->query_opt<FilmTask>(fmt::format("SELECT {} FROM film_task WHERE id = ?1", kFilmTaskColumns),
                                   film_task_from_row, id);
}

// Newest first, with the tasks of variants mixed in with the chapter's own.
Result<std::vector<FilmTask>> list_chapter_film_tasks(db::SharedDb& db, std::int64_t chapter_id) {
  auto conn = TRY(db.lock());
  return conn->query_list<FilmTask>(
      fmt::format("SELECT {} FROM film_task WHERE chapter_id = ?1 ORDER BY id DESC", kFilmTaskColumns),
      film_task_from_row, chapter_id);
}

// A soft-deleted variant is answered as none, just like an unknown id.
Result<std::optional<FilmVariant>> get_film_variant(db::SharedDb& db, std::int64_t id) {
  auto conn = TRY(db.lock());
  return conn->query_opt<FilmVariant>(
      fmt::format("SELECT {} FROM film_variant WHERE id = ?1 AND deleted_at IS NULL", kFilmVariantColumns),
      film_variant_from_row, id);
}

// Answers all of the chapter's own tasks, not just one, newest first and whatever their status;
// renders of variants are left out.
Result<std::vector<FilmTask>> query_latest_chapter_film(db::SharedDb& db, std::int64_t chapter_id) {
  auto conn = TRY(db.lock());
  return conn->query_list<FilmTask>(
      fmt::format("SELECT {} FROM film_task WHERE chapter_id = ?1 AND variant_id IS NULL ORDER BY id DESC",
                  kFilmTaskColumns),
      film_task_from_row, chapter_id);
}

// Walks back from the newest task, so a render that is pending, running or failed does not hide an
// earlier finished film. A done task with a blank path is passed over too. The database lock is
// already released when the loop runs.
Result<std::optional<FilmTask>> newest_done_chapter_film(db::SharedDb& db, std::int64_t chapter_id) {
  for (auto& task : TRY(query_latest_chapter_film(db, chapter_id)))
    if (task.status == "done" && task.result_path && !text::is_blank(*task.result_path)) return std::move(task);
  return std::optional<FilmTask>();
}

// Oldest first. The lenient reader is passed here so that one variant with broken params cannot
// hide the others.
Result<std::vector<FilmVariant>> query_project_film_variants(db::SharedDb& db, std::int64_t project_id) {
  auto conn = TRY(db.lock());
  return conn->query_list<FilmVariant>(
      fmt::format("SELECT {} FROM film_variant WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id",
                  kFilmVariantColumns),
      [](const db::Statement& row) { return read_variant(row, true); }, project_id);
}

namespace {

// The row id is read under the same lock as the insert, since another insert on this connection in
// between would change it.
template <class... A>
Result<std::int64_t> insert_row(db::SharedDb& db, std::string_view sql, const A&... args) {
  auto conn = TRY(db.lock());
  TRY(conn->execute(sql, args...));
  return conn->last_insert_rowid();
}

// Only a failing statement is an error; an id that matches no row counts as success.
template <class... A>
Result<void> update_row(db::SharedDb& db, std::string_view sql, const A&... args) {
  auto conn = TRY(db.lock());
  TRY(conn->execute(sql, args...));
  return {};
}

}  // namespace

// Leaves variant_id null, which marks the task as the chapter's own film.
Result<std::int64_t> insert_film_task(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id) {
  return insert_row(db, "INSERT INTO film_task (project_id, chapter_id, status) VALUES (?1, ?2, 'pending')",
                    project_id, chapter_id);
}

// The variant id keeps this task out of the chapter's latest film, though list_chapter_film_tasks
// still shows it.
Result<std::int64_t> insert_variant_film_task(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                              std::int64_t variant_id) {
  return insert_row(db,
                    "INSERT INTO film_task (project_id, chapter_id, status, variant_id) VALUES (?1, ?2, 'pending', ?3)",
                    project_id, chapter_id, variant_id);
}

// Clears the error so that a task started again does not keep showing its last failure; a stored
// result path is left as it is.
Result<void> start_film_task(db::SharedDb& db, std::int64_t id) {
  return update_row(db,
                    "UPDATE film_task SET status = 'running', error = NULL, updated_at = datetime('now', "
                    "'localtime') WHERE id = ?1",
                    id);
}

// The shared helper's own answer is dropped and only its failure is passed on.
Result<void> finish_film_task(db::SharedDb& db, std::int64_t id, std::string_view result_path) {
  TRY(shot_media::finish_task_row(db, shot_media::TaskTable::Film, id, result_path));
  return {};
}

Result<void> fail_film_task(db::SharedDb& db, std::int64_t id, std::string_view error) {
  TRY(shot_media::fail_task_row(db, shot_media::TaskTable::Film, id, error));
  return {};
}

// Leaves updated_at alone, so recording the fingerprint does not count as progress of the task.
Result<void> set_film_task_fingerprint(db::SharedDb& db, std::int64_t id, std::string_view fingerprint) {
  return update_row(db, "UPDATE film_task SET input_fingerprint = ?2 WHERE id = ?1", id, fingerprint);
}

// The caller must pass params that are JSON: they are stored as given, and get_film_variant
// refuses a row where they are not.
Result<std::int64_t> insert_film_variant(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                         std::string_view name, std::string_view params, std::int64_t seed) {
  return insert_row(db,
                    "INSERT INTO film_variant (project_id, chapter_id, name, params, seed) VALUES (?1, ?2, ?3, "
                    "?4, ?5)",
                    project_id, chapter_id, name, params, seed);
}

namespace {
// Each statement takes the work's id as ?1. Tasks go before variants because their rows refer to
// variants by id.
constexpr std::string_view kWorkPurge[] = {
    "DELETE FROM film_task WHERE project_id = ?1",
    "DELETE FROM film_variant WHERE project_id = ?1",
};
}  // namespace

// The statements have static storage, so the share stays valid after this returns.
works::PurgeShare work_purge_share() { return {"film", kWorkPurge}; }

}  // namespace scrivane::film
