// The film's frame rule: every piece and every cut is counted in frames at
// 30 fps.
#pragma once

#include <cstdint>

namespace scrivane::film {

// Frames at 30 fps, halves away from zero, capped at UINT32_MAX; never below 1
// (also for NaN and infinities).
std::uint32_t secs_to_frames(double seconds);

}  // namespace scrivane::film
