// The media clients' log lines collected while an object lives: "{target}
// {text}", led by "W " or "I " when the level is wanted.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/media/log.h"

namespace tessel::test {

class LogLines {
 public:
  explicit LogLines(bool with_level = true) {
    previous_ = set_log_sink([this, with_level](LogLevel level, std::string_view target, std::string_view text) {
      std::lock_guard lock(mu_);
      std::string line = with_level ? (level == LogLevel::Warn ? "W " : "I ") : "";
      lines_.push_back(line + std::string(target) + " " + std::string(text));
    });
  }
  ~LogLines() { set_log_sink(std::move(previous_)); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  LogSink previous_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tessel::test
