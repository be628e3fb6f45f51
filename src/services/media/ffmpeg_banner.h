// ffmpeg's version banner, which heads what it writes to stderr and is left
// out of every error text read from there.
#pragma once

#include <optional>
#include <string_view>

#include "shared/text.h"

namespace scrivane::media {

// A line of ffmpeg's version banner: "ffmpeg version", "built with",
// "configuration:" or "libxxx  1.2.3 / 1.2.3", after leading white space.
bool is_ffmpeg_banner_line(std::string_view line);

// The next line that is not part of the banner; a view into the text.
std::optional<std::string_view> next_non_banner_line(text::LineIter& lines);

}  // namespace scrivane::media
