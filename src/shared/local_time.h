// Local times as the database and the media file names write them, read
// as seconds since the epoch without a time zone (both sides are local).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivane {

// "%Y%m%d%H%M%S", as in film file names.
std::optional<std::int64_t> parse_compact_stamp(std::string_view s);
// "%Y-%m-%d %H:%M:%S", as datetime('now', 'localtime') writes it.
std::optional<std::int64_t> parse_local_time(std::string_view s);

// Now in local time through strftime, e.g. "%Y%m%d%H%M%S" for file stamps.
std::string format_local_now(const char* format);

// One moment as an export writes it: "%Y%m%d-%H%M%S" in its folder's name and
// "%Y-%m-%d %H:%M:%S" in its documents, so that the two agree.
struct ExportStamps {
  std::string folder, shown;
};
ExportStamps export_stamps_now();

}  // namespace scrivane
