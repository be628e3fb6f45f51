// Log facade: lines carry a module target under scrivane_lib and go to every
// installed sink (standard output and the log file once set-up adds them).
// Writing a line never throws: a line an output cannot take (a full disk) is
// dropped and counted, and the first line it takes again says how many.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace scrivane::log {

enum class Level { Trace, Debug, Info, Warn, Error };

void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  write(Level::Debug, target, fmt::format(f, std::forward<A>(args)...));
}

// Sends records to standard output.
void enable_stdout();
// Sends records to `path`, starting over when the file would exceed
// `max_bytes` (the previous file is kept as one rotated copy).
bool enable_file(const std::string& path, std::size_t max_bytes);

// A record as an observer sees it (used by tests to read log lines).
struct Record {
  Level level;
  std::string target;
  std::string message;
};
using Observer = std::function<void(const Record&)>;
// Returns an id for remove_observer.
int add_observer(Observer observer);
void remove_observer(int id);

}  // namespace scrivane::log
