/*
 * Runs a batch of numbered jobs on several threads that all execute the same loop: claim the next
 * index under the mutex, run the job unlocked, then record the outcome. The caller and each helper
 * hold the counters through a shared_ptr, so they last until the final thread is done.
 */
#include "shared/work_share.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace scrivane {
namespace {

// Shared with the helpers, which may start after the caller has returned:
// those find `closed` and leave without touching the job.
struct Shared {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t next = 0, count = 0, running = 0;
  bool closed = false;
  const std::function<bool(std::size_t)>* job = nullptr;
};

void work(Shared& s) {
  std::unique_lock lock(s.mutex);
  while (!s.closed && s.next < s.count) {
    const std::size_t i = s.next++;
    ++s.running;
    lock.unlock();
    // Stays false when the job throws, so a throw ends the claims like an answer of false.
    bool go_on = false;
    try {
      go_on = (*s.job)(i);
    } catch (...) {
    }
    lock.lock();
    --s.running;
    if (!go_on) s.closed = true;
  }
  s.closed = true;
  if (s.running == 0) s.idle.notify_all();
}

}  // namespace

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void share_work(std::size_t count, std::size_t width, const SpawnWork& spawn,
                const std::function<bool(std::size_t)>& job) {
  auto shared = std::make_shared<Shared>();
  shared->count = count;
  shared->job = &job;
  // The caller is one of the workers: count 3 with width 8 asks for two helpers.
  const std::size_t helpers = spawn && count > 1 ? std::min(count, std::max<std::size_t>(width, 1)) - 1 : 0;
  for (std::size_t h = 0; h < helpers; ++h) {
    try {
      spawn([shared] { work(*shared); });
    } catch (...) {
      break;  // the caller does the rest
    }
  }
  work(*shared);
  std::unique_lock lock(shared->mutex);
  // The job belongs to the caller, so no helper may still be inside it on return.
  shared->idle.wait(lock, [&] { return shared->running == 0; });
}

}  // namespace scrivane
