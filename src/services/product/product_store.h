// The product card's rules and the writers that add products with their
// selling points. The callers that add products hold the state's product
// lock from before their capacity check until the rows are written.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/db.h"
#include "services/product/product.h"
#include "services/product/records.h"
#include "shared/error.h"

namespace scrivane::product {

inline constexpr std::int64_t kMaxLiveProducts = 1000;

// name: control characters removed, trimmed; the other texts and every list
// item: control characters removed only; risk_level copied. NUL survives,
// so that the validation can refuse it.
ProductInput normalize_product_input(ProductInput input);
// The first failure of the card's rules, as InvalidInput.
Result<void> validate_product_card(const ProductInput& input);
// InvalidInput "{prefix}：{message}"; other errors unchanged.
AppError prefix_product_error(std::string_view prefix, AppError error);

// The first 20 characters (all of a shorter text), for quoting a point.
std::string truncate_to_20_chars(std::string_view text);

// Live products.
Result<std::int64_t> count_products(db::SharedDb& db);
Result<std::int64_t> count_products(db::Connection& conn);
// InvalidInput "商品库已有 {} 个商品，再添加 {} 个将超过上限 1000" when the
// live products and `adding` together pass the library's cap.
Result<void> check_product_limit(db::SharedDb& db, std::int64_t adding);
Result<void> check_product_limit(db::Connection& conn, std::int64_t adding);

// The rows of one product and its points on an open connection. Callers
// normalise and validate first; the inserts neither check limits nor that
// the product exists.
Result<bool> product_exists(db::Connection& conn, std::int64_t product_id);
// Absent texts as empty, an absent risk level as "normal", absent lists as [].
Result<std::int64_t> insert_product(db::Connection& conn, const ProductInput& input);
// An absent order_index places the point one past the highest live one.
Result<std::int64_t> insert_product_point(db::Connection& conn, std::int64_t product_id,
                                          const ProductPointInput& input);
// The name is always replaced; an absent field keeps the stored value. Whether
// a live row changed.
Result<bool> update_product_row(db::Connection& conn, std::int64_t product_id, const ProductInput& input);
Result<bool> update_product_point_row(db::Connection& conn, std::int64_t point_id, const ProductPointInput& input);
// The live point, or nothing.
Result<std::optional<ProductPoint>> load_product_point(db::Connection& conn, std::int64_t point_id);
// NotFound "商品 '{}' 不存在" when the product is not live.
Result<std::vector<ProductPoint>> load_product_points(db::SharedDb& db, std::int64_t product_id);

// Live products, newest update first; a search that is not blank matches a
// literal substring of name, brand or category (ASCII letters without case).
Result<std::vector<Product>> list_products(db::SharedDb& db, std::optional<std::string_view> search);

struct NewProduct {
  ProductInput product;
  std::vector<ProductPointInput> points;
};
struct InsertedProduct {
  std::int64_t id = 0;
  std::vector<std::int64_t> point_ids;
};
// All products with their points in one transaction, or none. Neither
// normalises, validates nor checks limits.
Result<std::vector<InsertedProduct>> insert_product_with_points(db::SharedDb& db,
                                                                const std::vector<NewProduct>& items);

// Binds (or with nullopt unbinds) a live work; NotFound "商品 '{}' 不存在" for
// a product that is not live. Whether a row changed.
Result<bool> update_project_product_id(db::SharedDb& db, std::int64_t project_id,
                                       std::optional<std::int64_t> product_id);

}  // namespace scrivane::product
