// The queue of variant films, one per process (it lives in AppState): one
// entry per admitted job (at most one per variant) with its cancel token and
// running flag, a lock that lets one variant film render at a time in the
// order the jobs asked for it, and the notices of finished variant films.
// All of it lives in memory only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "services/film/variants/variant_fingerprint.h"
#include "shared/cancel.h"
#include "shared/error.h"

namespace scrivane::film {

struct VariantJob {
  CancelToken cancel = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> running{false};
};

class VariantQueue;

// A job's entry in the queue; the entry goes when the ticket does, however
// the job ends.
class VariantTicket {
 public:
  VariantTicket(VariantTicket&& other) noexcept;
  VariantTicket& operator=(VariantTicket&&) = delete;
  ~VariantTicket();

  VariantJob& job() const { return *job_; }
  bool cancel_requested() const { return is_cancelled(job_->cancel); }

 private:
  friend class VariantQueue;
  VariantTicket(VariantQueue& queue, std::int64_t variant_id, std::shared_ptr<VariantJob> job)
      : queue_(&queue), variant_id_(variant_id), job_(std::move(job)) {}

  VariantQueue* queue_;
  std::int64_t variant_id_;
  std::shared_ptr<VariantJob> job_;
};

// Holding the render lock: released when this goes.
class VariantRenderTurn {
 public:
  VariantRenderTurn(VariantRenderTurn&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
  VariantRenderTurn& operator=(VariantRenderTurn&&) = delete;
  ~VariantRenderTurn();

 private:
  friend class VariantQueue;
  explicit VariantRenderTurn(VariantQueue& queue) : queue_(&queue) {}
  VariantQueue* queue_;
};

inline constexpr std::size_t kVariantNoticeLimit = 512;

class VariantQueue {
 public:
  VariantQueue() = default;
  VariantQueue(const VariantQueue&) = delete;
  VariantQueue& operator=(const VariantQueue&) = delete;

  // "idle", "queued" or "running".
  std::string state(std::int64_t variant_id) const;
  // Whether a waiting or running job of the variant was told to stop.
  bool cancel(std::int64_t variant_id);

  // InvalidInput "变体「{name}」正在渲染或排队中，请等它结束或先取消" when the
  // variant has a job already.
  Result<VariantTicket> admit(std::int64_t variant_id, std::string_view variant_name);

  // Waits, first come first served, for the one render turn; the job's cancel
  // token is looked at every 50 ms and ends the wait with Cancelled.
  Result<VariantRenderTurn> wait_render_turn(const VariantTicket& ticket);

  // Keeps the notice of a finished task; at the limit the smallest task id goes.
  void store_notice(std::int64_t task_id, std::string notice);
  std::optional<std::string> notice(std::int64_t task_id) const;

  // The media digests of the variants' fingerprints, shared by every look.
  const DigestCache& digests() const { return digests_; }

 private:
  friend class VariantTicket;
  friend class VariantRenderTurn;

  std::shared_ptr<VariantJob> find_job(std::int64_t variant_id) const;
  void leave(std::int64_t variant_id, const std::shared_ptr<VariantJob>& job);
  void end_turn();
  // Skips the turns of waiters that left; the caller holds turn_mu_.
  void skip_abandoned();

  mutable std::mutex jobs_mu_;
  std::map<std::int64_t, std::shared_ptr<VariantJob>> jobs_;

  // A ticket lock: turns are handed out in the order they were asked for, so
  // waiters are served first come, first served (a plain mutex promises no order).
  std::mutex turn_mu_;
  std::condition_variable turn_cv_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::deque<std::uint64_t> abandoned_;  // tickets whose waiter gave up
  bool held_ = false;

  mutable std::mutex notices_mu_;
  std::map<std::int64_t, std::string> notices_;

  DigestCache digests_;
};

}  // namespace scrivane::film
