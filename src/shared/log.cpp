#include "shared/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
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

// The log file, written a whole line at a time: a line the disk takes only
// in part is cut back off, so that the moment the disk fills leaves no cut
// line behind and the line counts as dropped. Past `max_bytes` the file
// becomes its one rotated copy and a new one starts.
class WholeLineFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  WholeLineFileSink(std::string path, std::size_t max_bytes) : path_(std::move(path)), max_bytes_(max_bytes) {
    open_file();
  }
  ~WholeLineFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (size_ > 0 && size_ + line.size() > max_bytes_) rotate();
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n < 0 ? errno : EIO;
        if (done > 0) (void)!::ftruncate(fd_, static_cast<off_t>(size_));
        throw spdlog::spdlog_ex("log line not written", err);
      }
      done += static_cast<std::size_t>(n);
    }
    size_ += line.size();
  }
  void flush_() override {}

 private:
  void open_file() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) throw spdlog::spdlog_ex("cannot open the log file " + path_, errno);
    struct stat st {};
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
  }
  void rotate() {
    ::close(fd_);
    fd_ = -1;
    const auto rotated = spdlog::sinks::rotating_file_sink_mt::calc_filename(path_, 1);
    ::rename(path_.c_str(), rotated.c_str());
    open_file();
  }

  std::string path_;
  std::size_t max_bytes_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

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
    auto sink = std::make_shared<WholeLineFileSink>(path, max_bytes);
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
