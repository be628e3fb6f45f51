// The AI request registry: one-shot AI calls that the page may cancel carry
// a request id of the page's choosing. A running call is registered under
// its id with a cancel flag; a cancel sets that flag, or, when the
// cancel overtakes its call, remembers the id for a while so that the late
// call is refused at once. The registry lock is held only for the map
// operations, never while an AI request is awaited.
//
// The caller passes the guard's flag as the cancel flag of its chat call
// (chat_with_retry, directly or through the JSON-reply routine) and ends
// with AppError::cancelled() when that call reports the cancel. The flag
// reaches the transfer itself: a request the service has not answered yet
// is dropped at once.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shared/cancel.h"
#include "shared/error.h"
#include "tessel/client.h"

namespace scrivane::writing {

inline constexpr std::size_t kMaxRequestIdChars = 128;
// A remembered cancel lives for less than this ...
inline constexpr std::chrono::seconds kCancelledRetention{300};
// ... and at most this many remain after a purge, the newest kept.
inline constexpr std::size_t kMaxCancelledEntries = 256;

// InvalidInput "request_id 须为 1–128 字符的非空字符串" for a blank id or one
// longer than 128 characters.
Result<void> validate_request_id(std::string_view request_id);

class AiRequestRegistry;

// A call registered under its id. Releasing it (when it goes out of scope,
// however the call ended) removes the entry when it still holds this call's
// own flag.
class AiRequestGuard {
 public:
  AiRequestGuard(AiRequestGuard&& other) noexcept;
  AiRequestGuard& operator=(AiRequestGuard&&) = delete;
  ~AiRequestGuard();

  const std::string& request_id() const { return request_id_; }
  const CancelToken& cancel() const { return cancel_; }

 private:
  friend class AiRequestRegistry;
  AiRequestGuard(AiRequestRegistry& registry, std::string request_id, CancelToken cancel);

  AiRequestRegistry* registry_;
  std::string request_id_;
  CancelToken cancel_;
};

class AiRequestRegistry {
 public:
  // No id: no guard, nothing registered. Otherwise the id is validated, stale
  // cancels are purged, and then: a running call with the id is InvalidInput
  // "同一个 request_id 的调用已在进行"; a remembered cancel is consumed and
  // answered with Cancelled (the call must not reach the service); else the
  // call is registered.
  Result<std::optional<AiRequestGuard>> begin(const std::optional<std::string>& request_id,
                                              tessel::Clock& clock = tessel::system_clock());

  // Sets the running call's flag, or remembers the id as cancelled now (also
  // for a call that has already ended). Unknown ids are not an error.
  Result<void> cancel(std::string_view request_id, tessel::Clock& clock = tessel::system_clock());

  // Drops remembered cancels aged 300 whole seconds or more (one stamped
  // after `now` stays), then the oldest beyond 256. Running entries always
  // stay.
  void purge_stale(std::chrono::steady_clock::time_point now);

  // Running calls and remembered cancels.
  std::size_t size() const;
  bool contains(std::string_view request_id) const;

 private:
  friend class AiRequestGuard;
  // A call in flight with its cancel flag, or, with cancelled_at set, a
  // cancel that arrived while no call with that id was running.
  struct Entry {
    CancelToken cancel;
    std::optional<std::chrono::steady_clock::time_point> cancelled_at;
  };

  void release(const std::string& request_id, const CancelToken& cancel);
  void purge_locked(std::chrono::steady_clock::time_point now);

  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace scrivane::writing
