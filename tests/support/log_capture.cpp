/*
 * Registers a log observer for the object's lifetime and stores matching messages under a mutex;
 * an empty target matches every record.
 */
#include "support/log_capture.h"

namespace scrivane::test {

LogCapture::LogCapture(std::string target) : target_(std::move(target)) {
  id_ = log::add_observer([this](const log::Record& r) {
    if (!target_.empty() && r.target != target_) return;
    std::lock_guard lock(mu_);
    lines_.push_back(r.message);
  });
}

// The observer captures `this`, so it must be removed before the members are destroyed.
LogCapture::~LogCapture() { log::remove_observer(id_); }

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(mu_);
  return lines_;
}

bool LogCapture::contains(const std::string& needle) const {
  std::lock_guard lock(mu_);
  for (const auto& l : lines_)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace scrivane::test
