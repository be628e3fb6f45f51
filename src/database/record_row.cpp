#include "database/record_row.h"

#include <climits>

#include <nlohmann/json.hpp>

namespace scrivane::db {

std::optional<std::vector<std::string>> parse_string_list(std::string_view stored) {
  auto v = nlohmann::json::parse(stored, nullptr, false);
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::vector<std::int64_t>> parse_integer_list(std::string_view stored) {
  auto v = nlohmann::json::parse(stored, nullptr, false);
  if (!v.is_array()) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_number_integer() || (item.is_number_unsigned() && item.get<std::uint64_t>() > INT64_MAX))
      return std::nullopt;
    out.push_back(item.get<std::int64_t>());
  }
  return out;
}

namespace detail {
namespace {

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

Result<void> read_column(const Statement& row, int index, std::optional<std::vector<std::int64_t>>& out) {
  const auto stored = TRY(row.read_opt_text(index));
  if (!stored) out.reset();
  else out = parse_integer_list(*stored).value_or(std::vector<std::int64_t>{});
  return {};
}

}  // namespace detail
}  // namespace scrivane::db
