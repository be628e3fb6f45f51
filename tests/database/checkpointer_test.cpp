// Checkpoints of the shared connection's log taken off its commits.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "database/checkpointer.h"
#include "database/read_pool.h"
#include "support/temp_dir.h"

namespace scrivane::db {
namespace {

std::int64_t int_of(Connection& c, const std::string& sql) {
  return (*c.query_opt<std::int64_t>(sql, [](Statement& s) { return s.read_i64(0); })).value();
}

std::uintmax_t size_or_zero(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

TEST(Checkpointer, WritesFarPastTheLogSizeAreCheckpointedOffTheCommitsAndTheLogStaysBounded) {
  test::TempDir dir;
  const std::string path = dir.file("t.db");
  auto c = Connection::open(path);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->exec("PRAGMA journal_mode = WAL"));
  constexpr int kLogPages = 100;
  ASSERT_TRUE(c->exec(fmt::format("PRAGMA wal_autocheckpoint = {}", kLogPages)));
  ASSERT_TRUE(c->exec("CREATE TABLE t (n INTEGER NOT NULL, pad BLOB NOT NULL)"));
  SharedDb shared(std::move(*c));

  constexpr int kCommits = 500, kRowsPerCommit = 5;
  std::uintmax_t largest_log = 0;
  {
    Checkpointer checkpoints(shared);
    ASSERT_TRUE(checkpoints.active());
    // The connection's commits no longer checkpoint themselves.
    EXPECT_EQ(int_of(**shared.lock(), "PRAGMA wal_autocheckpoint"), 0);

    // Readers of the pool read on meanwhile and see every commit in order.
    ReadPool reads(shared, 2);
    std::atomic<bool> writing{true};
    std::atomic<int> read_failures{0}, reads_done{0};
    std::thread reader([&] {
      std::int64_t last = 0;
      while (writing) {
        auto lease = reads.lease();
        auto conn = lease.db().lock();
        auto rows = (*conn)->query_opt<std::int64_t>("SELECT coalesce(max(rowid), 0) FROM t",
                                                     [](Statement& s) { return s.read_i64(0); });
        if (!rows || !*rows || **rows < last) ++read_failures;
        else last = **rows;
        ++reads_done;
      }
    });
    // Each commit writes some twenty pages: the whole run is a hundred
    // times the log's size, which a log never started over would reach.
    for (int i = 0; i < kCommits; ++i) {
      auto conn = shared.lock();
      ASSERT_TRUE(conn);
      ASSERT_TRUE((**conn).exec("BEGIN"));
      for (int r = 0; r < kRowsPerCommit; ++r)
        ASSERT_TRUE((**conn).execute("INSERT INTO t (n, pad) VALUES (?1, zeroblob(16000))", i));
      ASSERT_TRUE((**conn).exec("COMMIT"));
      largest_log = std::max(largest_log, size_or_zero(path + "-wal"));
    }
    writing = false;
    reader.join();
    EXPECT_EQ(read_failures, 0);
    EXPECT_GT(reads_done, 0);
    EXPECT_GT(checkpoints.caught_up(), 0u);
  }
  const auto written = static_cast<std::uintmax_t>(kCommits) * kRowsPerCommit * 16000;
  EXPECT_LT(largest_log, written / 5) << "the log grew with the writes";
  // Given back to SQLite at the end, after a last checkpoint: the database
  // file holds every commit without its log.
  EXPECT_EQ(int_of(**shared.lock(), "PRAGMA wal_autocheckpoint"), kLogPages);
  std::filesystem::copy_file(path, dir.file("copy.db"));
  auto copy = Connection::open(dir.file("copy.db"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(int_of(*copy, "SELECT count(*) FROM t"), kCommits * kRowsPerCommit);
}

TEST(Checkpointer, LeavesADatabaseWithoutALogAsItIs) {
  test::TempDir dir;
  for (const std::string path : {std::string(":memory:"), dir.file("rollback.db")}) {
    SCOPED_TRACE(path);
    SharedDb shared(*Connection::open(path));
    Checkpointer checkpoints(shared);
    EXPECT_FALSE(checkpoints.active());
    ASSERT_TRUE((**shared.lock()).exec("CREATE TABLE t (n INTEGER)"));
    EXPECT_EQ(int_of(**shared.lock(), "PRAGMA wal_autocheckpoint"), 1000);
  }
}

}  // namespace
}  // namespace scrivane::db
