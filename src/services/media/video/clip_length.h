// How long an image-to-video clip is asked to be. Video services accept only
// a few lengths, so every length is snapped to one of them.
#pragma once

#include <cstdint>
#include <string_view>

namespace scrivane::media {

// Speaking time of a shot's lines: non-white-space characters of both ÷ 4.5,
// at least 0.8 s; 0 when there is nothing to say.
double speech_secs(std::string_view dialogue, std::string_view narration);
// Speech + 1.2 s, or without speech 4 s for wide shots (远/全) and 2.8 s
// otherwise; rounded up, then snapped.
std::uint32_t target_clip_secs(std::string_view shot_type, double speech);
// The first of 4, 5, 6, 8, 10 that is at least n; 10 above that.
std::uint32_t snap_video_secs(std::uint32_t n);

}  // namespace scrivane::media
