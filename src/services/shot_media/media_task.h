// The media_task table's record and its reader; the writers and the queries
// over tasks are in media_tasks.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::shot_media {

// One image-to-video, dubbing or image job of a shot; all ten keys always
// written.
struct MediaTask {
  SCRIVANE_STORED_RECORD(MediaTask, "media_task");
  std::int64_t id = 0, shot_id = 0;
  std::string kind;
  std::optional<std::int64_t> provider_id;
  std::optional<std::string> external_task_id;
  std::string status;
  std::optional<std::string> result_path, error;
  std::string created_at, updated_at;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("shot_id", shot_id); v.field("kind", kind);
    v.field("provider_id", provider_id); v.field("external_task_id", external_task_id);
    v.field("status", status); v.field("result_path", result_path); v.field("error", error);
    v.field("created_at", created_at); v.field("updated_at", updated_at);
  }
};

// "SELECT {the columns the row reader reads} FROM media_task"; callers
// append WHERE and ORDER BY.
const std::string& media_task_select();
// A row of the select above; a misfit is a Database error.
Result<MediaTask> map_media_task_row(const db::Statement& row);

// The project package's media_tasks array, read straight from its text as
// the shot_images array is (shots/records.h).
Result<std::vector<MediaTask>> read_media_tasks_json(std::string_view text);

// The shot's media tasks of one kind ("video", "tts"), every status, newest
// first.
Result<std::vector<MediaTask>> query_shot_media_tasks(db::SharedDb& db, std::int64_t shot_id, std::string_view kind);

}  // namespace scrivane::shot_media
