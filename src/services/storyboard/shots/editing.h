// Hand editing of a chapter's storyboard: create, update, delete and
// reorder one shot at a time, clear a chapter, and the rule for a shot's
// text source ("ai", "user", "import"; "legacy" marks shots older than the
// field and is never accepted). Every operation locks the shared database
// itself; nothing here deletes a row for good or touches another table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/shots/records.h"
#include "services/shots/shot_rows.h"
#include "shared/error.h"
#include "shared/record_patch.h"

namespace scrivane::storyboard {

// InvalidInput "分镜来源「{}」无效，只能是 ai / user / import" unless the text is
// one of the three (case-sensitive).
Result<void> check_shot_source(std::string_view source);
// Absent or blank passes; otherwise check_shot_source of the trimmed text.
Result<void> check_optional_shot_source(const std::optional<std::string>& source);

// Trimmed items, blank ones dropped, joined with "、".
std::string join_list_items(const std::vector<std::string>& items);

// Appends the row under one hold of the lock (position query and insert).
Result<std::int64_t> insert_storyboard_shot(db::SharedDb& db, const shots::StoryboardShotInput& input);

// The work must be live and the chapter its own; the source defaults to
// "user". The point id is stored unchecked.
Result<std::int64_t> create_storyboard_shot(db::SharedDb& db, const shots::StoryboardShotInput& input);

// Scene, shot type, characters, action, dialogue, narration, both prompts
// and notes are always written (absent: empty); the other texts, shot_no,
// source and point_id only when given. A legacy shot's source never
// changes, and asking to change it is refused. NotFound for a shot that is
// not live.
Result<void> update_storyboard_shot(db::SharedDb& db, std::int64_t id, const shots::StoryboardShotInput& input);
// The partial update: the live shot's values with `given` laid over them,
// written by update_storyboard_shot. The source label is left out of the
// stored values, so that it changes only when the overlay gives one. False,
// with nothing written, when `id` is no live shot of the chapter.
Result<bool> patch_storyboard_shot(db::SharedDb& db, std::int64_t id, std::int64_t chapter_id,
                                   const Overlay<shots::StoryboardShotInput>& given);

Result<void> delete_storyboard_shot(db::SharedDb& db, std::int64_t id);

// Position p of `ids` gets order_index p, in one transaction. An empty list,
// an id that is no live shot of the chapter or an id given twice is refused,
// naming the ids, and nothing changes: an answer of success must mean the
// order was applied.
Result<void> reorder_storyboard_shots(db::SharedDb& db, std::int64_t chapter_id, const std::vector<std::int64_t>& ids);

// Soft-deletes the chapter's live shots; the number removed.
Result<std::uint64_t> clear_chapter_storyboard(db::SharedDb& db, std::int64_t chapter_id);

using shots::shot_not_found;

}  // namespace scrivane::storyboard
