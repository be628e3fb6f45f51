#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shared/log.h"

namespace scrivane::test {

// Collects the log lines written while it lives, optionally of one target.
class LogCapture {
 public:
  explicit LogCapture(std::string target = {});
  ~LogCapture();
  std::vector<std::string> messages() const;
  bool contains(const std::string& needle) const;

 private:
  std::string target_;
  int id_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace scrivane::test
