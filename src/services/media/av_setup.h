// How the program sets up libavformat before it reads audio in-process.
#pragma once

#include <cstddef>

namespace scrivane::media {

// The largest single block the library may allocate. Audio headers may
// declare tags of gigabytes in a file of a few bytes, and the library
// allocates (and clears) what is declared before reading it; no real tag,
// cover picture or probe buffer comes near this.
inline constexpr std::size_t kMaxAvAllocation = 64 * 1024 * 1024;

// Silences the library's log (it would go to standard error) and applies
// the allocation cap; once per process, before the first call into it.
void prepare_av_library();

}  // namespace scrivane::media
