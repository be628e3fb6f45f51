// Order numbers of rows kept in a user's order (chapters, timeline events,
// shots and a shot's number, a product's selling points): every table that
// holds one takes it through these checks, whichever door it came by.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "database/db.h"
#include "shared/error.h"

namespace scrivane::db {

// Order numbers lie within ±kOrderIndexLimit: far beyond any real work, and
// far from the integers' ends, so that the next one after the last never
// overflows into a real number.
inline constexpr std::int64_t kOrderIndexLimit = 1'000'000'000;
// InvalidInput naming `what` (排序序号, 镜号) when a given number lies outside.
Result<void> check_order_index(std::optional<std::int64_t> order_index, std::string_view what = "排序序号");
// The same for an update, where a row keeps the number it already holds
// (one stored before the limit) without a refusal: `stored_sql` is the
// caller's constant query of the row's number with its id as ?1.
Result<void> check_order_change(Connection& conn, std::string_view stored_sql, std::int64_t id,
                                std::optional<std::int64_t> order_index, std::string_view what = "排序序号");

// MAX(order_index) + 1 of a group, 0 for an empty one, and never past
// kOrderIndexLimit (after a number stored beyond it, the limit itself):
// `max_sql` is the caller's constant query of the group's MAX(order_index)
// with the group id as ?1. The caller holds the lock.
Result<std::int64_t> next_order_index(Connection& conn, std::string_view max_sql, std::int64_t group);

}  // namespace scrivane::db
