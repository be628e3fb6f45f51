// Clips that ffmpeg makes here: the still shot video (the shot's picture
// pushed in slowly, no AI service) and the long shot video (up to six
// service clips, each continuing from the last frame of the one before,
// joined into one).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/media/video/shot_video.h"

namespace scrivane::media {

// Yields the ffmpeg to run (finding or fetching it); asked only once the
// request itself has passed its checks.
using FfmpegSource = std::function<Result<std::string>()>;

struct StillVideoRequest {
  std::int64_t shot_id = 0;
  std::string stamp;
  double duration = 0;  // seconds; clamped to 2..15
};

// A done video task without provider for "shot_{shot}_{stamp}_still.mp4".
Result<shot_media::MediaTask> generate_shot_still_video(const ServiceContext& ctx, const StillVideoRequest& request,
                                                        const FfmpegSource& ffmpeg);

struct LongVideoRequest {
  std::int64_t shot_id = 0;
  std::string stamp;
  std::uint32_t target_secs = 0;
};

// ⌈max(T, 1) ÷ 5⌉ segments of 5 s, at most 6; below 2 an ordinary clip.
std::uint32_t long_video_segments(std::uint32_t target_secs);
// The concat demuxer's list: "file '{path}'" lines, a quote in a path
// written as '\''.
std::string concat_list(const std::vector<std::filesystem::path>& segments);

Result<shot_media::MediaTask> run_long_shot_video(const ServiceContext& ctx, const LongVideoRequest& request,
                                                  const FfmpegSource& ffmpeg);

}  // namespace scrivane::media
