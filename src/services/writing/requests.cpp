/*
 * Keeps one map, behind one mutex, from request id to either a running call's flag or the time of
 * a cancel that found no running call. `begin` adds a running entry and hands out a guard sharing
 * its flag; `cancel` sets that flag or writes a timed entry; the guard's destructor takes the
 * running entry out again. Timed entries leave when a later `begin` consumes them or a purge drops
 * them. Guards hold a plain pointer to the registry, so it has to outlive them.
 */
#include "services/writing/requests.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "shared/text.h"

namespace scrivane::writing {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

}  // namespace

Result<void> validate_request_id(std::string_view request_id) {
  // Counted in characters, as the refusal says and every limit in 字 counts.
  if (text::char_count(request_id) > kMaxRequestIdChars || text::trim_whitespace(request_id).empty())
    return fail(AppError::invalid_input(
        fmt::format("request_id 须为 1–{} 字符的非空字符串", kMaxRequestIdChars)));
  return {};
}

AiRequestGuard::AiRequestGuard(AiRequestRegistry& registry, std::string request_id, CancelToken cancel)
    : registry_(&registry), request_id_(std::move(request_id)), cancel_(std::move(cancel)) {}

// Nulling the source leaves one guard answering for the entry. `begin` relies on this: its
// temporary guards die while `mu_` is still held, and a release from one of them would lock the
// same mutex twice.
AiRequestGuard::AiRequestGuard(AiRequestGuard&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      request_id_(std::move(other.request_id_)),
      cancel_(std::move(other.cancel_)) {}

AiRequestGuard::~AiRequestGuard() {
  if (registry_) registry_->release(request_id_, cancel_);
}

void AiRequestRegistry::release(const std::string& request_id, const CancelToken& cancel) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(request_id);
  // A later call under the same id owns the entry once this one has gone.
  if (it != entries_.end() && !it->second.cancelled_at && it->second.cancel == cancel) entries_.erase(it);
}

void AiRequestRegistry::purge_stale(TimePoint now) {
  std::lock_guard lock(mu_);
  purge_locked(now);
}

// The caller holds `mu_`. The mutex is not recursive, so `begin` and `cancel` call this and not
// purge_stale, which would lock again.
void AiRequestRegistry::purge_locked(TimePoint now) {
  std::vector<std::pair<TimePoint, std::string>> remembered;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto& cancelled_at = it->second.cancelled_at;
    if (!cancelled_at) {
      ++it;
      continue;
    }
    // The cast drops fractions: 299.9 seconds counts as 299 and stays.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *cancelled_at);
    if (age >= kCancelledRetention) {
      it = entries_.erase(it);
      continue;
    }
    remembered.emplace_back(*cancelled_at, it->first);
    ++it;
  }
  if (remembered.size() <= kMaxCancelledEntries) return;
  std::sort(remembered.begin(), remembered.end());
  // With 258 remembered, the two oldest go; equal times are ordered by id.
  const std::size_t excess = remembered.size() - kMaxCancelledEntries;
  for (std::size_t i = 0; i < excess; ++i) entries_.erase(remembered[i].second);
}

Result<std::optional<AiRequestGuard>> AiRequestRegistry::begin(const std::optional<std::string>& request_id,
                                                               tessel::Clock& clock) {
  if (!request_id) return std::optional<AiRequestGuard>{};
  TRY(validate_request_id(*request_id));
  std::lock_guard lock(mu_);
  // Done before the lookup, so an expired cancel cannot refuse a new call.
  purge_locked(clock.now());
  auto it = entries_.find(*request_id);
  if (it != entries_.end()) {
    if (!it->second.cancelled_at) return fail(AppError::invalid_input("同一个 request_id 的调用已在进行"));
    entries_.erase(it);
    return fail(AppError::cancelled());
  }
  CancelToken flag = std::make_shared<std::atomic<bool>>(false);
  entries_.emplace(*request_id, Entry{flag, std::nullopt});
  return std::optional<AiRequestGuard>(AiRequestGuard(*this, *request_id, std::move(flag)));
}

Result<void> AiRequestRegistry::cancel(std::string_view request_id, tessel::Clock& clock) {
  TRY(validate_request_id(request_id));
  std::lock_guard lock(mu_);
  const auto now = clock.now();
  auto it = entries_.find(request_id);
  if (it != entries_.end() && !it->second.cancelled_at) {
    // The entry stays until its guard goes, so a new call under the id is refused as running until
    // then.
    it->second.cancel->store(true);
  } else if (it != entries_.end()) {
    // A repeated cancel restarts the retention time.
    it->second = Entry{nullptr, now};
  } else {
    entries_.emplace(std::string(request_id), Entry{nullptr, now});
  }
  purge_locked(now);
  return {};
}

std::size_t AiRequestRegistry::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

bool AiRequestRegistry::contains(std::string_view request_id) const {
  std::lock_guard lock(mu_);
  return entries_.find(request_id) != entries_.end();
}

}  // namespace scrivane::writing
