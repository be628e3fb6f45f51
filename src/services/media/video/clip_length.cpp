/*
 * Turns a shot's text into a clip length: speech_secs estimates the speaking time, and
 * target_clip_secs adds a margin and snaps the sum to an accepted length.
 */
#include "services/media/video/clip_length.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "shared/text.h"

namespace scrivane::media {

double speech_secs(std::string_view dialogue, std::string_view narration) {
  const auto chars = text::count_words(dialogue) + text::count_words(narration);
  if (chars <= 0) return 0.0;
  return std::max(static_cast<double>(chars) / 4.5, 0.8);
}

std::uint32_t target_clip_secs(std::string_view shot_type, double speech) {
  double secs = 2.8;
  // For example, 18 characters take 4 s, 5.2 s with the margin, and become 6; 45 characters reach
  // 11.2 s, round up to 12 and are cut to 10.
  if (speech > 0.0)
    secs = speech + 1.2;
  else if (text::contains(shot_type, "远") || text::contains(shot_type, "全"))
    secs = 4.0;
  const double up = std::ceil(secs);
  std::uint32_t whole = 0;
  // The range is checked before the cast, since converting a double that does not fit is
  // undefined.
  if (!(up > 0.0))
    whole = 0;  // negative and NaN
  else if (up >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    whole = std::numeric_limits<std::uint32_t>::max();
  else
    whole = static_cast<std::uint32_t>(up);
  return snap_video_secs(whole);
}

std::uint32_t snap_video_secs(std::uint32_t n) {
  static constexpr std::array<std::uint32_t, 5> kLengths = {4, 5, 6, 8, 10};
  for (auto len : kLengths)
    if (len >= n) return len;
  return kLengths.back();
}

}  // namespace scrivane::media
