// Picking up image-to-video tasks that a service had accepted before the
// program last stopped (or whose poll gave up, or whose download failed):
// each is polled again, one after the other, and its clip stored as
// "shot_{shot}_resume{task}.mp4". Tasks that never reached a service fail.
#pragma once

#include "services/media/shot_video.h"

namespace scrivane::media {

inline constexpr const char* kNotSubmittedError = "未提交成功，无法续跑";

// Runs to the end of the last task; nothing reaches a user as an error.
void resume_video_tasks(const VideoJobs& jobs);

}  // namespace scrivane::media
