// One shot's image-to-video clip: the shot's picture as the first frame, a
// prompt built from the shot, the user's video provider rendering it as a
// task at the service, polled until it ends and downloaded into
// storyboard_videos. Detached, the call answers once the service accepted
// the task and a background task polls; inline (the chapter batch), it
// answers when the clip has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "database/db.h"
#include "services/media/poll_timing.h"
#include "services/media/video/video_cancel.h"
#include "services/service_context.h"
#include "services/shot_media/media_task.h"
#include "services/shots/records.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "shared/events.h"
#include "shared/work_share.h"
#include "tessel/media/video.h"

namespace scrivane::media {



inline constexpr const char* kVideoTimeoutNote = "生成耗时较长，任务仍在云端进行，可稍后在任务中心刷新或重试";

struct ShotVideoRequest {
  std::int64_t shot_id = 0;
  std::string stamp;
  std::optional<std::string> prompt_override;
  std::optional<std::uint32_t> duration_override;
  std::optional<std::int64_t> last_frame_shot_id;
    bool detached = true;
  // Where a detached poll runs (the blocking pool: polls wait for minutes on
  // end); without one the call polls to the end itself.
  SpawnWork spawn;
};

Result<shot_media::MediaTask> run_shot_video(const ServiceContext& ctx, const ShotVideoRequest& request);

// The prompt a generation without override sends.
std::string build_video_prompt(const shots::StoryboardShot& shot);

// What a generation without overrides would use, shown before it starts.
struct ShotVideoPreview {
  std::string prompt;
  std::uint32_t duration = 0;
  bool has_first_frame = false, supports_last_frame = false;
  std::optional<std::int64_t> next_shot_id;
  bool next_shot_has_image = false;
};
Result<ShotVideoPreview> preview_shot_video(db::SharedDb& db, std::int64_t shot_id);

// The configured video provider with its key, checked as a job needs it.
struct VideoProvider {
  std::int64_t id = 0;
  std::string endpoint, model, api_key, extra;
};
Result<VideoProvider> load_video_provider(db::SharedDb& db, const Cipher& cipher);
tessel::VideoClient video_client_for(const VideoProvider& provider);

// Where a polled task stands and where its clip goes.
struct PolledTask {
  std::int64_t task_id = 0, shot_id = 0, project_id = 0, chapter_id = 0;
  std::string external_id, stamp;
};

// Polls until the task ends at the service, then stores the clip and
// finishes the row. A timeout leaves the row running (resumed at the next
// start); so does a failed download or write.
Result<shot_media::MediaTask> poll_video_until_done(const ServiceContext& ctx, const tessel::VideoClient& client,
                                                    const PolledTask& task, const VideoCancelWatch& watch);

// Emits "media://task-progress" for a video task.
void emit_video_progress(const ServiceContext& ctx, std::int64_t task_id, std::int64_t shot_id, std::string_view phase,
                         std::string_view result_path = {}, std::string_view error = {});

// A library media error as the program's error: invalid input or a message.
AppError media_error(const tessel::MediaError& error);

}  // namespace scrivane::media
