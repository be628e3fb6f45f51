/*
 * Keeps three independent process-wide stores, each a function-local static with its own mutex:
 * the admitted jobs, the render lock and the notices. A job is first admitted, which yields a
 * ticket, and then waits with that ticket for the render turn; the destructors of ticket and turn
 * undo both steps. Cancelling only sets a flag on the shared job, which the waiting loop polls.
 */
#include "services/film/variant_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <fmt/format.h>

namespace scrivane::film {
namespace {

struct Queue {
  std::mutex mu;
  std::map<std::int64_t, std::shared_ptr<VariantJob>> jobs;
};
Queue& queue() {
  static Queue q;
  return q;
}

// Hands out a shared pointer, so the job's flags stay valid for the caller even if its ticket is
// destroyed once the lock is released.
std::shared_ptr<VariantJob> find_job(std::int64_t variant_id) {
  auto& q = queue();
  std::lock_guard lock(q.mu);
  auto it = q.jobs.find(variant_id);
  return it == q.jobs.end() ? nullptr : it->second;
}

// A ticket lock: turns are handed out in the order they were asked for, so
// waiters are served first come, first served (a plain mutex promises no order).
struct RenderLock {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t next_ticket = 0;
  // The ticket whose turn it is. It stays at the holder's number while held is true and moves on
  // at release.
  std::uint64_t serving = 0;
  std::deque<std::uint64_t> abandoned;  // tickets whose waiter gave up
  bool held = false;

  // Skips the turns of waiters that left; the caller holds mu.
  void skip_abandoned() {
    // Rescans after each hit because waiters may leave in any order: with serving 4 and abandoned
    // {6, 4, 5}, three passes bring serving to 7.
    for (bool moved = true; moved;) {
      moved = false;
      for (auto it = abandoned.begin(); it != abandoned.end(); ++it) {
        if (*it == serving) {
          abandoned.erase(it);
          ++serving;
          moved = true;
          break;
        }
      }
    }
  }
};
RenderLock& render_lock() {
  static RenderLock l;
  return l;
}

struct NoticeStore {
  std::mutex mu;
  std::map<std::int64_t, std::string> notices;
};
NoticeStore& notice_store() {
  static NoticeStore s;
  return s;
}

}  // namespace

std::string variant_queue_state(std::int64_t variant_id) {
  auto job = find_job(variant_id);
  if (!job) return "idle";
  return job->running.load() ? "running" : "queued";
}

bool cancel_variant_film(std::int64_t variant_id) {
  auto job = find_job(variant_id);
  if (!job) return false;
  job->cancel_requested.store(true);
  return true;
}

// Moving empties other.job_, so the moved-from ticket's destructor leaves the queue entry alone.
VariantTicket::VariantTicket(VariantTicket&& other) noexcept
    : variant_id_(other.variant_id_), job_(std::move(other.job_)) {}

VariantTicket::~VariantTicket() {
  if (!job_) return;
  auto& q = queue();
  std::lock_guard lock(q.mu);
  auto it = q.jobs.find(variant_id_);
  if (it != q.jobs.end() && it->second == job_) q.jobs.erase(it);
}

Result<VariantTicket> admit_variant_job(std::int64_t variant_id, std::string_view variant_name) {
  auto& q = queue();
  std::lock_guard lock(q.mu);
  // Check and insertion share one lock, so two simultaneous requests for a variant cannot both be
  // admitted.
  if (q.jobs.contains(variant_id))
    return fail(AppError::invalid_input(
        fmt::format("变体「{}」正在渲染或排队中，请等它结束或先取消", variant_name)));
  auto job = std::make_shared<VariantJob>();
  q.jobs.emplace(variant_id, job);
  return VariantTicket(variant_id, std::move(job));
}

VariantRenderTurn::~VariantRenderTurn() {
  if (!held_) return;
  auto& l = render_lock();
  {
    std::lock_guard lock(l.mu);
    l.held = false;
    ++l.serving;
    l.skip_abandoned();
  }
  // Wakes everyone, since only the waiter whose ticket equals serving can go on and notify_one
  // might pick another.
  l.cv.notify_all();
}

Result<VariantRenderTurn> wait_render_turn(const VariantTicket& ticket) {
  auto& l = render_lock();
  std::unique_lock lock(l.mu);
  const std::uint64_t mine = l.next_ticket++;
  while (l.held || l.serving != mine) {
    if (ticket.cancel_requested()) {
      l.abandoned.push_back(mine);
      // The leaving waiter may be the one now being served; without this step serving would stay
      // on its ticket and block all later ones.
      l.skip_abandoned();
      lock.unlock();
      l.cv.notify_all();
      return fail(AppError::cancelled());
    }
    // The wait is timed because cancel_variant_film sets its flag without notifying cv.
    l.cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  l.held = true;
  VariantRenderTurn turn;
  turn.held_ = true;
  return turn;
}

void store_variant_notice(std::int64_t task_id, std::string notice) {
  auto& s = notice_store();
  std::lock_guard lock(s.mu);
  // The map is ordered, so begin() is the smallest id. Replacing the notice of a stored task
  // evicts nothing.
  if (s.notices.size() >= kVariantNoticeLimit && !s.notices.contains(task_id)) s.notices.erase(s.notices.begin());
  s.notices[task_id] = std::move(notice);
}

std::optional<std::string> variant_notice(std::int64_t task_id) {
  auto& s = notice_store();
  std::lock_guard lock(s.mu);
  auto it = s.notices.find(task_id);
  if (it == s.notices.end()) return std::nullopt;
  return it->second;
}

}  // namespace scrivane::film
