// The pace of a video task's polls at its service.
#pragma once

#include <chrono>
#include <cstdint>

namespace scrivane::media {

// A wait before each query, and how many queries before it gives up.
// Production: 5 s and 180; the process keeps one in AppState.
struct VideoPollTiming {
  std::chrono::milliseconds interval{5000};
  std::uint32_t max_polls = 180;
};

}  // namespace scrivane::media
