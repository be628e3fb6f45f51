/*
 * Reads stored columns into record fields. Each read_column overload picks the Statement reader
 * for its field's type and hands on that reader's error, while list columns take a second pass
 * through a JSON parse. The two kinds of trouble end differently: a column read that fails is an
 * error for the caller, but text that reads well and holds no proper list becomes an empty list.
 */
#include "database/record_row.h"

#include <climits>

#include <nlohmann/json.hpp>

namespace scrivane::db {

namespace {

// The stored text as a JSON list whose every item `takes` accepts, else nothing.
template <class T, class Takes>
std::optional<std::vector<T>> parse_list(std::string_view stored, Takes takes) {
  // With exceptions turned off, malformed text parses to a discarded value, which is no array, so
  // the next check turns it away too.
  auto v = nlohmann::json::parse(stored, nullptr, false);
  if (!v.is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // One wrong item refuses the whole list: ["a", 1] read as strings gives nothing, not a list of
    // "a" alone.
    if (!takes(item)) return std::nullopt;
    out.push_back(item.get<T>());
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> parse_string_list(std::string_view stored) {
  return parse_list<std::string>(stored, [](const nlohmann::json& item) { return item.is_string(); });
}

std::optional<std::vector<std::int64_t>> parse_integer_list(std::string_view stored) {
  return parse_list<std::int64_t>(stored, [](const nlohmann::json& item) {
    // The parser keeps non-negative integers as unsigned, so 9223372036854775808 would pass the
    // integer test and then turn negative in the conversion to int64. A number such as 1.0 is a
    // float and is refused as well.
    return item.is_number_integer() && !(item.is_number_unsigned() && item.get<std::uint64_t>() > INT64_MAX);
  });
}

namespace detail {
namespace {

// The field is written only after the read succeeds; on an error TRY returns first and the field
// keeps its old value.
template <class T, class Read>
Result<void> assign(T& out, Read&& read) {
  out = TRY(read());
  return {};
}

}  // namespace

Result<void> read_column(const Statement& row, int index, std::int64_t& out) {
  return assign(out, [&] { return row.read_i64(index); });
}
Result<void> read_column(const Statement& row, int index, std::optional<std::int64_t>& out) {
  return assign(out, [&] { return row.read_opt_i64(index); });
}
Result<void> read_column(const Statement& row, int index, std::string& out) {
  return assign(out, [&] { return row.read_text(index); });
}
Result<void> read_column(const Statement& row, int index, std::optional<std::string>& out) {
  return assign(out, [&] { return row.read_opt_text(index); });
}
Result<void> read_column(const Statement& row, int index, double& out) {
  return assign(out, [&] { return row.read_real(index); });
}
Result<void> read_column(const Statement& row, int index, std::optional<double>& out) {
  return assign(out, [&] { return row.read_opt_real(index); });
}
Result<void> read_column(const Statement& row, int index, bool& out) {
  return assign(out, [&] { return row.read_bool(index); });
}

Result<void> read_list_column(const Statement& row, int index, std::vector<std::string>& out) {
  out = parse_string_list(TRY(row.read_text(index))).value_or(std::vector<std::string>{});
  return {};
}

Result<void> read_column(const Statement& row, int index, std::vector<std::string>& out) {
  return read_list_column(row, index, out);
}

// NULL and a bad list stay distinct: NULL leaves the optional without a value, while text such as
// {"a":1} gives an optional that holds an empty list.
Result<void> read_column(const Statement& row, int index, std::optional<std::vector<std::int64_t>>& out) {
  const auto stored = TRY(row.read_opt_text(index));
  if (!stored) out.reset();
  else out = parse_integer_list(*stored).value_or(std::vector<std::int64_t>{});
  return {};
}

}  // namespace detail
}  // namespace scrivane::db
