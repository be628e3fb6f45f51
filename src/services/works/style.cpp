/*
 * Writes the three style texts of a work and answers whether the work already has pictures. The
 * setters differ only in the column they name and hand locking, update and the not-found case to
 * change_row.
 */
#include "services/works/style.h"

#include "database/row_change.h"
#include "services/works/project.h"

namespace scrivane::works {
namespace {

// A query without a row counts as 0.
Result<std::int64_t> count(db::Connection& conn, const char* sql, std::int64_t project_id) {
  auto n = TRY(conn.query_opt<std::int64_t>(
      sql, [](const db::Statement& row) { return row.read_i64(0); }, project_id));
  return n.value_or(0);
}

}  // namespace

Result<void> set_project_art_style(db::SharedDb& db, std::int64_t project_id, std::string_view text) {
  return db::change_row(db, work_not_found, SCRIVANE_SET_LIVE_COLUMN("project", "art_style"), project_id, text);
}

Result<void> set_project_style_prompt(db::SharedDb& db, std::int64_t project_id, std::string_view text) {
  return db::change_row(db, work_not_found, SCRIVANE_SET_LIVE_COLUMN("project", "style_prompt"), project_id, text);
}

Result<void> set_project_style_sample(db::SharedDb& db, std::int64_t project_id, std::string_view text) {
  return db::change_row(db, work_not_found, SCRIVANE_SET_LIVE_COLUMN("project", "style_sample"), project_id, text);
}

Result<bool> project_has_images(db::SharedDb& db, std::int64_t project_id) {
  // The guard stays in scope until return, so both counts see the same state.
  auto conn = TRY(db.lock());
  auto refs = TRY(count(*conn,
                        "SELECT COUNT(*) FROM character WHERE project_id = ?1 AND deleted_at IS "
                        "NULL AND ref_image_path IS NOT NULL AND TRIM(ref_image_path) <> ''",
                        project_id));
  if (refs > 0) return true;
  // A shot counts with a live 'ai' candidate, or with a non-blank image_path and no live candidate
  // at all. A shot whose live candidates are all imports therefore stays out even when image_path
  // is set.
  auto shots = TRY(count(
      *conn,
      "SELECT COUNT(*) FROM storyboard_shot s WHERE s.project_id = ?1 AND s.deleted_at IS NULL "
      "AND ( EXISTS (SELECT 1 FROM shot_image i WHERE i.shot_id = s.id AND i.deleted_at IS NULL "
      "AND i.source = 'ai') OR (s.image_path IS NOT NULL AND TRIM(s.image_path) <> '' AND NOT "
      "EXISTS (SELECT 1 FROM shot_image i WHERE i.shot_id = s.id AND i.deleted_at IS NULL)) )",
      project_id));
  return shots > 0;
}

}  // namespace scrivane::works
