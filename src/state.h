// The one process-wide state that every command and the RPC endpoint share.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "database/db.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "services/writing/requests.h"

namespace scrivane {

struct AppState {
  AppState(Cipher c, db::Connection conn) : cipher(std::move(c)), db(std::move(conn)) {}

  Cipher cipher;
  db::SharedDb db;
  // Serialises the check-then-insert writes of the product library; always
  // taken before `db`, never the other way round.
  std::mutex product_lock;
  CancelRegistry cancel_tokens;
  writing::AiRequestRegistry ai_requests;
  std::atomic<bool> book_gen_cancel{false};
  std::atomic<bool> book_gen_running{false};
  std::atomic<bool> summary_cancel{false};
  std::atomic<bool> summary_running{false};
  std::atomic<bool> candidates_cancel{false};
  std::atomic<bool> candidates_running{false};
};

// Clears a job's running flag on every way out of the job, a failed start
// included, so one failure never blocks later starts.
class RunningFlagGuard {
 public:
  explicit RunningFlagGuard(std::atomic<bool>& flag) : flag_(&flag) {}
  RunningFlagGuard(RunningFlagGuard&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  RunningFlagGuard& operator=(RunningFlagGuard&&) = delete;
  ~RunningFlagGuard() {
    if (flag_) flag_->store(false);
  }

 private:
  std::atomic<bool>* flag_;
};

}  // namespace scrivane
