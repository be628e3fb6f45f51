// Picking up image-to-video tasks that a service had accepted before the
// program last stopped (or whose poll gave up, or whose download failed):
// each is polled again, one after the other, and its clip stored as
// "shot_{shot}_resume{task}.mp4". Tasks that never reached a service fail.
#pragma once

#include <vector>

#include "services/media/video/shot_video.h"
#include "services/shot_media/media_tasks.h"

namespace scrivane::media {

inline constexpr const char* kNotSubmittedError = "未提交成功，无法续跑";

// The tasks left from before this start, read during set-up so that a task
// made in this session is never taken for one: those that never reached a
// service fail now, the submitted ones are returned for resume_video_tasks.
std::vector<shot_media::MediaTask> take_unfinished_video_tasks(const ServiceContext& ctx);

// Polls each of `tasks` that is still unfinished when its turn comes (the
// writer may have stopped or retried it meanwhile). Runs to the end of the
// last task; nothing reaches a user as an error.
void resume_video_tasks(const ServiceContext& ctx, const std::vector<shot_media::MediaTask>& tasks);

}  // namespace scrivane::media
