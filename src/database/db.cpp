/*
 * Turns SQLite calls into Result values and ties handles, transactions and the shared lock to
 * object lifetimes. A Connection prepares Statements, which are bound, stepped and read through
 * checked column readers; a failed SQLite call is turned into an AppError by error_of or
 * database_error. Transactions run as SQL on a Connection, becoming savepoints when one is already
 * open. SharedDb lends its connection through a DbGuard, which holds the mutex until destroyed and
 * poisons the SharedDb if an exception unwinds past it.
 */
#include "database/db.h"

#include <cerrno>
#include <exception>

#include <fmt/format.h>
#include <sqlite3.h>

#include "shared/io_error.h"

namespace scrivane::db {
namespace {

// A full disk is said as every write's is, at the database's folder (the
// data folder), instead of SQLite's "database or disk is full" or, where the
// system said so under an I/O error (the shared-memory file growing), "disk
// I/O error".
AppError database_error(sqlite3* db, std::string msg, int code) {
  const int err = db ? sqlite3_system_errno(db) : 0;
  // The low byte of an extended code is its primary code: SQLITE_IOERR_SHMSIZE is 4874, and 4874 &
  // 0xff is 10, SQLITE_IOERR.
  const bool full = (code & 0xff) == SQLITE_FULL || ((code & 0xff) == SQLITE_IOERR && is_no_space(err));
  if (!full) return AppError::database(std::move(msg), code);
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  // SQLITE_FULL can come without a matching system error, so ENOSPC stands in for it.
  return AppError::database(no_space_error(file ? file : "", std::nullopt, is_no_space(err) ? err : ENOSPC).text(),
                            code);
}

// Must run before any other call on the connection, since SQLite keeps the message and code of the
// latest call only. Without a handle, the text comes from rc alone.
AppError error_of(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int code = db ? sqlite3_extended_errcode(db) : rc;
  return database_error(db, msg ? msg : sqlite3_errstr(rc), code);
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// ---- Statement ---------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // A self-move would otherwise finalize the statement and keep its dead pointer.
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<void> Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

Result<void> Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

Result<void> Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
  int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

Result<void> Statement::bind(int index, std::nullptr_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_of(db_, rc));
}

Result<std::int64_t> Statement::run() {
  // Rows are stepped over unread, so a statement that returns some still runs to its end.
  while (TRY(step())) {
  }
  // The count is that of the connection's latest INSERT, UPDATE or DELETE; other statements, such
  // as BEGIN, leave it unchanged.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

void Statement::reset() {
  // The return value repeats the failure of the last step, already reported there. Resetting alone
  // keeps the bound values, hence the second call.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

bool Statement::is_null(int index) const { return column_type(index) == SQLITE_NULL; }

AppError Statement::column_error(int index, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return AppError::database(fmt::format("Invalid column type {} at index: {}, name: {} (expected {})",
                                        storage_class_name(column_type(index)), index,
                                        name ? name : "", wanted),
                            SQLITE_MISMATCH);
}

// SQLite leaves reading a column outside the range undefined, so the readers call this first. It
// proves the column exists, not that a row is current: step() must have returned true.
Result<void> Statement::check_index(int index) const {
  if (index < 0 || index >= column_count())
    return fail(AppError::database(fmt::format("Invalid column index: {}", index), SQLITE_RANGE));
  return {};
}

Result<std::int64_t> Statement::read_i64(int index) const {
  TRY(check_index(index));
  // Without this check SQLite would convert silently: NULL would read as 0 and the text '12abc' as
  // 12.
  if (column_type(index) != SQLITE_INTEGER) return fail(column_error(index, "Integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<std::int64_t>> Statement::read_opt_i64(int index) const {
  TRY(check_index(index));
  if (is_null(index)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(TRY(read_i64(index)));
}

Result<std::string> Statement::read_text(int index) const {
  TRY(check_index(index));
  if (column_type(index) != SQLITE_TEXT) return fail(column_error(index, "Text"));
  // The text is fetched before its length, as SQLite advises, and copied because the pointer dies
  // at the next step or reset. Using the length keeps embedded zero bytes.
  const unsigned char* p = sqlite3_column_text(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

Result<std::optional<std::string>> Statement::read_opt_text(int index) const {
  TRY(check_index(index));
  if (is_null(index)) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(read_text(index)));
}

Result<bool> Statement::read_bool(int index) const {
  return TRY(read_i64(index)) != 0;
}

Result<double> Statement::read_real(int index) const {
  TRY(check_index(index));
  int type = column_type(index);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(column_error(index, "Real"));
  // Integers beyond 2^53 may be rounded here.
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, index));
  return sqlite3_column_double(stmt_, index);
}

Result<std::optional<double>> Statement::read_opt_real(int index) const {
  TRY(check_index(index));
  if (is_null(index)) return std::optional<double>{};
  return std::optional<double>(TRY(read_real(index)));
}

// ---- Connection --------------------------------------------------------

Result<Connection> Connection::open(const std::string& path, const OpenOptions& options) {
  sqlite3* handle = nullptr;
  // The program's own mutex serialises every use of the connection.
  int flags = (options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // SQLite does not accept the create flag together with read-only, so read_only wins over create.
  if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; the
    // error is read before that.
    AppError e = error_of(handle, rc);
    sqlite3_close(handle);
    return fail(std::move(e));
  }
  sqlite3_extended_result_codes(handle, 1);
  // conn owns the handle from here on, so a failure below closes it.
  Connection conn(handle);
  TRY(conn.set_busy_timeout(options.busy_timeout_ms));
  return conn;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  // With statements still alive, close_v2 defers the real close until the last is finalized, so a
  // Statement may be destroyed after its Connection.
  if (db_) sqlite3_close_v2(db_);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement is compiled and any text after it is ignored; exec_batch runs
  // several.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  // Blank or comment-only SQL compiles successfully to no statement.
  if (!stmt) return fail(AppError::database("empty statement", SQLITE_MISUSE));
  return Statement(db_, stmt);
}

Result<std::int64_t> Connection::exec(std::string_view sql) {
  auto stmt = TRY(prepare(sql));
  return stmt.run();
}

Result<void> Connection::exec_batch(const std::string& sql) {
  char* err = nullptr;
  // Stops at the first failure; statements already run stay in effect unless the SQL or the caller
  // opened a transaction around them.
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(database_error(db_, std::move(msg), sqlite3_extended_errcode(db_)));
  }
  return {};
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Result<void> Connection::set_busy_timeout(int ms) {
  int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

AppError Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

// ---- Transaction -------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& conn, std::string_view sql) {
  // Autocommit is off exactly while a transaction is open. Savepoints share one name and SQLite
  // picks the innermost, so nested transactions must end in reverse order of their beginning.
  const bool nested = !sqlite3_get_autocommit(conn.raw());
  TRY(conn.exec(nested ? "SAVEPOINT nested" : sql));
  return Transaction(&conn, nested);
}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
  Connection* conn = std::exchange(conn_, nullptr);
  if (!conn) return {};
  auto r = conn->exec(nested_ ? "RELEASE nested" : "COMMIT");
  if (!r) {
    // A failed COMMIT, for example on a busy database, can leave the transaction open, so the
    // pointer goes back for rollback() to use. r already holds the error, which the rollback
    // cannot overwrite.
    conn_ = conn;
    rollback();
    return fail(std::move(r).error());
  }
  return {};
}

void Transaction::rollback() {
  Connection* conn = std::exchange(conn_, nullptr);
  // SQLite may have rolled everything back itself, as on a full disk; autocommit is then on again
  // and nothing is left to undo.
  if (!conn || sqlite3_get_autocommit(conn->raw())) return;
  // ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE must follow, and only
  // on success: otherwise it would keep the writes.
  if (!nested_) {
    conn->exec("ROLLBACK");
  } else if (conn->exec("ROLLBACK TO nested")) {
    conn->exec("RELEASE nested");
  }
}

// ---- SharedDb ----------------------------------------------------------

DbGuard::DbGuard(SharedDb* owner, std::unique_lock<std::mutex> lock)
    : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

DbGuard::DbGuard(DbGuard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

DbGuard::~DbGuard() {
  // Comparing counts lets a guard taken during another unwinding, say at count 1, poison only if
  // the count reaches 2. The flag is set while lock_ is still held, as members are destroyed after
  // this body.
  if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
}

Connection& DbGuard::operator*() const { return owner_->borrowed_ ? *owner_->borrowed_ : owner_->conn_; }
Connection* DbGuard::operator->() const { return &**this; }

Result<DbGuard> SharedDb::lock() {
  // The mutex is not recursive: a thread that holds a guard must not call this again on the same
  // SharedDb. Once set, poisoned_ is never cleared.
  std::unique_lock lock(mu_);
  if (poisoned_) return fail(AppError::poisoned_lock());
  return DbGuard(this, std::move(lock));
}

Result<Connection> SharedDb::release() {
  std::lock_guard lock(mu_);
  // A borrowed connection belongs to another owner. After a successful release conn_ is empty, so
  // the SharedDb should no longer be used for queries.
  if (borrowed_) return fail(AppError::custom("借用的数据库连接不能交出"));
  if (poisoned_) return fail(AppError::poisoned_lock());
  return std::move(conn_);
}

}  // namespace scrivane::db
