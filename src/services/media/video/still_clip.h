// The zooming clip made from a still picture: cropped to fill 1080×1920,
// pushed in slowly (0.0006 a frame, up to 1.12 times), 30 frames a second,
// H.264 without audio. Used for still shot videos and by the film build.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace scrivane::media {

// The picture chain of that clip, for a looped picture input: scaled and
// cropped, then `seconds` of zoom at 30 frames a second from each input
// frame. A run that renders the clip's frames inside a larger graph uses
// it, so that they meet the encoder once.
std::string still_clip_filter(double seconds);

// The 18 ffmpeg arguments; runs nothing.
std::vector<std::string> render_still_clip(const std::filesystem::path& image, double seconds,
                                           const std::filesystem::path& output);

}  // namespace scrivane::media
