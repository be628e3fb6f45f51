#include "services/writing/requests.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "shared/text.h"

namespace scrivane::writing {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

bool is_running(const AiRequestSlot& slot) { return !slot.cancelled_at.has_value(); }

std::shared_ptr<AiRequestSlot> cancelled_slot(TimePoint at) {
  auto slot = std::make_shared<AiRequestSlot>();
  slot->cancel = nullptr;
  slot->cancelled_at = at;
  return slot;
}

}  // namespace

Result<void> validate_request_id(std::string_view request_id) {
  if (request_id.size() > kMaxRequestIdBytes || text::trim_whitespace(request_id).empty())
    return fail(AppError::invalid_input(
        fmt::format("request_id 须为 1–{} 字符的非空字符串", kMaxRequestIdBytes)));
  return {};
}

AiRequestGuard::AiRequestGuard(AiRequestRegistry& registry, std::string request_id, CancelToken cancel)
    : registry_(&registry), request_id_(std::move(request_id)), cancel_(std::move(cancel)) {}

AiRequestGuard::AiRequestGuard(AiRequestGuard&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      request_id_(std::move(other.request_id_)),
      cancel_(std::move(other.cancel_)) {}

AiRequestGuard::~AiRequestGuard() {
  if (!registry_) return;
  std::lock_guard lock(registry_->mu);
  auto it = registry_->slots.find(request_id_);
  // A later call under the same id owns the entry once this one has gone.
  if (it != registry_->slots.end() && is_running(*it->second) && it->second->cancel == cancel_)
    registry_->slots.erase(it);
}

void purge_stale_ai_requests(decltype(AiRequestRegistry::slots)& slots, TimePoint now) {
  std::vector<std::pair<TimePoint, std::string>> remembered;
  for (auto it = slots.begin(); it != slots.end();) {
    const auto& slot = *it->second;
    if (is_running(slot)) {
      ++it;
      continue;
    }
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *slot.cancelled_at);
    if (age >= kCancelledRetention) {
      it = slots.erase(it);
      continue;
    }
    remembered.emplace_back(*slot.cancelled_at, it->first);
    ++it;
  }
  if (remembered.size() <= kMaxCancelledEntries) return;
  std::sort(remembered.begin(), remembered.end());
  const std::size_t excess = remembered.size() - kMaxCancelledEntries;
  for (std::size_t i = 0; i < excess; ++i) slots.erase(remembered[i].second);
}

Result<std::optional<AiRequestGuard>> begin_ai_request(AiRequestRegistry& registry,
                                                       const std::optional<std::string>& request_id,
                                                       tessel::Clock& clock) {
  if (!request_id) return std::optional<AiRequestGuard>{};
  TRY(validate_request_id(*request_id));
  std::lock_guard lock(registry.mu);
  purge_stale_ai_requests(registry.slots, clock.now());
  auto it = registry.slots.find(*request_id);
  if (it != registry.slots.end()) {
    if (is_running(*it->second)) return fail(AppError::invalid_input("同一个 request_id 的调用已在进行"));
    registry.slots.erase(it);
    return fail(AppError::cancelled());
  }
  auto slot = std::make_shared<AiRequestSlot>();
  CancelToken flag = slot->cancel;
  registry.slots.emplace(*request_id, std::move(slot));
  return std::optional<AiRequestGuard>(std::in_place, registry, *request_id, std::move(flag));
}

Result<void> cancel_ai_request(AiRequestRegistry& registry, std::string_view request_id, tessel::Clock& clock) {
  TRY(validate_request_id(request_id));
  std::lock_guard lock(registry.mu);
  const auto now = clock.now();
  auto it = registry.slots.find(request_id);
  if (it != registry.slots.end() && is_running(*it->second)) {
    it->second->cancel->exchange(true);
  } else if (it != registry.slots.end()) {
    it->second = cancelled_slot(now);
  } else {
    registry.slots.emplace(std::string(request_id), cancelled_slot(now));
  }
  purge_stale_ai_requests(registry.slots, now);
  return {};
}

}  // namespace scrivane::writing
