/*
 * Delivers each log line to the installed sink, or formats it for standard error while none is
 * set. One mutex guards both replacement and delivery, so the sink is not swapped out in the
 * middle of a call.
 */
#include "tessel/media/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tessel {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mu;
  return mu;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  LogSink previous = std::move(current_sink());
  current_sink() = std::move(sink);
  return previous;
}

namespace detail {

void log_line(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    // The sink runs with the mutex held, so it must not log or call set_log_sink itself.
    current_sink()(level, target, message);
    return;
  }
  std::string line = std::string(level == LogLevel::Warn ? "[warn] [" : "[info] [") + std::string(target) +
                     "] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace detail
}  // namespace tessel
