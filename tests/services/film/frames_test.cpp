/*
 * Checks the change from seconds to frames at 30 a second: 2.5 gives 75, zero, negative and
 * non-finite input gives 1, and a huge length stops at the largest 32-bit value.
 */
#include "services/film/frames.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace scrivane::film {
namespace {

TEST(SecsToFrames, RoundsAtThirtyFpsAndNeverGivesZero) {
  struct Case {
    double secs;
    std::uint32_t want;
  } cases[] = {
      {0.01, 1},
      {2.5, 75},
      {0.05, 2},  // 1.5 frames: half away from zero
      {1.0 / 60.0 * 0.99, 1},
      {0.0, 1},
      {-3.0, 1},
      {std::nan(""), 1},
      {std::numeric_limits<double>::infinity(), 1},
      {1e12, 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(secs_to_frames(c.secs), c.want) << c.secs;
}

}  // namespace
}  // namespace scrivane::film
