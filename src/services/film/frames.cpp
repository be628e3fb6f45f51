/*
 * Turns a duration in seconds into a whole frame count that fits 32 bits.
 */
#include "services/film/frames.h"

#include <cmath>

namespace scrivane::film {

std::uint32_t secs_to_frames(double seconds) {
  const double frames = std::round(seconds * 30.0);
  if (!std::isfinite(frames) || frames < 1.0) return 1;
  // Bounded before the cast, which is undefined for a double out of range.
  if (frames >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(frames);
}

}  // namespace scrivane::film
