/*
 * Admits one job per variant at a time, lets one job render at a time and keeps the notices of
 * finished tasks. A job takes a ticket from admit, then waits in wait_render_turn; the destructors
 * of the two returned objects give the places back. Jobs, turns and notices each have their own
 * mutex, and no method here holds two of them together. Tickets and turns keep a plain pointer to
 * the queue, so it must outlive them.
 */
#include "services/film/variants/variant_queue.h"

#include <chrono>

#include <fmt/format.h>

namespace scrivane::film {

std::shared_ptr<VariantJob> VariantQueue::find_job(std::int64_t variant_id) const {
  std::lock_guard lock(jobs_mu_);
  auto it = jobs_.find(variant_id);
  return it == jobs_.end() ? nullptr : it->second;
}

std::string VariantQueue::state(std::int64_t variant_id) const {
  auto job = find_job(variant_id);
  if (!job) return "idle";
  return job->running.load() ? "running" : "queued";
}

bool VariantQueue::cancel(std::int64_t variant_id) {
  auto job = find_job(variant_id);
  if (!job) return false;
  // Only raises the flag; the entry stays, and admit keeps refusing, until the job's ticket is
  // destroyed.
  job->cancel->store(true);
  return true;
}

VariantTicket::VariantTicket(VariantTicket&& other) noexcept
    : queue_(other.queue_), variant_id_(other.variant_id_), job_(std::move(other.job_)) {}

VariantTicket::~VariantTicket() {
  if (job_) queue_->leave(variant_id_, job_);
}

void VariantQueue::leave(std::int64_t variant_id, const std::shared_ptr<VariantJob>& job) {
  std::lock_guard lock(jobs_mu_);
  auto it = jobs_.find(variant_id);
  // Comparing the pointer makes sure a ticket removes only its own job.
  if (it != jobs_.end() && it->second == job) jobs_.erase(it);
}

Result<VariantTicket> VariantQueue::admit(std::int64_t variant_id, std::string_view variant_name) {
  std::lock_guard lock(jobs_mu_);
  if (jobs_.contains(variant_id))
    return fail(AppError::invalid_input(
        fmt::format("变体「{}」正在渲染或排队中，请等它结束或先取消", variant_name)));
  auto job = std::make_shared<VariantJob>();
  jobs_.emplace(variant_id, job);
  return VariantTicket(*this, variant_id, std::move(job));
}

void VariantQueue::skip_abandoned() {
  for (bool moved = true; moved;) {
    moved = false;
    for (auto it = abandoned_.begin(); it != abandoned_.end(); ++it) {
      // Each hit restarts the scan, as the next number may sit earlier: serving 4 with [5, 4] ends
      // at 6.
      if (*it == serving_) {
        abandoned_.erase(it);
        ++serving_;
        moved = true;
        break;
      }
    }
  }
}

VariantRenderTurn::~VariantRenderTurn() {
  if (queue_) queue_->end_turn();
}

void VariantQueue::end_turn() {
  {
    std::lock_guard lock(turn_mu_);
    held_ = false;
    ++serving_;
    skip_abandoned();
  }
  turn_cv_.notify_all();
}

Result<VariantRenderTurn> VariantQueue::wait_render_turn(const VariantTicket& ticket) {
  std::unique_lock lock(turn_mu_);
  const std::uint64_t mine = next_ticket_++;
  while (held_ || serving_ != mine) {
    if (ticket.cancel_requested()) {
      // Without this entry serving_ would stop at this number and block every later waiter.
      abandoned_.push_back(mine);
      skip_abandoned();
      lock.unlock();
      turn_cv_.notify_all();
      return fail(AppError::cancelled());
    }
    turn_cv_.wait_for(lock, std::chrono::milliseconds(50));
  }
  held_ = true;
  return VariantRenderTurn(*this);
}

void VariantQueue::store_notice(std::int64_t task_id, std::string notice) {
  std::lock_guard lock(notices_mu_);
  if (notices_.size() >= kVariantNoticeLimit && !notices_.contains(task_id)) notices_.erase(notices_.begin());
  notices_[task_id] = std::move(notice);
}

std::optional<std::string> VariantQueue::notice(std::int64_t task_id) const {
  std::lock_guard lock(notices_mu_);
  auto it = notices_.find(task_id);
  if (it == notices_.end()) return std::nullopt;
  return it->second;
}

}  // namespace scrivane::film
