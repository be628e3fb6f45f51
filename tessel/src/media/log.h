// Where the media clients' log lines go. The library has no logger of its
// own: the program installs a sink that forwards to its log; until then lines
// go to standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tessel {

enum class LogLevel : std::uint8_t { Info, Warn };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Replaces the sink (an empty function restores standard error) and returns
// the previous one. Safe to call from any thread.
LogSink set_log_sink(LogSink sink);

namespace detail {
void log_line(LogLevel level, std::string_view target, std::string_view message);
}  // namespace detail

}  // namespace tessel
