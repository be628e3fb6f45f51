#include "shared/allocator.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace scrivane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeReply = 1 << 20;
constexpr std::chrono::seconds kIdle{2};

// Lives for the whole process: the trimming thread may still wait on it
// while statics are destroyed at exit.
struct Trimmer {
  std::mutex mu;
  std::condition_variable cv;
  Clock::time_point last{};
  bool pending = false;
  bool started = false;

  void run() {
    std::unique_lock lock(mu);
    while (true) {
      cv.wait(lock, [&] { return pending; });
      // Wait until no large reply has come for a while.
      while (!cv.wait_until(lock, last + kIdle, [&] { return Clock::now() >= last + kIdle; })) {
      }
      pending = false;
      lock.unlock();
      malloc_trim(0);
      lock.lock();
    }
  }
};

Trimmer& trimmer() {
  static Trimmer* t = new Trimmer;
  return *t;
}

}  // namespace

void tune_allocator() {
  // Each thread would otherwise get an arena of its own, every one holding
  // on to the pages of the last large reply it built.
  mallopt(M_ARENA_MAX, 2);
  // Reply buffers of many megabytes come from the heap rather than from
  // fresh mappings, whose every page faults again on the next reply (the
  // most glibc allows), and freed heap tops stay for the next reply; the idle
  // trim below returns them.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

void note_reply(std::size_t bytes) {
  if (bytes < kLargeReply) return;
  auto& t = trimmer();
  std::lock_guard lock(t.mu);
  t.last = Clock::now();
  t.pending = true;
  if (!t.started) {
    t.started = true;
    std::thread([&t] { t.run(); }).detach();
  }
  t.cv.notify_one();
}

}  // namespace scrivane
