/*
 * Keeps order numbers within the limit, both those given by callers and those counted on from a
 * group's maximum. Updates fall back to the stored number only when the new one is out of range.
 */
#include "database/order_index.h"

#include <algorithm>

#include <fmt/format.h>

namespace scrivane::db {

Result<void> check_order_index(std::optional<std::int64_t> order_index, std::string_view what) {
  if (!order_index || (*order_index >= -kOrderIndexLimit && *order_index <= kOrderIndexLimit)) return {};
  return fail(AppError::invalid_input(fmt::format("{} {} 超出范围：须在 -{} 到 {} 之间", what, *order_index,
                                                  kOrderIndexLimit, kOrderIndexLimit)));
}

Result<void> check_order_change(Connection& conn, std::string_view stored_sql, std::int64_t id,
                                std::optional<std::int64_t> order_index, std::string_view what) {
  if (check_order_index(order_index, what)) return {};
  auto stored = TRY(conn.query_opt<std::optional<std::int64_t>>(
      stored_sql, [](Statement& s) { return s.read_opt_i64(0); }, id));
  // With 5,000,000,000 stored, sending it again passes but 5,000,000,001 is refused. A missing row
  // is refused too.
  if (stored && *stored == order_index) return {};
  return check_order_index(order_index, what);
}

Result<std::int64_t> next_order_index(Connection& conn, std::string_view max_sql, std::int64_t group) {
  // Read as it is stored and counted on here: in SQL, one past the largest
  // integer would become a real number.
  auto max = TRY(conn.query_opt<std::optional<std::int64_t>>(
      max_sql, [](Statement& s) { return s.read_opt_i64(0); }, group));
  if (!max || !*max) return 0;
  // Clamping before adding avoids overflow: 7 gives 8, 5,000,000,000 gives 1,000,000,000, and
  // -5,000,000,000 gives -1,000,000,000.
  return std::max(std::min(**max, kOrderIndexLimit - 1), -kOrderIndexLimit - 1) + 1;
}

}  // namespace scrivane::db
