// Writes of concurrent callers sharing commits, and the read-only
// connections beside the shared one.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "database/group_commit.h"
#include "database/read_pool.h"
#include "support/temp_dir.h"

namespace scrivane::db {
namespace {

// Members are destroyed in reverse order, so the connection closes before the counter its hook
// points to goes away, and before the directory that holds its file.
class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_.file("t.db"));
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("PRAGMA journal_mode = WAL"));
    ASSERT_TRUE(c->exec_batch("CREATE TABLE t (n INTEGER NOT NULL UNIQUE)"));
    // Counts commits on the shared connection. The comma expression returns 0, which lets the
    // commit go on; any other value would turn it into a rollback. Set after the table is created,
    // so the setup is not counted.
    sqlite3_commit_hook(c->raw(), [](void* commits) { return ++*static_cast<std::atomic<int>*>(commits), 0; }, &commits_);
    shared_.emplace(std::move(*c));
  }
  // Fails whatever the table holds: without a 7 the first insert succeeds and the second breaks
  // UNIQUE, and with one the first fails already.
  static Result<void> fail_with_unique(Connection& c) {
    TRY(c.execute("INSERT INTO t (n) VALUES (?1)", 7));
    TRY(c.execute("INSERT INTO t (n) VALUES (?1)", 7));
    return {};
  }
  static GroupCommit::Write insert(int n) {
    return [n](Connection& c) -> Result<void> {
      TRY(c.execute("INSERT INTO t (n) VALUES (?1)", n));
      return {};
    };
  }
  // Seen from another connection: only what was committed.
  std::int64_t committed_rows(int n) {
    // A new connection per call lets writer threads call this at the same time, each with its own
    // view of the file.
    auto other = *Connection::open(dir_.file("t.db"));
    return (*other.query_opt<std::int64_t>("SELECT count(*) FROM t WHERE n = ?1",
                                           [](Statement& s) { return s.read_i64(0); }, n))
        .value();
  }

  test::TempDir dir_;
  std::atomic<int> commits_{0};
  std::optional<SharedDb> shared_;
};

TEST_F(GroupCommitTest, EachCallerReturnsAfterItsWriteIsCommittedAndWritesQueuedMeanwhileShareOneCommit) {
  GroupCommit group(*shared_);
  // The first write holds its commit open until seven others have queued.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> inside{false};
  // Polls with a limit, so a condition that never comes true fails the test instead of hanging it.
  // The last `done()` decides the result, even past the deadline.
  auto wait_for = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
  };
  std::thread first([&] {
    auto r = group.run([&](Connection& c) -> Result<void> {
      // Set before the wait, so the main thread starts the other writers only once this write is
      // running and cannot share its commit with them.
      inside = true;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
      TRY(c.execute("INSERT INTO t (n) VALUES (0)"));
      return {};
    });
    EXPECT_TRUE(r);
    EXPECT_EQ(committed_rows(0), 1);
  });
  // EXPECT rather than ASSERT: returning early would destroy threads that are still joinable,
  // which ends the process. Going on reaches the release and the joins.
  EXPECT_TRUE(wait_for([&] { return inside.load(); }));
  std::vector<std::thread> others;
  for (int n = 1; n <= 7; ++n)
    others.emplace_back([&, n] {
      EXPECT_TRUE(group.run(insert(n)));
      EXPECT_EQ(committed_rows(n), 1);
    });
  // The write being run is not counted as queued: eight callers are active, but seven are waiting.
  EXPECT_TRUE(wait_for([&] { return group.queued() == 7; }));
  EXPECT_EQ(commits_.load(), 0);
  {
    // Changed under the mutex, so the waiting write cannot test the flag, miss the notification
    // and then sleep on.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  first.join();
  for (auto& t : others) t.join();
  EXPECT_EQ(committed_rows(-1), 0);
  auto all = *Connection::open(dir_.file("t.db"));
  EXPECT_EQ(*all.query_opt<std::int64_t>("SELECT count(*) FROM t", [](Statement& s) { return s.read_i64(0); }),
            8);
  // The first write's commit, then one for the seven queued behind it.
  EXPECT_EQ(commits_.load(), 2);
}

TEST_F(GroupCommitTest, AFailedWriteIsItsOwnWhileTheOthersOfItsCommitLast) {
  GroupCommit group(*shared_);
  // Row 1 is committed here, so each later `insert(1)` in this test breaks UNIQUE.
  ASSERT_TRUE(group.run(insert(1)));
  EXPECT_FALSE(group.run(insert(1)));  // UNIQUE
  ASSERT_TRUE(group.run(insert(2)));
  EXPECT_EQ(committed_rows(1), 1);
  EXPECT_EQ(committed_rows(2), 1);

  // Many writers at once, a failing one among each thread's writes.
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Each thread has its own range, from 1000 to 1049 for the first up to 1700 to 1749 for
        // the last, so these inserts never collide.
        const int n = 1000 + t * 100 + i;
        if (!group.run(insert(n))) ++failed;
        if (i % 10 == 0 && !group.run(insert(1))) ++failed;
      }
    });
  for (auto& t : threads) t.join();
  // The failing insert runs at i = 0, 10, 20, 30 and 40, five times in each of the eight threads.
  // One lost good write would push the count past 40 and leave fewer than 400 rows below.
  EXPECT_EQ(failed.load(), 8 * 5);
  auto all = *Connection::open(dir_.file("t.db"));
  EXPECT_EQ(*all.query_opt<std::int64_t>("SELECT count(*) FROM t WHERE n >= 1000",
                                         [](Statement& s) { return s.read_i64(0); }),
            400);
}

// A commit that needs to outlive the process only skips the disk sync, and
// leaves the shared connection at its own level for everyone else's commits,
// whether its writes held or not.
TEST_F(GroupCommitTest, AProcessDurableCommitSkipsTheSyncAndRestoresTheConnectionsLevel) {
  auto level = [](Connection& c) {
    return c.query_opt<std::int64_t>("PRAGMA synchronous", [](Statement& s) { return s.read_i64(0); })->value();
  };
  // `seen` is captured by reference, so the caller's variable must outlive the write. `fail` is
  // copied because the parameter is gone once this returns.
  auto level_inside = [&](std::int64_t& seen, bool fail) -> GroupCommit::Write {
    return [&, fail](Connection& c) -> Result<void> {
      seen = level(c);
      if (fail) return fail_with_unique(c);
      TRY(c.execute("INSERT INTO t (n) VALUES (?1)", 7));
      return {};
    };
  };
  for (const auto sync : {GroupCommit::Sync::Full, GroupCommit::Sync::Process}) {
    // The round before left a 7 behind, which would make this round's first insert fail.
    ASSERT_TRUE((*shared_->lock())->exec("DELETE FROM t"));
    GroupCommit group(*shared_, sync);
    const std::int64_t before = level(**shared_->lock());
    ASSERT_EQ(before, 2);  // FULL, the program's level
    std::int64_t seen = -1;
    ASSERT_TRUE(group.run(level_inside(seen, false)));
    // 1 is NORMAL, at which a commit in WAL mode does not sync the log; 2 is FULL.
    EXPECT_EQ(seen, sync == GroupCommit::Sync::Process ? 1 : 2);
    EXPECT_EQ(committed_rows(7), 1);
    EXPECT_EQ(level(**shared_->lock()), before);
    EXPECT_FALSE(group.run(level_inside(seen, true)));
    EXPECT_EQ(level(**shared_->lock()), before);
  }
}

TEST_F(GroupCommitTest, ReadersSeeTheLastCommitWithoutTheSharedLockAndCannotWrite) {
  ReadPool pool(*shared_, 2);
  ASSERT_TRUE((**shared_->lock()).exec("INSERT INTO t (n) VALUES (1)"));
  {
    // Held to the end of the block with an uncommitted row 2, so the leased connection has to work
    // without this lock and count only row 1.
    auto held = shared_->lock();  // a writer of the shared connection at work
    ASSERT_TRUE(held);
    ASSERT_TRUE((**held).exec("BEGIN"));
    ASSERT_TRUE((**held).exec("INSERT INTO t (n) VALUES (2)"));
    auto lease = pool.lease();
    EXPECT_NE(&lease.db(), &*shared_);
    auto conn = lease.db().lock();
    ASSERT_TRUE(conn);
    EXPECT_EQ(*(*conn)->query_opt<std::int64_t>("SELECT count(*) FROM t", [](Statement& s) { return s.read_i64(0); }),
              1);
    EXPECT_FALSE((*conn)->exec("INSERT INTO t (n) VALUES (3)"));
    ASSERT_TRUE((**held).exec("COMMIT"));
  }
  // A lease given back is lent again; beyond the pool's two, the shared
  // connection is lent.
  SharedDb* first = nullptr;
  {
    auto lease = pool.lease();
    // Kept only to compare addresses. `conn` is declared after the lease, so its lock is released
    // before the connection goes back to the pool.
    first = &lease.db();
    auto conn = lease.db().lock();
    EXPECT_EQ(*(*conn)->query_opt<std::int64_t>("SELECT count(*) FROM t", [](Statement& s) { return s.read_i64(0); }),
              2);
  }
  auto a = pool.lease();
  EXPECT_EQ(&a.db(), first);
  auto b = pool.lease();
  EXPECT_NE(&b.db(), first);
  EXPECT_NE(&b.db(), &*shared_);
  // `a` and `b` still hold both pooled connections, so this third lease falls back to the shared
  // one.
  EXPECT_EQ(&pool.lease().db(), &*shared_);
}

// Another connection to `:memory:` would open an empty database of its own, so there is nothing
// for a pool to read beside the shared connection.
TEST(ReadPool, AnInMemoryDatabaseLendsTheSharedConnection) {
  SharedDb shared(*Connection::open(":memory:"));
  ReadPool pool(shared, 2);
  auto lease = pool.lease();
  EXPECT_EQ(&lease.db(), &shared);
}

}  // namespace
}  // namespace scrivane::db
