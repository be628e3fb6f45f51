// The rows of storyboards: the row readers of shots and image candidates,
// the readers that every subsystem shares (each takes the lock
// for its one statement), and the row writer of shots, shared by the
// creators and the importers (position rule as in services/works/row_writers.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/works/purge.h"
#include "services/shots/records.h"
#include "shared/error.h"

namespace scrivane::shots {

// "SELECT {the columns the row reader reads} FROM storyboard_shot" (and the
// same for shot_image); callers append WHERE and ORDER BY.
const std::string& shot_select();
const std::string& shot_image_select();

// A row of the selects above. A characters column that is no JSON list of
// strings reads as the empty list; any other misfit is a Database error.
Result<StoryboardShot> read_storyboard_shot_row(const db::Statement& row);
Result<ShotImage> read_shot_image_row(const db::Statement& row);

// The live shot, or nothing.
Result<std::optional<StoryboardShot>> get_storyboard_shot(db::SharedDb& db, std::int64_t shot_id);
// NotFound "分镜 '{id}' 不存在".
AppError shot_not_found(std::int64_t shot_id);
// The live shot, or shot_not_found.
Result<StoryboardShot> require_storyboard_shot(db::SharedDb& db, std::int64_t shot_id);
// The chapter's live shots by order_index, then id; an unknown chapter gives
// the empty list.
Result<std::vector<StoryboardShot>> query_chapter_shots(db::SharedDb& db, std::int64_t chapter_id);
Result<std::vector<StoryboardShot>> query_chapter_shots(db::Connection& conn, std::int64_t chapter_id);
// The newest live candidate of the shot with exactly this path.
Result<std::optional<ShotImage>> find_shot_image_by_path(db::SharedDb& db, std::int64_t shot_id,
                                                         std::string_view path);
// The shot's live candidates, oldest first.
Result<std::vector<ShotImage>> query_shot_images(db::SharedDb& db, std::int64_t shot_id);

// The caller holds the lock. shot_no defaults to order_index + 1, source to
// "ai" (a given source is trimmed), characters to "[]".
Result<std::int64_t> append_storyboard_shot(db::Connection& conn, const StoryboardShotInput& input);

// The insert append_storyboard_shot runs, for a writer of many shots that
// prepares it once; the same write through `insert`, a statement of it
// prepared on `conn`.
extern const std::string_view kAppendShotSql;
Result<std::int64_t> append_storyboard_shot(db::Connection& conn, db::Statement& insert,
                                            const StoryboardShotInput& input);

// The shots' share of a work's hard delete, with the picture and media task
// rows that hang on them (those first).
works::PurgeShare work_purge_share();

}  // namespace scrivane::shots
