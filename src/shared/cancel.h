// Cancel tokens: shared flags that a cancel command trips and a job polls.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace scrivane {

using CancelToken = std::shared_ptr<std::atomic<bool>>;

inline bool is_cancelled(const CancelToken& token) {
  return token && token->load(std::memory_order_relaxed);
}

// The registry of cancellable jobs, keyed "img:12", "vid-batch:3", ...
class CancelRegistry {
 public:
  // A fresh token under `key`, replacing any token already there.
  CancelToken register_token(std::string_view key);
  // The token under `key`, or nothing.
  CancelToken find(std::string_view key) const;
  // Trips the token under `key`; with none registered, registers a tripped
  // one so that a job starting later under the key stops at its first check.
  void cancel(std::string_view key);
  // Drops `key` when it still maps to `token` (a job ending).
  void release(std::string_view key, const CancelToken& token);

 private:
  mutable std::mutex mu_;
  std::map<std::string, CancelToken, std::less<>> tokens_;
};

}  // namespace scrivane
