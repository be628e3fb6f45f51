// The product card's rules and the writers that add products with their
// selling points. The callers that add products hold the state's product
// lock from before their capacity check until the rows are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "database/db.h"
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

// Live products.
Result<std::int64_t> count_products(db::SharedDb& db);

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
