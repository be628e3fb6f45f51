/*
 * Owns two asio thread pools, one for tasks and one for blocking work, and posts each function to
 * its pool; destruction joins both.
 */
#include "shared/runtime.h"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace scrivane {

struct Runtime::Pools {
  Pools(unsigned tasks, unsigned blocking) : task_pool(tasks), blocking_pool(blocking) {}
  asio::thread_pool task_pool;
  asio::thread_pool blocking_pool;
};

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads) {
  // hardware_concurrency may return 0, which gives 2 threads here.
  if (task_threads == 0) task_threads = std::max(2u, std::thread::hardware_concurrency());
  pools_ = std::make_unique<Pools>(task_threads, std::max(1u, blocking_threads));
}

Runtime::~Runtime() { join(); }

void Runtime::spawn(std::function<void()> task) { asio::post(pools_->task_pool, std::move(task)); }

namespace {
thread_local bool t_blocking_worker = false;
}

void Runtime::spawn_blocking(std::function<void()> work) {
  asio::post(pools_->blocking_pool, [work = std::move(work)] {
    t_blocking_worker = true;
    work();
  });
}

bool Runtime::on_blocking_worker() { return t_blocking_worker; }

void Runtime::join() {
  // Tasks finish first, since one of them may still be waiting in `run_blocking` for the other
  // pool.
  pools_->task_pool.join();
  pools_->blocking_pool.join();
}

}  // namespace scrivane
