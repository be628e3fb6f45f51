#include <gtest/gtest.h>

#include <stdexcept>

#include <sqlite3.h>

#include "database/db.h"
#include "support/temp_dir.h"

namespace scrivane::db {
namespace {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_.file("t.db"));
    ASSERT_TRUE(c) << c.error().display();
    conn_ = std::move(*c);
    ASSERT_TRUE(conn_.exec_batch(
        "CREATE TABLE t (i, s, r);"  // no affinity: values keep their class
        "INSERT INTO t VALUES (5, 'a', 1.5), (NULL, NULL, NULL), ('7', 3, 2);"));
  }
  test::TempDir dir_;
  Connection conn_;
};

TEST_F(DbTest, ReadersAreStrictAboutStorageClasses) {
  auto stmt = *conn_.prepare("SELECT i, s, r FROM t ORDER BY rowid");
  ASSERT_TRUE(*stmt.step());
  EXPECT_EQ(*stmt.read_i64(0), 5);
  EXPECT_EQ(*stmt.read_text(1), "a");
  EXPECT_EQ(*stmt.read_opt_real(2), 1.5);
  EXPECT_FALSE(stmt.read_text(0));  // integer read as text
  EXPECT_FALSE(stmt.read_i64(3));   // beyond the row
  ASSERT_TRUE(*stmt.step());
  EXPECT_FALSE(stmt.read_i64(0));   // NULL where an integer is required
  EXPECT_FALSE(stmt.read_text(1));
  EXPECT_FALSE(stmt.read_bool(0));
  EXPECT_EQ(*stmt.read_opt_text(1), std::nullopt);
  EXPECT_EQ(*stmt.read_opt_real(2), std::nullopt);
  ASSERT_TRUE(*stmt.step());
  EXPECT_FALSE(stmt.read_i64(0));   // text '7' is not an integer
  EXPECT_FALSE(stmt.read_opt_real(0));
  EXPECT_EQ(*stmt.read_opt_real(2), 2.0);  // an integer reads as a real
  auto err = stmt.read_text(1).error();
  EXPECT_EQ(err.kind(), AppError::Kind::Database);
  EXPECT_FALSE(stmt.step().value());
}

TEST_F(DbTest, ListReadFailsOnTheFirstBadRow) {
  auto r = conn_.query_list<std::int64_t>("SELECT i FROM t ORDER BY rowid",
                                          [](Statement& s) { return s.read_i64(0); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
}

TEST_F(DbTest, ParametersAreBoundNotPasted) {
  std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(conn_.execute("INSERT INTO t (s) VALUES (?1)", hostile));
  auto found = *conn_.query_opt<std::string>("SELECT s FROM t WHERE s = ?1",
                                             [](Statement& s) { return s.read_text(0); }, hostile);
  EXPECT_EQ(found, hostile);
}

// One prepared statement for many rows: each use starts from no values, and
// a read leaves the statement idle, holding nothing on its table.
TEST_F(DbTest, APreparedStatementIsRunAgainWithFreshValues) {
  ASSERT_TRUE(conn_.exec("CREATE TABLE u (i INTEGER, s TEXT)"));
  auto insert = *conn_.prepare("INSERT INTO u VALUES (?1, ?2)");
  ASSERT_TRUE(insert.rerun(10, "x"));
  ASSERT_TRUE(insert.rerun(11));  // ?2 of the row before is not kept
  using Text = std::optional<std::string>;
  auto find = *conn_.prepare("SELECT s FROM u WHERE i >= ?1 ORDER BY i");
  auto text = [](const Statement& row) { return row.read_opt_text(0); };
  EXPECT_EQ(*find.requery_opt<Text>(text, 10), std::optional<Text>("x"));
  EXPECT_EQ(*find.requery_opt<Text>(text, 11), std::optional<Text>(Text{}));
  EXPECT_EQ(*find.requery_opt<Text>(text, 99), std::nullopt);
  EXPECT_FALSE(find.requery_opt<std::int64_t>([](const Statement& row) { return row.read_i64(0); }, 10));
  EXPECT_EQ(*find.requery_opt<Text>(text, 10), std::optional<Text>("x"));
  auto dropped = conn_.exec("DROP TABLE u");  // refused while a read is under way
  EXPECT_TRUE(dropped) << dropped.error().display();
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = *Transaction::begin(conn_);
    ASSERT_TRUE(conn_.exec("DELETE FROM t"));
  }
  auto count = [&] {
    return **conn_.query_opt<std::int64_t>("SELECT COUNT(*) FROM t",
                                           [](Statement& s) { return s.read_i64(0); });
  };
  EXPECT_EQ(count(), 3);
  auto tx = *Transaction::begin(conn_);
  ASSERT_TRUE(conn_.exec("DELETE FROM t"));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(count(), 0);
}

// A writer with its own transaction runs inside a caller's larger one: its
// roll-back undoes only its own part, its commit waits for the caller's.
TEST_F(DbTest, ATransactionInsideAnotherIsASavepointOfIt) {
  auto count = [&] {
    return **conn_.query_opt<std::int64_t>("SELECT COUNT(*) FROM t", [](Statement& s) { return s.read_i64(0); });
  };
  {
    auto outer = *Transaction::begin(conn_, "BEGIN IMMEDIATE");
    ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (1, 'outer', 0)"));
    {
      auto undone = *Transaction::begin(conn_);
      ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (2, 'undone', 0)"));
    }
    auto kept = *Transaction::begin(conn_);
    ASSERT_TRUE(conn_.exec("INSERT INTO t VALUES (3, 'kept', 0)"));
    ASSERT_TRUE(kept.commit());
    EXPECT_EQ(count(), 5);
    EXPECT_TRUE(outer.commit());
  }
  EXPECT_EQ(count(), 5);
  {
    auto outer = *Transaction::begin(conn_);
    auto inner = *Transaction::begin(conn_);
    ASSERT_TRUE(conn_.exec("DELETE FROM t"));
    ASSERT_TRUE(inner.commit());
  }  // the caller gave up: the inner commit goes with it
  EXPECT_EQ(count(), 5);
}

// A SharedDb over a held lock: writers that take the lock themselves run on
// the holder's connection and inside its transaction, and it never hands the
// connection away.
TEST_F(DbTest, ABorrowedSharedDbWritesInsideTheHoldersTransaction) {
  SharedDb shared(std::move(conn_));
  {
    auto guard = *shared.lock();
    auto tx = *Transaction::begin(*guard, "BEGIN IMMEDIATE");
    SharedDb view(guard);
    {
      auto inner = *view.lock();
      ASSERT_TRUE(inner->exec("DELETE FROM t"));
    }
    EXPECT_FALSE(view.release());
  }  // rolled back with the holder's transaction
  auto guard = *shared.lock();
  EXPECT_EQ(**guard->query_opt<std::int64_t>("SELECT COUNT(*) FROM t", [](Statement& s) { return s.read_i64(0); }), 3);
}

TEST_F(DbTest, LockIsPoisonedWhenAHolderThrows) {
  SharedDb shared(std::move(conn_));
  try {
    auto guard = *shared.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto r = shared.lock();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "poisoned lock: another task failed inside");
}

// A database that cannot grow says the disk is full at its folder (the data
// folder), as every other write that runs out of room does, not SQLite's
// "database or disk is full".
TEST_F(DbTest, ADatabaseOutOfRoomSaysTheDiskIsFullAtItsFolder) {
  ASSERT_TRUE(conn_.exec_batch("PRAGMA max_page_count = 1"));  // no page more than it has
  const std::string start = "磁盘空间不足：「" + dir_.path().string() + "」所在的磁盘已写满";
  const auto statement = conn_.execute("INSERT INTO t (s) VALUES (?1)", std::string(64 * 1024, 'x'));
  const auto batch = conn_.exec_batch("INSERT INTO t (s) VALUES (randomblob(65536))");
  ASSERT_FALSE(statement);
  ASSERT_FALSE(batch);
  for (const AppError& e : {statement.error(), batch.error()}) {
    EXPECT_EQ(e.kind(), AppError::Kind::Database);
    EXPECT_EQ(e.cause_code(), SQLITE_FULL);
    EXPECT_TRUE(e.text().starts_with(start)) << e.text();
    EXPECT_TRUE(e.display().starts_with("数据库错误: 磁盘空间不足：")) << e.display();
  }
}

}  // namespace
}  // namespace scrivane::db
