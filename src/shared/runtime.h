// The async runtime: a pool for asynchronous commands and a separate pool for
// blocking work (ffmpeg runs, thumbnails, packs), so long blocking jobs never
// starve the tasks.
#pragma once

#include <functional>
#include <memory>

namespace scrivane {

class Runtime {
 public:
  Runtime(unsigned task_threads = 0, unsigned blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> work);
  // Waits until every queued task has run; the pools stop taking work.
  void join();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace scrivane
