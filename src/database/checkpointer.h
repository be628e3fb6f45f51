// Checkpoints of the shared connection's write-ahead log, on a thread and a
// connection of their own. SQLite's automatic checkpoint runs inside the
// commit that takes the log past its size, disk syncs and all, and every
// caller waiting on that commit (a group commit's whole batch) waits for it
// too; here such a commit only wakes the thread.
//
// The thread copies the log into the database with a passive checkpoint,
// which holds back neither writers nor readers. But the log only starts
// over at a write that finds it copied whole with no reader in it, which
// steady writes and reads seldom leave: so the first commit after the
// thread's pass copies what was written meanwhile, and waits a little for
// the readers still in the log. That commit pays a short pass once per
// log's worth of writes, the bulk of the copy and of its disk syncs being
// done by then, and the log stays near its size.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "database/db.h"

namespace scrivane::db {

class Checkpointer {
 public:
  // Takes the checkpoints of `db` over when it is a file in WAL mode with
  // automatic checkpoints on; otherwise leaves it as it is.
  explicit Checkpointer(SharedDb& db);
  // Gives the checkpoints back to SQLite and checkpoints a last time.
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  bool active() const { return thread_.joinable(); }
  // Checkpoints run so far, and those that left the log copied whole.
  std::uint64_t passes() const { return passes_; }
  std::uint64_t caught_up() const { return caught_up_; }

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void loop();
  // A checkpoint on the own connection; true when it copied the whole log.
  bool pass(int mode);

  SharedDb& db_;
  Connection own_;
  int size_ = 0;  // pages of log that call for a checkpoint
  std::mutex mu_;
  std::condition_variable wake_;
  bool wanted_ = false, stopping_ = false;  // under mu_
  std::atomic<bool> signalled_{false};      // a pass is wanted or under way: commits skip the lock
  // The thread's pass is over: the next commit finishes it (on own_, which
  // the thread leaves alone until the next wake).
  std::atomic<bool> finish_{false};
  std::atomic<std::uint64_t> passes_{0}, caught_up_{0};
  std::thread thread_;
};

}  // namespace scrivane::db
