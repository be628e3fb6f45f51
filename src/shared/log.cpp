#include "shared/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace scrivane::log {
namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::shared::log";
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S] [%l] [%n] %v";
constexpr auto kLevel = spdlog::level::info;  // of every output

// One output. A line it cannot take (a full disk, a closed output) is
// dropped and counted, never thrown at the caller: a log line must not cost
// the operation it describes. The output is then made anew for the next
// line (a file sink whose write failed may be left without its file), and
// the first line it takes again is preceded by how many it lost.
struct Output {
  std::function<spdlog::sink_ptr()> make;
  spdlog::sink_ptr sink;
  std::uint64_t dropped = 0;

  explicit operator bool() const { return static_cast<bool>(make); }
};

struct Hub {
  std::mutex mu;
  Output out, file;
  std::map<int, Observer> observers;
  int next_id = 1;
};

Hub& hub() {
  static Hub h;
  return h;
}

spdlog::level::level_enum to_spd(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

spdlog::string_view_t view(std::string_view s) { return {s.data(), s.size()}; }

bool put(spdlog::sinks::sink& sink, const spdlog::details::log_msg& msg) noexcept {
  try {
    sink.log(msg);
    sink.flush();
    return true;
  } catch (...) {
    return false;
  }
}

void deliver(Output& output, const spdlog::details::log_msg& msg) {
  if (!output || msg.level < kLevel) return;
  if (!output.sink) {
    try {
      output.sink = output.make();
    } catch (...) {
      ++output.dropped;
      return;
    }
  }
  if (output.dropped > 0) {
    const std::string note = fmt::format("此前有 {} 行日志未能写入（磁盘已满或无法写入）", output.dropped);
    const spdlog::details::log_msg notice(view(kLogTarget), spdlog::level::warn, view(note));
    if (!put(*output.sink, notice)) {
      output.sink.reset();
      ++output.dropped;
      return;
    }
    output.dropped = 0;
  }
  if (!put(*output.sink, msg)) {
    output.sink.reset();
    ++output.dropped;
  }
}

// A line the disk cut off when it filled is ended, so that the next line
// starts one of its own.
void end_cut_line(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
      last != '\n')
    (void)!::write(fd, "\n", 1);
  ::close(fd);
}

}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
  Hub& h = hub();
  std::lock_guard lock(h.mu);
  const spdlog::details::log_msg msg(view(target), to_spd(level), view(message));
  deliver(h.out, msg);
  deliver(h.file, msg);
  if (!h.observers.empty()) {
    Record rec{level, std::string(target), std::string(message)};
    for (auto& [id, obs] : h.observers) obs(rec);
  }
}

void enable_stdout() {
  std::lock_guard lock(hub().mu);
  if (hub().out) return;
  auto make = [] {
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    sink->set_pattern(kPattern);
    sink->set_level(kLevel);
    return spdlog::sink_ptr(std::move(sink));
  };
  hub().out = Output{make, make(), 0};
}

bool enable_file(const std::string& path, std::size_t max_bytes) {
  auto make = [path, max_bytes] {
    end_cut_line(path);
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, max_bytes, 1);
    sink->set_pattern(kPattern);
    sink->set_level(kLevel);
    return spdlog::sink_ptr(std::move(sink));
  };
  try {
    Output file{make, make(), 0};
    std::lock_guard lock(hub().mu);
    hub().file = std::move(file);  // one log file: the latest set-up's
    return true;
  } catch (const spdlog::spdlog_ex&) {
    return false;
  }
}

int add_observer(Observer observer) {
  std::lock_guard lock(hub().mu);
  int id = hub().next_id++;
  hub().observers.emplace(id, std::move(observer));
  return id;
}

void remove_observer(int id) {
  std::lock_guard lock(hub().mu);
  hub().observers.erase(id);
}

}  // namespace scrivane::log
