// The product library's own writes, as the page's commands and the
// assistant's tools run them. Writers that count or compare before they
// insert hold the product lock and do the count, the comparison and the
// insert in one immediate transaction, so two writers can never both pass a
// cap or add twin points.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/product/product.h"
#include "services/product/records.h"
#include "services/product/selling_points.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::product {

inline constexpr std::size_t kMaxPastedPointBytes = 2 * 1024 * 1024;

struct ProductDetail {
  SCRIVANE_ANSWER_RECORD(ProductDetail);
  Product product;
  std::vector<ProductPoint> points;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("product", product); v.field("points", points); }
};

// NotFound "商品 '{}' 不存在" for a product that is not live.
Result<ProductDetail> get_product_detail(db::SharedDb& db, std::int64_t product_id);

Result<std::int64_t> create_product(db::SharedDb& db, std::mutex& product_lock, ProductInput input);
Result<void> update_product(db::SharedDb& db, std::int64_t product_id, ProductInput input);
// Soft delete of the product and its live points; bindings to it stay.
Result<void> delete_product(db::SharedDb& db, std::int64_t product_id);

Result<std::int64_t> add_product_point(db::SharedDb& db, std::mutex& product_lock, std::int64_t product_id,
                                       ProductPointInput input);
Result<void> update_product_point(db::SharedDb& db, std::mutex& product_lock, std::int64_t point_id,
                                  ProductPointInput input);
Result<void> delete_product_point(db::SharedDb& db, std::int64_t point_id);
// The named points first, in the order given, then the others in their
// order; positions renumbered from 0.
Result<void> reorder_product_points(db::SharedDb& db, std::int64_t product_id, const std::vector<std::int64_t>& ids);

struct BatchAddPointsResult {
  SCRIVANE_ANSWER_RECORD(BatchAddPointsResult);
  std::vector<std::int64_t> added;
  // The parser's refusals first, then the points the library already has (line 0).
  std::vector<SkippedLine> skipped;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("added", added); v.field("skipped", skipped); }
};
// One point per pasted line, all or none: a batch that would pass the
// product's 100 points adds nothing.
Result<BatchAddPointsResult> batch_add_product_points(db::SharedDb& db, std::mutex& product_lock,
                                                      std::int64_t product_id, std::string_view text);

}  // namespace scrivane::product
