// Small writes of concurrent callers committed together. Each caller must
// not go on before its write is committed; a caller that finds no commit
// under way becomes the writer of every write queued until then, in one
// transaction, while the callers arriving meanwhile queue theirs for the
// next one. No thread of its own: the writer is always one of the callers
// waiting.
//
// How durable a commit is, is the owner's choice: `Sync::Full` waits for the
// disk as every other write of the program does; `Sync::Process` commits
// into the write-ahead log without waiting for the disk, so that the write
// outlives the process (a crash, a kill) but may be lost with the machine
// (power, kernel) until the next full commit or checkpoint syncs the log.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "database/db.h"
#include "shared/error.h"

namespace scrivane::db {

class GroupCommit {
 public:
  // A write that runs inside the shared transaction; its failure is its own
  // (the others still commit) unless it ends the transaction.
  using Write = std::function<Result<void>(Connection&)>;

  enum class Sync { Full, Process };

  explicit GroupCommit(SharedDb& db, Sync sync = Sync::Full) : db_(db), sync_(sync) {}
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Returns once `write` has been committed, or with the failure of the
  // write, of the lock or of the commit that carried it.
  Result<void> run(Write write);

  // Writes waiting for the next commit (not those of one under way).
  std::size_t queued();

 private:
  struct Pending {
    Write write;
    Result<void>* result;
  };
  void commit(std::vector<Pending>& batch);

  SharedDb& db_;
  const Sync sync_;
  std::mutex mu_;
  std::condition_variable done_;
  std::vector<Pending> queued_;
  std::uint64_t tickets_ = 0;    // writes ever queued
  std::uint64_t committed_ = 0;  // writes up to this ticket are answered
  bool writing_ = false;
};

}  // namespace scrivane::db
