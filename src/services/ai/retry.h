// The one-shot chat call of every AI writing operation: chat_complete with a
// bounded number of attempts, exponential back-off with jitter for transient
// provider failures, the process's circuit breaker and cooperative
// cancellation. Streamed generations run their own loops but share the
// breaker and retry_delay_ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "services/ai/mod.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "tessel/client.h"

namespace scrivane::ai {

// Opens on the fifth transient failure in a row, for 30 s after the latest
// one; the count is cleared only by a success, so after the open period the
// next transient failure opens it again at once. The application state owns
// the process's one breaker.
class CircuitBreaker {
 public:
  static constexpr std::uint32_t kThreshold = 5;
  static constexpr std::chrono::seconds kOpenFor{30};

  bool allows(std::chrono::steady_clock::time_point now);
  void record_success();
  void record_failure(std::chrono::steady_clock::time_point now);
  // The outcome of one attempt that reached the provider: a success clears
  // the count, a transient failure adds to it, a final one leaves it.
  void record(const Result<std::string>& outcome, std::chrono::steady_clock::time_point now);
  std::uint32_t consecutive_failures() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> open_until_;
  std::uint32_t consecutive_failures_ = 0;
};

// Custom "AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试".
AppError circuit_open_error();

// Network, timeout, rate limit and server errors; everything else is final.
bool is_transient_provider_error(const AppError& error);

// Milliseconds to wait after failed attempt n (zero-based): 1000 · 2^min(n, 6)
// plus a jitter below that base taken from the wall clock's nanoseconds.
std::uint64_t retry_delay_ms(std::uint32_t attempt);
std::uint64_t retry_delay_ms(std::uint32_t attempt, std::uint32_t subsecond_nanos);

// Called once after every attempt that reached the provider, with the
// messages sent, the attempt's reply or error and its zero-based index.
using AttemptObserver =
    std::function<void(std::span<const ChatMessage> messages, const Result<std::string>& outcome,
                       std::uint32_t attempt)>;

// The reply; nothing when cancelled (not an error); or the last error.
// attempts 0 counts as 1. The clock times the back-off and the breaker.
Result<std::optional<std::string>> chat_with_retry(std::optional<float> temperature,
                                                   std::optional<std::uint32_t> max_tokens,
                                                   const ChatProviderConfig& provider,
                                                   std::span<const ChatMessage> messages,
                                                   const AttemptObserver& on_attempt, const CancelToken& cancel,
                                                   std::uint32_t attempts, CircuitBreaker& breaker,
                                                   tessel::Clock& clock = tessel::system_clock());

}  // namespace scrivane::ai
