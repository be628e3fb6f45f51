// The process-wide queue of variant films: one entry per admitted job (at
// most one per variant) with its cancel and running flags, a lock that lets
// one variant film render at a time in the order the jobs asked for it, and
// the notices of finished variant films. All of it lives in memory only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shared/error.h"

namespace scrivane::film {

struct VariantJob {
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> running{false};
};

// "idle", "queued" or "running".
std::string variant_queue_state(std::int64_t variant_id);
// Whether a waiting or running job of the variant was told to stop.
bool cancel_variant_film(std::int64_t variant_id);

// A job's entry in the queue; the entry goes when the ticket does, however
// the job ends.
class VariantTicket {
 public:
  VariantTicket(std::int64_t variant_id, std::shared_ptr<VariantJob> job)
      : variant_id_(variant_id), job_(std::move(job)) {}
  VariantTicket(VariantTicket&& other) noexcept;
  VariantTicket& operator=(VariantTicket&&) = delete;
  ~VariantTicket();

  VariantJob& job() const { return *job_; }
  bool cancel_requested() const { return job_->cancel_requested.load(); }

 private:
  std::int64_t variant_id_;
  std::shared_ptr<VariantJob> job_;
};

// InvalidInput "变体「{name}」正在渲染或排队中，请等它结束或先取消" when the
// variant has a job already.
Result<VariantTicket> admit_variant_job(std::int64_t variant_id, std::string_view variant_name);

// Holding the render lock: released when this goes.
class VariantRenderTurn {
 public:
  VariantRenderTurn() = default;
  VariantRenderTurn(VariantRenderTurn&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  VariantRenderTurn& operator=(VariantRenderTurn&&) = delete;
  ~VariantRenderTurn();

 private:
  friend Result<VariantRenderTurn> wait_render_turn(const VariantTicket& ticket);
  bool held_ = false;
};

// Waits, first come first served, for the one render turn; the job's cancel
// flag is looked at every 50 ms and ends the wait with Cancelled.
Result<VariantRenderTurn> wait_render_turn(const VariantTicket& ticket);

inline constexpr std::size_t kVariantNoticeLimit = 512;
// Keeps the notice of a finished task; at the limit the smallest task id goes.
void store_variant_notice(std::int64_t task_id, std::string notice);
std::optional<std::string> variant_notice(std::int64_t task_id);

}  // namespace scrivane::film
