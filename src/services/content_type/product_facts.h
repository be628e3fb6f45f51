// The facts of the product a product work is bound to: the card and its
// enabled selling points, put in front of a prompt as its only source of
// facts, with the matching constraint in the system prompt.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/content_type/mod.h"
#include "services/product/product.h"

namespace scrivane::content_type {

inline constexpr std::string_view kProductLogTarget = "scrivane_lib::services::content_type::product";

// Lives only while one prompt is built.
struct BoundProduct {
  product::Product product;
  std::vector<product::ProductPoint> points;  // enabled only, in list order
};

// The product of a work whose content type is exactly "product", with its
// enabled points. Never fails: a missing or unreadable work, product or
// point list gives nothing (read errors are logged as warnings).
std::optional<BoundProduct> load_bound_product(db::SharedDb& db, std::int64_t project_id);

// Binds a product work to a product, or unbinds it given none. Binding moves
// the work's shots off points of any other product in the same transaction;
// unbinding leaves the shots as they are. Only a work whose template has a
// product card takes a product.
Result<void> bind_project_product(db::SharedDb& db, std::int64_t project_id, std::optional<std::int64_t> product_id);

// Appends the facts constraint to the first system message and puts the
// product block before the first user message's content. With the point
// index, the model is also asked to name the numbered point of each shot.
void inject_product_facts(Messages& messages, const BoundProduct& bound, bool with_point_index);

}  // namespace scrivane::content_type
