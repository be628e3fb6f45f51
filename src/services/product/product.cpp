/*
 * Turns database rows and JSON into Product and ProductPoint records and loads the live ones. The
 * column lists and the row readers are generated from the same records, so a query must select
 * exactly those columns in that order. The specs column is the exception among the fields: its
 * text goes through the tolerant parser here, which gives an empty list for bad content instead of
 * an error.
 */
#include "services/product/product.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "shared/json_read.h"
#include "shared/record_json.h"
#include "services/ai/strict_json.h"

namespace scrivane::product {
namespace {

using Json = nlohmann::json;

// The strict reader refuses a member given twice and anything after the
// value, which the plain parser would let through.
std::optional<Json> parse_stored_list(std::string_view stored) {
  // Text that does not parse and JSON that is not an array give the same empty result.
  auto parsed = ai::parse_strict_json(stored);
  if (!parsed || !parsed->value.is_array()) return std::nullopt;
  return std::move(parsed->value);
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  // Nothing is converted: a number or null under the key counts as missing.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One parameter line: {"key": .., "value": ..} (other members ignored) or [key, value].
std::optional<ProductSpec> parse_param(const Json& item) {
  if (item.is_object()) {
    auto key = string_member(item, "key");
    auto value = string_member(item, "value");
    if (!key || !value) return std::nullopt;
    return ProductSpec{std::move(*key), std::move(*value)};
  }
  // The size is tested before the elements, since indexing a const JSON array past its end is
  // undefined. A list of three texts is refused, not cut to two.
  if (item.is_array() && item.size() == 2 && item[0].is_string() && item[1].is_string())
    return ProductSpec{item[0].get<std::string>(), item[1].get<std::string>()};
  return std::nullopt;
}

// A stored specs text; one bad element empties the whole list, so a prompt
// never shows half a card.
std::vector<ProductSpec> parse_param_list(std::string_view stored) {
  auto list = parse_stored_list(stored);
  if (!list) return {};
  std::vector<ProductSpec> out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    auto param = parse_param(item);
    // With [["Color","Red"],["Size","M"]] two specs come back; with ["Size",3] as the second
    // element the result is empty and "Color" is dropped too.
    if (!param) return {};
    out.push_back(std::move(*param));
  }
  return out;
}

template <class T>
Result<T> read_record(const Json& value) {
  T out;
  // The reader returns an error text on failure and nothing on success, so a set optional is the
  // failing case; the partly filled record is then discarded.
  if (auto error = json_read::read(value, out)) return fail(AppError::json(std::move(*error)));
  return out;
}

}  // namespace

nlohmann::ordered_json Product::to_json() const { return record_json::write(*this); }

Result<Product> Product::from_json(const nlohmann::json& value) { return read_record<Product>(value); }

nlohmann::ordered_json ProductPoint::to_json() const { return record_json::write(*this); }

Result<ProductPoint> ProductPoint::from_json(const nlohmann::json& value) {
  return read_record<ProductPoint>(value);
}

// The specs column, read as parse_param_list reads it.
Result<void> read_column(const db::Statement& row, int index, std::vector<ProductSpec>& out) {
  // Only a failure to read the text is passed on as an error. A product with malformed specs still
  // loads, just without them.
  out = parse_param_list(TRY(row.read_text(index)));
  return {};
}

Result<Product> read_product_row(const db::Statement& row) { return db::read_row<Product>(row); }

Result<ProductPoint> read_product_point_row(const db::Statement& row) { return db::read_row<ProductPoint>(row); }

const std::string& product_columns() { return db::cached_column_list<Product>(); }

const std::string& product_point_columns() { return db::cached_column_list<ProductPoint>(); }

// This overload works on a connection the caller already holds, so it can take part in the
// caller's transaction; the SharedDb overload below locks for itself and is for callers that hold
// nothing. A soft-deleted product gives an empty optional, not an error.
Result<std::optional<Product>> load_product(db::Connection& conn, std::int64_t product_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM product WHERE id = ?1 AND deleted_at IS NULL", product_columns());
  return conn.query_opt<Product>(sql, read_product_row, product_id);
}

// The id settles ties between equal order_index values, so the order stays the same from one read
// to the next. An unknown product gives an empty list, which looks the same as a product without
// points.
Result<std::vector<ProductPoint>> query_product_points(db::Connection& conn, std::int64_t product_id) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM product_point WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC",
      product_point_columns());
  return conn.query_list<ProductPoint>(sql, read_product_point_row, product_id);
}

Result<std::optional<Product>> load_product(db::SharedDb& db, std::int64_t product_id) {
  auto conn = TRY(db.lock());
  return load_product(*conn, product_id);
}

Result<std::vector<ProductPoint>> query_product_points(db::SharedDb& db, std::int64_t product_id) {
  auto conn = TRY(db.lock());
  return query_product_points(*conn, product_id);
}

}  // namespace scrivane::product
