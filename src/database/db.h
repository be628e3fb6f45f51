// Thin RAII layer over SQLite's C API. Every call returns a Result; values
// are always bound as numbered parameters (?1, ?2, ...).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace scrivane::db {

class Connection;

// A prepared statement. Column readers are strict about storage classes:
// a NULL or a value of another class where a type is required is an error.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, std::nullptr_t);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... A>
  Result<void> bind_all(const A&... args) {
    int index = 0;
    Result<void> r;
    ((r ? (r = bind(++index, args), void()) : void()), ...);
    return r;
  }

  // true when a row is available, false when the statement is done.
  Result<bool> step();
  // Runs to completion; answers the number of rows changed.
  Result<std::int64_t> run();
  // Back to its start with no values bound, to be run again.
  void reset();

  // One prepared statement for many rows: reset, `args` bound to ?1, ?2, ...
  // and run to completion; answers the number of rows changed.
  template <class... A>
  Result<std::int64_t> rerun(const A&... args) {
    reset();
    TRY(bind_all(args...));
    return run();
  }

  // reset, `args` bound, one step read with `read`; no row gives nullopt.
  // Reset again after, so that the statement holds nothing between uses.
  template <class T, class Reader, class... A>
  Result<std::optional<T>> requery_opt(Reader&& read, const A&... args) {
    reset();
    TRY(bind_all(args...));
    std::optional<T> out;
    auto row = step();
    if (row && *row) {
      auto value = read(*this);
      if (!value) row = fail(std::move(value).error());
      else out = std::move(*value);
    }
    reset();
    if (!row) return fail(std::move(row).error());
    return out;
  }

  int column_count() const;
  // SQLITE_INTEGER .. SQLITE_NULL of the current row's column.
  int column_type(int index) const;
  bool is_null(int index) const;

  Result<std::int64_t> read_i64(int index) const;
  Result<std::optional<std::int64_t>> read_opt_i64(int index) const;
  Result<std::string> read_text(int index) const;
  Result<std::optional<std::string>> read_opt_text(int index) const;
  Result<bool> read_bool(int index) const;
  // A real, or an integer converted to a real.
  Result<double> read_real(int index) const;
  Result<std::optional<double>> read_opt_real(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  AppError column_error(int index, const char* wanted) const;
  Result<void> check_index(int index) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

struct OpenOptions {
  bool create = true;
  // Reads only: any write through it fails.
  bool read_only = false;
  int busy_timeout_ms = 5000;
};

class Connection {
 public:
  static Result<Connection> open(const std::string& path, const OpenOptions& options = {});

  Connection() = default;
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }

  Result<Statement> prepare(std::string_view sql);
  // One statement without parameters; answers the number of rows changed.
  Result<std::int64_t> exec(std::string_view sql);
  // Several statements separated by semicolons, no parameters.
  Result<void> exec_batch(const std::string& sql);
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  Result<void> set_busy_timeout(int ms);

  // Prepares `sql`, binds `args`, steps once and reads the row with `read`;
  // no row gives nullopt.
  template <class T, class Reader, class... A>
  Result<std::optional<T>> query_opt(std::string_view sql, Reader&& read, const A&... args) {
    auto stmt = TRY(prepare(sql));
    TRY(stmt.bind_all(args...));
    if (!TRY(stmt.step())) return std::optional<T>{};
    return std::optional<T>(TRY(read(stmt)));
  }

  // Every row through `read`; the first row that fails ends the whole read.
  template <class T, class Reader, class... A>
  Result<std::vector<T>> query_list(std::string_view sql, Reader&& read, const A&... args) {
    auto stmt = TRY(prepare(sql));
    TRY(stmt.bind_all(args...));
    std::vector<T> out;
    while (TRY(stmt.step())) out.push_back(TRY(read(stmt)));
    return out;
  }

  // Every row through `read`, each handed to `each` and dropped before the
  // next is read; the first row that fails ends the whole read.
  template <class T, class Reader, class Each, class... A>
  Result<void> query_each(std::string_view sql, Reader&& read, Each&& each, const A&... args) {
    auto stmt = TRY(prepare(sql));
    TRY(stmt.bind_all(args...));
    while (TRY(stmt.step())) each(TRY(read(stmt)));
    return {};
  }

  // Prepares, binds and runs a statement; answers the number of rows changed.
  template <class... A>
  Result<std::int64_t> execute(std::string_view sql, const A&... args) {
    auto stmt = TRY(prepare(sql));
    TRY(stmt.bind_all(args...));
    return stmt.run();
  }

  AppError last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A transaction that rolls back unless committed. Begun inside an open
// transaction it is a savepoint of it (`sql` then unused), so a writer with
// a transaction of its own also runs within a caller's larger one.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn, std::string_view sql = "BEGIN DEFERRED");
  Transaction(Transaction&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)), nested_(other.nested_) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();
  void rollback();

 private:
  Transaction(Connection* conn, bool nested) : conn_(conn), nested_(nested) {}
  Connection* conn_;
  bool nested_;
};

class SharedDb;

// Holds the shared connection's mutex; marks it poisoned when released while
// an exception unwinds through the holder, so later users see the failure.
class DbGuard {
 public:
  DbGuard(DbGuard&& other) noexcept;
  DbGuard& operator=(DbGuard&&) = delete;
  ~DbGuard();
  Connection& operator*() const;
  Connection* operator->() const;

 private:
  friend class SharedDb;
  DbGuard(SharedDb* owner, std::unique_lock<std::mutex> lock);
  SharedDb* owner_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

// The one connection of the program behind its mutex.
class SharedDb {
 public:
  explicit SharedDb(Connection conn) : conn_(std::move(conn)) {}
  // The connection of `held`, whose lock the caller keeps for this object's
  // whole life: writers that take a SharedDb then run on it without taking
  // the lock again, inside the holder's transaction.
  explicit SharedDb(const DbGuard& held) : borrowed_(&*held) {}
  // The poisoned-lock error when an earlier holder failed inside.
  Result<DbGuard> lock();
  // Hands the connection back, for moving it behind another owner.
  Result<Connection> release();

 private:
  friend class DbGuard;
  std::mutex mu_;
  Connection conn_;
  Connection* borrowed_ = nullptr;
  bool poisoned_ = false;
};

}  // namespace scrivane::db
