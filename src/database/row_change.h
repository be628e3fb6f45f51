// One row of a table, by its id: a read that must find it, and statements
// that answer whether a row changed, or a "not found" of the caller's when
// none did (no row of that id, or one the statement's condition leaves out).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "database/db.h"
#include "shared/error.h"

// The statements on one live row (?1 its id) of a table with updated_at and
// deleted_at: one column set to ?2 with updated_at stamped, and the soft
// delete. Table and column are literals.
#define SCRIVANE_SET_LIVE_COLUMN(table, column)                                        \
  "UPDATE " table " SET " column " = ?2, updated_at = datetime('now', 'localtime') " \
  "WHERE id = ?1 AND deleted_at IS NULL"
#define SCRIVANE_SOFT_DELETE(table) \
  "UPDATE " table " SET deleted_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL"

namespace scrivane::db {

// The row a read found, or missing(id).
template <class T>
Result<T> found(std::optional<T> row, AppError (*missing)(std::int64_t), std::int64_t id) {
  if (!row) return fail(missing(id));
  return std::move(*row);
}

// Runs `sql` on the row `id` (?1, the values from ?2 on): whether a row
// changed.
template <class... A>
Result<bool> change_row(SharedDb& db, std::string_view sql, std::int64_t id, const A&... values) {
  auto conn = TRY(db.lock());
  return TRY(conn->execute(sql, id, values...)) > 0;
}

// The same, failing with missing(id) when no row changed.
template <class... A>
Result<void> change_row(SharedDb& db, AppError (*missing)(std::int64_t), std::string_view sql, std::int64_t id,
                        const A&... values) {
  if (!TRY(change_row(db, sql, id, values...))) return fail(missing(id));
  return {};
}

}  // namespace scrivane::db
