// The column list and the row reader of stored records (see the verbs in
// shared/record.h): columns in field order, each read with the strict
// column readers of db.h, so a row that does not fit its record is a
// Database error. An argument or answer record whose fields are its
// table's columns (req / opt / def) reads the same way, so that no reader
// counts columns by hand. A member of a kind without a reader here has one
// of its own, `read_column(const db::Statement&, int, T&)` beside its type
// (found by argument-dependent lookup), declared before the first read.
// Included only by the sources that read rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::db {

// The list a stored JSON text holds, or nothing when it is not an array of
// strings.
std::optional<std::vector<std::string>> parse_string_list(std::string_view stored);
// The same for a list of integers.
std::optional<std::vector<std::int64_t>> parse_integer_list(std::string_view stored);

namespace detail {

Result<void> read_column(const Statement& row, int index, std::int64_t& out);
Result<void> read_column(const Statement& row, int index, std::optional<std::int64_t>& out);
Result<void> read_column(const Statement& row, int index, std::string& out);
Result<void> read_column(const Statement& row, int index, std::optional<std::string>& out);
Result<void> read_column(const Statement& row, int index, double& out);
Result<void> read_column(const Statement& row, int index, std::optional<double>& out);
Result<void> read_column(const Statement& row, int index, bool& out);
Result<void> read_list_column(const Statement& row, int index, std::vector<std::string>& out);
// A list of texts stored as JSON: read_list_column.
Result<void> read_column(const Statement& row, int index, std::vector<std::string>& out);
// A list of integers stored as JSON or NULL (absent); text that is no such
// list reads as the empty list.
Result<void> read_column(const Statement& row, int index, std::optional<std::vector<std::int64_t>>& out);

class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  template <class F> void field(const char*, F& m, const char* = nullptr) { next(m); }
  template <class F> void json_list(const char*, F& m) {
    int index = index_++;
    if (result) result = read_list_column(row_, index, m);
  }
  template <class F> void computed(const char*, F& m, const char*) { next(m); }
  template <class F> void omit_absent(const char*, F& m) { next(m); }
  template <class F> void or_default(const char*, F& m) { next(m); }
  template <class F, class O> void omit_if(const char*, F& m, const O&) { next(m); }
  template <class F> void req(const char*, F& m) { next(m); }
  template <class F> void opt(const char*, F& m) { next(m); }
  template <class F> void def(const char*, F& m) { next(m); }

  Result<void> result;

 private:
  // The first column that fails ends the read.
  template <class F> void next(F& m) {
    int index = index_++;
    if (result) result = read_column(row_, index, m);
  }

  const Statement& row_;
  int index_ = 0;
};

class ColumnLister {
 public:
  template <class F> void field(const char* key, F&, const char* column = nullptr) {
    add(column ? column : key);
  }
  template <class F> void json_list(const char* key, F&) { add(key); }
  template <class F> void computed(const char* key, F&, const char* sql) {
    add(std::string(sql) + " AS " + key);
  }
  template <class F> void omit_absent(const char* key, F&) { add(key); }
  template <class F> void or_default(const char* key, F&) { add(key); }
  template <class F, class O> void omit_if(const char* key, F&, const O&) { add(key); }
  template <class F> void req(const char* key, F&) { add(key); }
  template <class F> void opt(const char* key, F&) { add(key); }
  template <class F> void def(const char* key, F&) { add(key); }

  std::string list;

 private:
  void add(std::string_view column) {
    if (!list.empty()) list += ", ";
    list += column;
  }
};

}  // namespace detail

// "id, title, (SELECT ...) AS word_count, ...": what read_row<T> reads.
template <class T>
std::string column_list() {
  T probe;
  detail::ColumnLister lister;
  probe.visit(lister);
  return std::move(lister.list);
}

// "SELECT {column_list} FROM {table}"; callers append WHERE and ORDER BY.
template <class T>
std::string select_sql() {
  return "SELECT " + column_list<T>() + " FROM " + T::kTable;
}

// Both made once per record, for the readers' fixed statements.
template <class T>
const std::string& cached_column_list() {
  static const std::string list = column_list<T>();
  return list;
}
template <class T>
const std::string& cached_select_sql() {
  static const std::string sql = select_sql<T>();
  return sql;
}

template <class T>
Result<T> read_row(const Statement& row) {
  T out;
  detail::RowReader reader(row);
  out.visit(reader);
  TRY(std::move(reader.result));
  return out;
}

}  // namespace scrivane::db
