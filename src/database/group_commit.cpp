#include "database/group_commit.h"

#include <sqlite3.h>

#include <exception>

#include <fmt/format.h>

namespace scrivane::db {

Result<void> GroupCommit::run(Write write) {
  Result<void> result;
  std::unique_lock lock(mu_);
  queued_.push_back({std::move(write), &result});
  const std::uint64_t ticket = ++tickets_;
  while (committed_ < ticket) {
    if (writing_) {
      done_.wait(lock);
      continue;
    }
    // This caller writes every write queued so far, its own among them.
    writing_ = true;
    std::vector<Pending> batch = std::move(queued_);
    queued_.clear();
    const std::uint64_t last = tickets_;
    lock.unlock();
    try {
      commit(batch);
    } catch (const std::exception& e) {
      // Every waiter of the batch must still be answered.
      for (auto& p : batch) *p.result = fail(AppError::custom(e.what()));
    }
    lock.lock();
    committed_ = last;
    writing_ = false;
    done_.notify_all();
  }
  return result;
}

std::size_t GroupCommit::queued() {
  std::lock_guard lock(mu_);
  return queued_.size();
}

void GroupCommit::commit(std::vector<Pending>& batch) {
  auto fail_all = [&](const AppError& error) {
    for (auto& p : batch) *p.result = fail(error);
  };
  auto db = db_.lock();
  if (!db) return fail_all(db.error());
  Connection& conn = **db;
  // The level is the connection's: it goes back before anyone else's
  // commit on it. Failing to lower it only makes this commit a full one.
  struct Level {
    Connection* conn = nullptr;
    std::int64_t was = 0;
    ~Level() {
      if (conn) (void)conn->exec(fmt::format("PRAGMA synchronous = {}", was));
    }
  } level;
  if (sync_ == Sync::Process) {
    auto was = conn.query_opt<std::int64_t>("PRAGMA synchronous", [](Statement& s) { return s.read_i64(0); });
    if (was && *was && **was > 1 && conn.exec("PRAGMA synchronous = NORMAL")) {
      level.conn = &conn;
      level.was = **was;
    }
  }
  auto tx = Transaction::begin(conn);
  if (!tx) return fail_all(tx.error());
  for (auto& p : batch) {
    *p.result = p.write(conn);
    // A failure that rolled the whole transaction back (a full disk, an
    // I/O error) took the writes before it along.
    if (!*p.result && sqlite3_get_autocommit(conn.raw())) return fail_all(p.result->error());
  }
  if (auto committed = tx->commit(); !committed) fail_all(committed.error());
}

}  // namespace scrivane::db
