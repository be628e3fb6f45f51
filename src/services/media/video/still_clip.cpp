/*
 * Builds the filter chain and the ffmpeg argument list that turn one still picture into a zooming
 * clip, the list embedding the chain for the same number of seconds.
 */
#include "services/media/video/still_clip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace scrivane::media {

std::string still_clip_filter(double seconds) {
  // Rounded to whole frames and at least one: 2.5 s gives 75, 0 or a negative length gives 1,
  // while NaN skips the block and stays 0. The upper bound comes before the cast because
  // converting a double beyond the integer range is undefined.
  std::int64_t frames = 0;
  if (!std::isnan(seconds)) {
    const double r = std::round(seconds * 30.0);
    frames = r >= 9.2e18 ? INT64_MAX : std::max<std::int64_t>(1, static_cast<std::int64_t>(std::max(r, 1.0)));
  }
  return fmt::format(
      "scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,"
      "zoompan=z='min(zoom+0.0006,1.12)':d={}:s=1080x1920:fps={},format=yuv420p",
      frames, 30);
}

std::vector<std::string> render_still_clip(const std::filesystem::path& image, double seconds,
                                           const std::filesystem::path& output) {
  // The looped picture never ends by itself, so -t, placed after the input, is what ends the
  // output.
  return {"-y",     "-loop",   "1",        "-i",      image.string(), "-t",      fmt::format("{:.3f}", seconds),
          "-r",     "30",      "-vf",      still_clip_filter(seconds), "-c:v",  "libx264", "-pix_fmt",
          "yuv420p", "-preset", "veryfast", output.string()};
}

}  // namespace scrivane::media
