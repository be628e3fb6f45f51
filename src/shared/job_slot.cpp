/*
 * A claim stores a fresh flag in running_ and shares it with the lease, whose destructor empties
 * the slot; mu_ guards every access to running_.
 */
#include "shared/job_slot.h"

#include <atomic>
#include <memory>
#include <utility>

namespace scrivane {

JobSlot::Lease::Lease(Lease&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), token_(std::move(other.token_)) {}

JobSlot::Lease::~Lease() {
  // The moved-from temporary in claim() dies while mu_ is still held, so it must return before
  // locking.
  if (!slot_) return;
  std::lock_guard lock(slot_->mu_);
  if (slot_->running_ == token_) slot_->running_.reset();
}

std::optional<JobSlot::Lease> JobSlot::claim() {
  std::lock_guard lock(mu_);
  if (running_) return std::nullopt;
  running_ = std::make_shared<std::atomic<bool>>(false);
  return Lease(*this, running_);
}

void JobSlot::cancel() {
  std::lock_guard lock(mu_);
  if (running_) running_->store(true);
}

bool JobSlot::busy() const {
  std::lock_guard lock(mu_);
  return running_ != nullptr;
}

}  // namespace scrivane
