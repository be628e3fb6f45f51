// The product library's records (a product card and its selling points) and
// their readers. Products and points belong to the product library; prompts,
// checks, exports and the assistant tools read them through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/product/records.h"
#include "database/db.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::product {

struct Product {
  SCRIVANE_RECORD(Product);
  SCRIVANE_ANSWER_RECORD(Product);
  std::int64_t id = 0;
  std::string name, brand, category, risk_level, price_text;
  std::vector<ProductSpec> specs;
  std::string tone;
  std::vector<std::string> forbidden_words;
  std::string link_text;
  std::vector<std::string> title_candidates, hashtags;
  std::string license_note, voice_id, voice_style;
  std::string created_at, updated_at;

  // Every one of the 17 keys, in field order.
  nlohmann::ordered_json to_json() const;
  // The package form: id and name are required; a missing text is empty and
  // a missing list empty; a null or wrongly typed value is refused.
  static Result<Product> from_json(const nlohmann::json& value);

  template <class V> void visit(V& v) {
    v.req("id", id); v.req("name", name); v.def("brand", brand); v.def("category", category);
    v.def("risk_level", risk_level); v.def("price_text", price_text); v.def("specs", specs);
    v.def("tone", tone); v.def("forbidden_words", forbidden_words); v.def("link_text", link_text);
    v.def("title_candidates", title_candidates); v.def("hashtags", hashtags);
    v.def("license_note", license_note); v.def("voice_id", voice_id); v.def("voice_style", voice_style);
    v.def("created_at", created_at); v.def("updated_at", updated_at);
  }
};

struct ProductPoint {
  SCRIVANE_RECORD(ProductPoint);
  SCRIVANE_ANSWER_RECORD(ProductPoint);
  std::int64_t id = 0, product_id = 0;
  std::string text, evidence;
  std::string kind;  // "feature", "benefit", "proof" or "offer"
  std::int64_t order_index = 0;
  bool enabled = true;
  std::string created_at, updated_at;

  // Every one of the 9 keys, enabled as a boolean.
  nlohmann::ordered_json to_json() const;
  // The package form: id, product_id and text are required; a missing point
  // is enabled, at order_index 0, with empty texts (an empty kind included).
  static Result<ProductPoint> from_json(const nlohmann::json& value);

  template <class V> void visit(V& v) {
    v.req("id", id); v.req("product_id", product_id); v.req("text", text);
    v.def("evidence", evidence); v.def("kind", kind); v.def("order_index", order_index);
    v.def("enabled", enabled); v.def("created_at", created_at); v.def("updated_at", updated_at);
  }
};

// Column lists of the two row readers: the records' fields, in their order.
const std::string& product_columns();
const std::string& product_point_columns();

// Every text column must hold text (NULL is a database error). The four
// JSON list columns never fail the read: text that is not a list of the
// expected shape reads as the empty list.
Result<Product> read_product_row(const db::Statement& row);
// enabled is true for any stored integer but 0.
Result<ProductPoint> read_product_point_row(const db::Statement& row);

// The live product, or nothing (also for a soft-deleted one).
Result<std::optional<Product>> load_product(db::SharedDb& db, std::int64_t product_id);
// The product's live points, disabled ones included, by order_index then id.
// The product itself is not checked: an unknown id gives the empty list.
Result<std::vector<ProductPoint>> query_product_points(db::SharedDb& db, std::int64_t product_id);
// The same two reads on a connection the caller holds (inside a transaction).
Result<std::optional<Product>> load_product(db::Connection& conn, std::int64_t product_id);
Result<std::vector<ProductPoint>> query_product_points(db::Connection& conn, std::int64_t product_id);

}  // namespace scrivane::product
