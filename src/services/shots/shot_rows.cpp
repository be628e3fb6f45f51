/*
 * Reads and writes the storyboard_shot and shot_image tables. Each reader appends its conditions
 * to a select generated from the record type and hands the rows to the matching row reader;
 * soft-deleted rows are filtered out. Functions given a SharedDb take the lock themselves, those
 * given a Connection rely on the caller for it. Appending a shot fills in missing values and binds
 * them by position, and the purge statements remove rows whether or not they are marked deleted.
 */
#include "services/shots/shot_rows.h"

#include <fmt/format.h>

#include "database/record_row.h"
#include "database/row_change.h"
#include "services/works/row_writers.h"
#include "shared/text.h"

namespace scrivane::shots {

const std::string& shot_select() { return db::cached_select_sql<StoryboardShot>(); }

const std::string& shot_image_select() { return db::cached_select_sql<ShotImage>(); }

Result<StoryboardShot> read_storyboard_shot_row(const db::Statement& row) { return db::read_row<StoryboardShot>(row); }
Result<ShotImage> read_shot_image_row(const db::Statement& row) { return db::read_row<ShotImage>(row); }

Result<std::optional<StoryboardShot>> get_storyboard_shot(db::SharedDb& db, std::int64_t shot_id) {
  // Static, so the text is put together once, on the first call.
  static const std::string sql = shot_select() + " WHERE id = ?1 AND deleted_at IS NULL";
  auto conn = TRY(db.lock());
  return conn->query_opt<StoryboardShot>(sql, read_storyboard_shot_row, shot_id);
}

AppError shot_not_found(std::int64_t shot_id) { return AppError::not_found(fmt::format("分镜 '{}' 不存在", shot_id)); }

Result<StoryboardShot> require_storyboard_shot(db::SharedDb& db, std::int64_t shot_id) {
  return db::found(TRY(get_storyboard_shot(db, shot_id)), shot_not_found, shot_id);
}

Result<std::vector<StoryboardShot>> query_chapter_shots(db::Connection& conn, std::int64_t chapter_id) {
  // The id settles the order of shots that share an order_index, so the list comes out the same
  // each time.
  static const std::string sql =
      shot_select() + " WHERE chapter_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC";
  return conn.query_list<StoryboardShot>(sql, read_storyboard_shot_row, chapter_id);
}

Result<std::vector<StoryboardShot>> query_chapter_shots(db::SharedDb& db, std::int64_t chapter_id) {
  // The guard has to live until the query below is done.
  auto conn = TRY(db.lock());
  return query_chapter_shots(*conn, chapter_id);
}

Result<std::optional<ShotImage>> find_shot_image_by_path(db::SharedDb& db, std::int64_t shot_id,
                                                         std::string_view path) {
  // Should several live rows hold this path, the highest id wins. The path is compared as given,
  // without trimming.
  static const std::string sql =
      shot_image_select() + " WHERE shot_id = ?1 AND path = ?2 AND deleted_at IS NULL ORDER BY id DESC LIMIT 1";
  auto conn = TRY(db.lock());
  return conn->query_opt<ShotImage>(sql, read_shot_image_row, shot_id, path);
}

Result<std::vector<ShotImage>> query_shot_images(db::SharedDb& db, std::int64_t shot_id) {
  static const std::string sql = shot_image_select() + " WHERE shot_id = ?1 AND deleted_at IS NULL ORDER BY id ASC";
  auto conn = TRY(db.lock());
  return conn->query_list<ShotImage>(sql, read_shot_image_row, shot_id);
}

// The numbers follow this column list, which differs from the order in StoryboardShot::visit.
// Columns not named here, such as status and image_path, get the table's defaults.
const std::string_view kAppendShotSql =
    "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, scene, shot_type, characters, "
    "action, dialogue, narration, image_prompt, negative_prompt, notes, emotion, camera, speaker, angle, "
    "composition, lens, lighting, visual_kind, video_prompt, source, point_id) VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24)";

Result<std::int64_t> append_storyboard_shot(db::Connection& conn, const StoryboardShotInput& input) {
  auto insert = TRY(conn.prepare(kAppendShotSql));
  return append_storyboard_shot(conn, insert, input);
}

Result<std::int64_t> append_storyboard_shot(db::Connection& conn, db::Statement& insert,
                                            const StoryboardShotInput& input) {
  std::string characters =
      TRY(works::write_string_list(input.characters.value_or(std::vector<std::string>{})));
  TRY(db::check_order_index(input.order_index));
  TRY(db::check_order_index(input.shot_no, "镜号"));
  // Deleted shots do not count towards the maximum. The lock held by the caller keeps another
  // writer from taking the same position between this read and the insert.
  std::int64_t order_index = input.order_index ? *input.order_index
                                               : TRY(db::next_order_index(conn,
                                                     "SELECT MAX(order_index) FROM "
                                                     "storyboard_shot WHERE chapter_id = ?1 AND deleted_at IS NULL",
                                                     input.chapter_id));
  // A shot placed at order_index 4 without a number of its own becomes shot 5.
  std::int64_t shot_no = input.shot_no.value_or(order_index + 1);
  std::string source;
  if (input.source) source = std::string(text::trim_whitespace(*input.source));
  // A source of nothing but white space ends up here as well.
  if (source.empty()) source = "ai";
  // A missing text is stored as an empty string, not as NULL. The views point into input, which
  // outlives the insert.
  auto t = [](const std::optional<std::string>& v) -> std::string_view { return v ? std::string_view(*v) : ""; };
  // The arguments must stay in the order of the columns in kAppendShotSql. Most are texts, so two
  // swapped ones would still compile and land in each other's columns.
  TRY(insert.rerun(
      input.project_id, input.chapter_id, shot_no, order_index, t(input.scene), t(input.shot_type), characters,
      t(input.action), t(input.dialogue), t(input.narration), t(input.image_prompt), t(input.negative_prompt),
      t(input.notes), t(input.emotion), t(input.camera), t(input.speaker), t(input.angle), t(input.composition),
      t(input.lens), t(input.lighting), t(input.visual_kind), t(input.video_prompt), source, input.point_id));
  // Has to be read before another insert runs on this connection.
  return conn.last_insert_rowid();
}

namespace {
// The first two statements find their rows through storyboard_shot. Were the shots deleted first,
// the subqueries would come up empty and the dependent rows would stay behind.
constexpr std::string_view kWorkPurge[] = {
    "DELETE FROM media_task WHERE shot_id IN (SELECT id FROM storyboard_shot WHERE project_id = ?1)",
    "DELETE FROM shot_image WHERE shot_id IN (SELECT id FROM storyboard_shot WHERE project_id = ?1)",
    "DELETE FROM storyboard_shot WHERE project_id = ?1",
};
}  // namespace

works::PurgeShare work_purge_share() { return {"storyboard", kWorkPurge}; }

}  // namespace scrivane::shots
