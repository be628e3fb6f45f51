// The media tasks of shots (table media_task): one row per image, video or
// dubbing job, inserted "pending" and ended "done", "failed" or "cancelled";
// the "media://task-progress" event that reports them to the page; and the
// small queries over tasks and imaged shots that the media, film and export
// jobs share. Each operation takes the database lock for its one statement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/shot_media/media_task.h"
#include "services/shots/records.h"
#include "shared/error.h"
#include "shared/events.h"
#include "shared/record.h"

namespace scrivane::shot_media {

inline constexpr std::string_view kMediaProgressEvent = "media://task-progress";

// The task tables of media jobs and film builds end their rows alike: "done"
// with the result and no error, "failed" with the error and a result path
// already stored kept. Plain updates by id, whatever the row's status; each
// answers whether a row changed.
enum class TaskTable { Media, Film };
Result<bool> finish_task_row(db::SharedDb& db, TaskTable table, std::int64_t id, std::string_view result_path);
Result<bool> fail_task_row(db::SharedDb& db, TaskTable table, std::int64_t id, std::string_view error);

// The updates below are plain updates by id, whatever the row's status; each
// answers whether a row changed (an unknown id is no error).
Result<std::int64_t> insert_media_task(db::SharedDb& db, std::int64_t shot_id, std::string_view kind,
                                       std::optional<std::int64_t> provider_id);
Result<bool> mark_media_task_running(db::SharedDb& db, std::int64_t task_id, std::string_view external_task_id);
// "done" clears the error.
Result<bool> finish_media_task(db::SharedDb& db, std::int64_t task_id, std::string_view result_path);
// "failed" and "cancelled" keep a result path already stored.
Result<bool> fail_media_task(db::SharedDb& db, std::int64_t task_id, std::string_view error);
// The finished task row of a file the writer brought in, already stored at
// `result_path`; a row that cannot be finished is failed ("导入落库失败").
Result<MediaTask> record_imported_media(db::SharedDb& db, std::int64_t shot_id, std::string_view kind,
                                        std::string_view result_path);
Result<bool> update_media_task_cancelled(db::SharedDb& db, std::int64_t task_id);

Result<std::optional<MediaTask>> get_media_task(db::SharedDb& db, std::int64_t task_id);
// The tasks of the chapter's live shots, every kind, newest first.
Result<std::vector<MediaTask>> query_chapter_media_tasks(db::SharedDb& db, std::int64_t chapter_id);

// The result path of the shot's newest done task of the kind, when it is not
// blank; older done tasks are not consulted, and a read failure is none.
std::optional<std::string> latest_done_media_task(db::SharedDb& db, std::int64_t shot_id, std::string_view kind);
// Whether the newest done task of the kind has no provider and a non-blank
// result: media the user supplied or that was made locally.
Result<bool> latest_done_is_user_media(db::SharedDb& db, std::int64_t shot_id, std::string_view kind);

// After a failed image job: a shot without a current image (or one that
// cannot be read) gets status "failed"; one with an image keeps its status.
// Errors are dropped.
void fail_shot_media(db::SharedDb& db, std::int64_t shot_id);

// Imaged shots: status exactly "done" and a non-blank image_path.
bool is_imaged_shot(const shots::StoryboardShot& shot);
std::vector<std::int64_t> imaged_shot_ids(const std::vector<shots::StoryboardShot>& shots);
// Their image files, resolved as media paths; the first that does not
// resolve ends the walk with its error.
Result<std::vector<std::filesystem::path>> imaged_shot_paths(const std::filesystem::path& data_dir,
                                                            const std::vector<shots::StoryboardShot>& shots);

// The payload of "media://task-progress". Phases: "submit", "running",
// "done", "failed", "cancelled", "timeout"; result_path and error are
// empty texts when there is none.
struct MediaProgress {
  SCRIVANE_ANSWER_RECORD(MediaProgress);
  std::int64_t task_id = 0, shot_id = 0;
  std::string kind, phase, result_path, error;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("taskId", task_id); v.field("shotId", shot_id); v.field("kind", kind); v.field("phase", phase);
    v.field("resultPath", result_path); v.field("error", error);
  }
};

// Sends the event; a failing sink never fails the job.
void emit_media_progress(EventSink& events, std::int64_t task_id, std::int64_t shot_id, std::string_view kind,
                         std::string_view phase, std::string_view result_path = {}, std::string_view error = {});

}  // namespace scrivane::shot_media
