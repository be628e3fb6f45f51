/*
 * Repeats a chat request after transient failures, with growing delays and a circuit breaker in
 * front of every attempt. chat_with_retry asks the breaker, sends the request, records the outcome
 * and then returns or waits. Waits and breaker times use the clock passed in, while the jitter
 * comes from the system clock. Breaker state is guarded by a mutex, so calls can share one
 * breaker.
 */
#include "services/ai/retry.h"

#include <algorithm>

#include "shared/log.h"

namespace scrivane::ai {
namespace {

using std::chrono::milliseconds;
// Bounds how long a stop can go unnoticed during a wait.
constexpr milliseconds kCancelSlice{50};

// false when the token was set during the wait.
bool wait_or_cancel(milliseconds delay, const CancelToken& cancel, tessel::Clock& clock) {
  if (!cancel) {
    clock.sleep_for(delay);
    return true;
  }
  const auto deadline = clock.now() + delay;
  while (true) {
    if (is_cancelled(cancel)) return false;
    const auto now = clock.now();
    if (now >= deadline) return true;
    // Rounding up matters: with 0.4 ms left, truncation would sleep 0 ms and spin, while ceil
    // sleeps 1 ms. A 120 ms delay is slept as 50, 50 and 20.
    clock.sleep_for(std::min(kCancelSlice, std::chrono::ceil<milliseconds>(deadline - now)));
  }
}

}  // namespace

bool CircuitBreaker::allows(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mu_);
  if (!open_until_) return true;
  if (now < *open_until_) return false;
  // The failure count is kept on purpose of the rule in record_failure: it is still at the
  // threshold, so one more transient failure opens the circuit again, while a success resets it.
  open_until_.reset();
  return true;
}

void CircuitBreaker::record_success() {
  std::lock_guard lock(mu_);
  consecutive_failures_ = 0;
  open_until_.reset();
}

void CircuitBreaker::record_failure(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mu_);
  // Stops at the maximum, since wrapping to 0 would drop the count below the threshold.
  if (consecutive_failures_ != UINT32_MAX) ++consecutive_failures_;
  if (consecutive_failures_ >= kThreshold) open_until_ = now + kOpenFor;
}

std::uint32_t CircuitBreaker::consecutive_failures() const {
  std::lock_guard lock(mu_);
  return consecutive_failures_;
}

// Takes no lock itself because the methods it calls lock mu_. Errors that are not transient change
// neither the count nor the open state.
void CircuitBreaker::record(const Result<std::string>& outcome, std::chrono::steady_clock::time_point now) {
  if (outcome) record_success();
  else if (is_transient_provider_error(outcome.error())) record_failure(now);
}

AppError circuit_open_error() {
  return AppError::custom("AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试");
}

bool is_transient_provider_error(const AppError& error) {
  if (error.kind() != AppError::Kind::Provider) return false;
  switch (error.provider_error_kind()) {
    case ProviderErrorKind::Network:
    case ProviderErrorKind::Timeout:
    case ProviderErrorKind::RateLimited:
    case ProviderErrorKind::ServerError: return true;
    case ProviderErrorKind::ClientError:
    case ProviderErrorKind::Decode: return false;
  }
  return false;
}

std::uint64_t retry_delay_ms(std::uint32_t attempt, std::uint32_t subsecond_nanos) {
  // The base doubles from 1 s and stops at 64 s from attempt 6 on; the added remainder keeps the
  // result below twice the base. Attempt 2 with 123456789 ns gives 4000 + 789 = 4789 ms.
  const std::uint64_t base = 1000ull << std::min<std::uint32_t>(attempt, 6);
  return base + subsecond_nanos % base;
}

std::uint64_t retry_delay_ms(std::uint32_t attempt) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::uint32_t nanos = 0;
  // A clock set before the epoch would give a negative remainder, so the jitter stays 0 then.
  if (since_epoch.count() > 0) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    nanos = static_cast<std::uint32_t>(ns % 1'000'000'000);
  }
  return retry_delay_ms(attempt, nanos);
}

// An empty optional means cancelled, not an empty answer; failures come back as errors.
Result<std::optional<std::string>> chat_with_retry(std::optional<float> temperature,
                                                   std::optional<std::uint32_t> max_tokens,
                                                   const ChatProviderConfig& provider,
                                                   std::span<const ChatMessage> messages,
                                                   const AttemptObserver& on_attempt, const CancelToken& cancel,
                                                   std::uint32_t attempts, CircuitBreaker& breaker,
                                                   tessel::Clock& clock) {
  // Zero attempts still means one request.
  const std::uint32_t total = std::max<std::uint32_t>(attempts, 1);
  for (std::uint32_t n = 0;; ++n) {
    if (is_cancelled(cancel)) return std::optional<std::string>{};
    if (!breaker.allows(clock.now())) return fail(circuit_open_error());
    auto outcome = chat_complete(temperature, max_tokens, provider, messages, cancel);
    // Called before the outcome is moved from, and also for cancelled attempts; n counts from 0.
    if (on_attempt) on_attempt(messages, outcome, n);
    if (is_cancelled(cancel)) {
      // An answer that came before the stop still counts for the breaker; a
      // dropped transfer (Cancelled) counts for nothing.
      breaker.record(outcome, clock.now());
      return std::optional<std::string>{};
    }
    if (outcome) {
      breaker.record_success();
      return std::optional<std::string>(std::move(*outcome));
    }
    const bool transient = is_transient_provider_error(outcome.error());
    if (transient) breaker.record_failure(clock.now());
    // The failure is recorded first, so the last attempt counts for the breaker too. With 3
    // attempts, waits follow n = 0 and n = 1, and n = 2 returns its error.
    if (!transient || n + 1 >= total) return fail(std::move(outcome).error());
    const std::uint64_t delay = retry_delay_ms(n);
    log::warn(kAiLogTarget, "整章生成第 {} 次失败（{}），{}ms 后重试", n + 1, outcome.error().display(), delay);
    if (!wait_or_cancel(milliseconds(delay), cancel, clock)) return std::optional<std::string>{};
  }
}

}  // namespace scrivane::ai
