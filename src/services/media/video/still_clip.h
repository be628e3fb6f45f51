// The zooming clip made from a still picture: cropped to fill 1080×1920,
// pushed in slowly (0.0006 a frame, up to 1.12 times), 30 frames a second,
// H.264 without audio. Used for still shot videos and by the film build.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace scrivane::media {

// The 18 ffmpeg arguments; runs nothing.
std::vector<std::string> render_still_clip(const std::filesystem::path& image, double seconds,
                                           const std::filesystem::path& output);

}  // namespace scrivane::media
