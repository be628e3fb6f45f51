#include "database/checkpointer.h"

#include <sqlite3.h>

#include <chrono>
#include <string>

namespace scrivane::db {
namespace {

// The last pass waits for the readers still in the log, which mostly read
// for microseconds: in short steps, and for a millisecond or so at most,
// since a commit waits; a log a reader holds on to starts over a pass later.
int brief_wait(void*, int tries) {
  if (tries >= 25) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(20));
  return 1;
}

}  // namespace

Checkpointer::Checkpointer(SharedDb& db) : db_(db) {
  std::string path;
  {
    auto conn = db_.lock();
    if (!conn) return;
    const char* file = sqlite3_db_filename((**conn).raw(), "main");
    auto mode = (**conn).query_opt<std::string>("PRAGMA journal_mode", [](Statement& s) { return s.read_text(0); });
    auto size = (**conn).query_opt<std::int64_t>("PRAGMA wal_autocheckpoint", [](Statement& s) { return s.read_i64(0); });
    if (!file || !*file || !mode || !*mode || **mode != "wal" || !size || !*size || **size <= 0) return;
    path = file;
    size_ = static_cast<int>(**size);
  }
  auto own = Connection::open(path, {.create = false});
  // Reading once opens the log, which a checkpoint needs.
  if (!own || !own->exec("PRAGMA journal_mode")) return;
  own_ = std::move(*own);
  sqlite3_busy_handler(own_.raw(), &brief_wait, nullptr);
  auto conn = db_.lock();
  if (!conn) return;
  // Replaces SQLite's own hook, the one that checkpoints inside the commit.
  sqlite3_wal_hook((**conn).raw(), &Checkpointer::on_commit, this);
  thread_ = std::thread([this] { loop(); });
}

Checkpointer::~Checkpointer() {
  if (!thread_.joinable()) return;
  // The hook runs under the connection's lock: once it is replaced, none
  // runs any more. A poisoned connection commits no more, so its hook is
  // never called again.
  if (auto conn = db_.lock()) sqlite3_wal_autocheckpoint((**conn).raw(), size_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  pass(SQLITE_CHECKPOINT_PASSIVE);
}

int Checkpointer::on_commit(void* self, sqlite3*, const char*, int pages) {
  auto* me = static_cast<Checkpointer*>(self);
  if (me->finish_) {
    // The thread's pass is over and it waits: the connection is free.
    me->finish_ = false;
    me->pass(SQLITE_CHECKPOINT_RESTART);
    me->signalled_ = false;
    return SQLITE_OK;
  }
  if (pages >= me->size_ && !me->signalled_.exchange(true)) {
    {
      std::lock_guard lock(me->mu_);
      me->wanted_ = true;
    }
    me->wake_.notify_one();
  }
  return SQLITE_OK;
}

bool Checkpointer::pass(int mode) {
  int log = 0, copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(own_.raw(), "main", mode, &log, &copied);
  ++passes_;
  const bool whole = rc == SQLITE_OK && log >= 0 && copied == log;
  if (whole) ++caught_up_;
  return whole;
}

void Checkpointer::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return wanted_ || stopping_; });
    if (stopping_) return;
    wanted_ = false;
    lock.unlock();
    pass(SQLITE_CHECKPOINT_PASSIVE);
    lock.lock();
    // Commits went on during the pass, and the log starts over only at a
    // write that finds it copied whole with no reader in it. The next
    // commit copies what they added, no write adding more meanwhile, and
    // waits (briefly) for the readers still in the log, so that the write
    // after it starts the log over.
    finish_ = true;
  }
}

}  // namespace scrivane::db
