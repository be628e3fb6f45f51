// The async runtime: a pool for asynchronous commands and a separate pool for
// blocking work (ffmpeg runs, thumbnails, packs), so long blocking jobs never
// starve the tasks.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace scrivane {

class Runtime {
 public:
  Runtime(unsigned task_threads = 0, unsigned blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> work);
  // Runs `work` on the blocking pool and waits for its value; when it ends
  // by an exception (or is dropped unrun), the failure's description.
  template <class F>
  std::expected<std::invoke_result_t<F&>, std::string> run_blocking(F work);
  // Whether the calling thread is a worker of a blocking pool.
  static bool on_blocking_worker();
  // Waits until every queued task has run; the pools stop taking work.
  void join();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

template <class F>
std::expected<std::invoke_result_t<F&>, std::string> Runtime::run_blocking(F work) {
  using T = std::invoke_result_t<F&>;
  auto promise = std::make_shared<std::promise<T>>();
  auto done = promise->get_future();
  spawn_blocking([promise, work = std::move(work)]() mutable {
    try {
      promise->set_value(work());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return done.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown failure"));
  }
}

}  // namespace scrivane
