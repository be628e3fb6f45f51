#include "shared/log.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace scrivane::log {
namespace {

struct Hub {
  std::mutex mu;
  spdlog::sink_ptr stdout_sink, file_sink;
  std::vector<spdlog::sink_ptr> sinks;  // the two above, when set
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

}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
  Hub& h = hub();
  std::lock_guard lock(h.mu);
  if (!h.sinks.empty()) {
    spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spd(level),
                                 spdlog::string_view_t(message.data(), message.size()));
    for (auto& sink : h.sinks) {
      if (sink->should_log(msg.level)) sink->log(msg);
    }
    for (auto& sink : h.sinks) sink->flush();
  }
  if (!h.observers.empty()) {
    Record rec{level, std::string(target), std::string(message)};
    for (auto& [id, obs] : h.observers) obs(rec);
  }
}

namespace {
void rebuild_sinks(Hub& h) {
  h.sinks.clear();
  if (h.stdout_sink) h.sinks.push_back(h.stdout_sink);
  if (h.file_sink) h.sinks.push_back(h.file_sink);
}
}  // namespace

void enable_stdout() {
  std::lock_guard lock(hub().mu);
  if (hub().stdout_sink) return;
  auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  sink->set_pattern("[%Y-%m-%d %H:%M:%S] [%l] [%n] %v");
  sink->set_level(spdlog::level::info);
  hub().stdout_sink = std::move(sink);
  rebuild_sinks(hub());
}

bool enable_file(const std::string& path, std::size_t max_bytes) {
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, max_bytes, 1);
    sink->set_pattern("[%Y-%m-%d %H:%M:%S] [%l] [%n] %v");
    sink->set_level(spdlog::level::info);
    std::lock_guard lock(hub().mu);
    hub().file_sink = std::move(sink);  // one log file: the latest set-up's
    rebuild_sinks(hub());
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
