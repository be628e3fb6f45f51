/*
 * Runs the writes of products and selling points, from input checks to commit. Input is normalized
 * and validated before a lock is taken. Writes that must respect a cap or refuse twin texts then
 * go through library_write, whose callback does its reads and inserts on the one connection it is
 * handed. The other writes take only the database lock, as they neither count rows nor compare
 * texts. Missing and soft-deleted rows are treated alike, as not found.
 */
#include "services/product/library.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/row_change.h"
#include "services/product/product_rules.h"
#include "services/product/product_store.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::product {
namespace {

AppError product_missing(std::int64_t id) { return AppError::not_found(fmt::format("商品 '{}' 不存在", id)); }
AppError point_missing(std::int64_t id) { return AppError::not_found(fmt::format("卖点 '{}' 不存在", id)); }

// An immediate transaction takes the write lock at once, so the reads that
// decide an insert see what the insert lands on.
Result<db::Transaction> begin_write(db::Connection& conn) { return db::Transaction::begin(conn, "BEGIN IMMEDIATE"); }

// A write of the library: under the product lock, its checks and inserts in
// one immediate transaction, committed when `write` succeeds.
template <class F>
auto library_write(db::SharedDb& db, std::mutex& product_lock, F&& write)
    -> decltype(write(std::declval<db::Connection&>())) {
  // Locks are taken in a fixed order, product lock first and connection second, and released in
  // reverse: the transaction ends before the connection is given back, and the product lock goes
  // last. A new writer that needs both should keep this order, or two threads could each wait for
  // the other.
  std::lock_guard hold(product_lock);
  auto conn = TRY(db.lock());
  auto tx = TRY(begin_write(*conn));
  auto out = write(*conn);
  // A callback that returns an error skips the commit, so it may fail halfway through its inserts
  // without keeping the earlier ones.
  if (out) TRY(tx.commit());
  return out;
}

// Texts are compared by their half-width form, so "ABC" and its full-width spelling count as the
// same point. An update passes the point's own id as `except_id`, or the point would be found to
// be its own twin.
bool has_same_point(const std::vector<ProductPoint>& points, std::string_view text, std::int64_t except_id = 0) {
  const auto key = text::to_halfwidth(text);
  return std::ranges::any_of(points, [&](const ProductPoint& p) {
    return p.id != except_id && text::to_halfwidth(p.text) == key;
  });
}

}  // namespace

nlohmann::ordered_json ProductDetail::to_json() const { return record_json::write(*this); }

Result<ProductDetail> get_product_detail(db::SharedDb& db, std::int64_t product_id) {
  auto conn = TRY(db.lock());
  auto product = TRY(load_product(*conn, product_id));
  if (!product) return fail(product_missing(product_id));
  return ProductDetail{std::move(*product), TRY(query_product_points(*conn, product_id))};
}

Result<std::int64_t> create_product(db::SharedDb& db, std::mutex& product_lock, ProductInput input) {
  // Normalizing comes first so that validation judges the very text that will be stored.
  input = normalize_product_input(std::move(input));
  TRY(validate_product_card(input));
  return library_write(db, product_lock, [&](db::Connection& conn) -> Result<std::int64_t> {
    TRY(check_product_limit(conn, 1));
    return insert_product(conn, input);
  });
}

Result<void> update_product(db::SharedDb& db, std::int64_t product_id, ProductInput input) {
  input = normalize_product_input(std::move(input));
  TRY(validate_product_card(input));
  auto conn = TRY(db.lock());
  if (!TRY(update_product_row(*conn, product_id, input))) return fail(product_missing(product_id));
  return {};
}

Result<void> delete_product(db::SharedDb& db, std::int64_t product_id) {
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  TRY(conn->execute("UPDATE product SET deleted_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                    product_id));
  // Read before the next UPDATE, because changes() reports only the latest statement. Zero means
  // that the product is missing or already deleted, and the points are then left alone.
  if (conn->changes() == 0) return fail(product_missing(product_id));
  TRY(conn->execute("UPDATE product_point SET deleted_at = datetime('now', 'localtime') WHERE product_id = ?1 AND "
                    "deleted_at IS NULL",
                    product_id));
  TRY(tx.commit());
  return {};
}

Result<std::int64_t> add_product_point(db::SharedDb& db, std::mutex& product_lock, std::int64_t product_id,
                                       ProductPointInput input) {
  input = normalize_point_input(std::move(input));
  TRY(validate_selling_point(input));
  return library_write(db, product_lock, [&](db::Connection& conn) -> Result<std::int64_t> {
    if (!TRY(product_exists(conn, product_id))) return fail(product_missing(product_id));
    const auto points = TRY(query_product_points(conn, product_id));
    // Tested before the insert with >=, so a product at the cap takes no further point and one
    // below it may just reach it.
    if (points.size() >= kMaxLivePointsPerProduct)
      return fail(AppError::invalid_input(
          fmt::format("该商品已有 {} 条卖点，已达上限 {}", points.size(), kMaxLivePointsPerProduct)));
    if (has_same_point(points, input.text)) return fail(AppError::invalid_input("已有相同的卖点"));
    return insert_product_point(conn, product_id, input);
  });
}

Result<void> update_product_point(db::SharedDb& db, std::mutex& product_lock, std::int64_t point_id,
                                  ProductPointInput input) {
  input = normalize_point_input(std::move(input));
  TRY(validate_selling_point(input));
  return library_write(db, product_lock, [&](db::Connection& conn) -> Result<void> {
    auto stored = TRY(load_product_point(conn, point_id));
    if (!stored) return fail(point_missing(point_id));
    // Twins are looked for only when the comparison key changes. An edit that keeps the key, such
    // as switching a letter between full and half width, therefore goes through even if an older
    // twin is already stored.
    if (text::to_halfwidth(input.text) != text::to_halfwidth(stored->text)) {
      const auto points = TRY(query_product_points(conn, stored->product_id));
      if (has_same_point(points, input.text, point_id)) return fail(AppError::invalid_input("已有相同的卖点"));
    }
    // The update reports separately whether it found its row, and a miss gives the same error as
    // the failed load above.
    if (!TRY(update_product_point_row(conn, point_id, input))) return fail(point_missing(point_id));
    return {};
  });
}

Result<void> delete_product_point(db::SharedDb& db, std::int64_t point_id) {
  return db::change_row(db, point_missing, SCRIVANE_SOFT_DELETE("product_point"), point_id);
}

Result<void> reorder_product_points(db::SharedDb& db, std::int64_t product_id, const std::vector<std::int64_t>& ids) {
  TRY(load_product_points(db, product_id));
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  // The vector keeps the present order for the points the caller leaves out; the set built from it
  // below answers membership quickly.
  const auto live = TRY(conn->query_list<std::int64_t>(
      "SELECT id FROM product_point WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC",
      [](const db::Statement& r) { return r.read_i64(0); }, product_id));
  const std::unordered_set<std::int64_t> live_set(live.begin(), live.end());
  std::unordered_set<std::int64_t> named;
  std::vector<std::int64_t> order;
  order.reserve(live.size());
  // The whole list is checked before the first UPDATE, so a refused list changes no position.
  // Membership is tested first and insert().second then catches an id given twice.
  for (auto id : ids) {
    if (!live_set.contains(id) || !named.insert(id).second)
      return fail(AppError::invalid_input(
          fmt::format("卖点 {} 不属于商品 {}（或重复 / 已删除），无法排序", id, product_id)));
    order.push_back(id);
  }
  // Unnamed points follow in their old order. With live points 5, 7, 9 and `ids` 9, 5 the result
  // is 9, 5, 7 at positions 0, 1, 2. An empty `ids` keeps the order and only closes gaps in the
  // numbering.
  for (auto id : live)
    if (!named.contains(id)) order.push_back(id);
  for (std::size_t n = 0; n < order.size(); ++n)
    TRY(conn->execute("UPDATE product_point SET order_index = ?2, updated_at = datetime('now', 'localtime') WHERE id "
                      "= ?1",
                      order[n], static_cast<std::int64_t>(n)));
  TRY(tx.commit());
  return {};
}

nlohmann::ordered_json BatchAddPointsResult::to_json() const { return record_json::write(*this); }

Result<BatchAddPointsResult> batch_add_product_points(db::SharedDb& db, std::mutex& product_lock,
                                                      std::int64_t product_id, std::string_view text) {
  // The size is checked before parsing, so an oversized paste costs no parsing and no lock.
  if (text.size() > kMaxPastedPointBytes)
    return fail(AppError::invalid_input(fmt::format("粘贴内容过大（上限 {} MB）", kMaxPastedPointBytes >> 20)));
  auto parsed = parse_selling_point_lines(text, false);
  return library_write(db, product_lock, [&](db::Connection& conn) -> Result<BatchAddPointsResult> {
    if (!TRY(product_exists(conn, product_id))) return fail(product_missing(product_id));
    const auto live = TRY(query_product_points(conn, product_id));
    std::unordered_set<std::string> keys;
    // Half-width keys, the same comparison as has_same_point, but built once for the batch instead
    // of converting each stored text again for each pasted line.
    for (const auto& p : live) keys.insert(text::to_halfwidth(p.text));
    BatchAddPointsResult out;
    out.skipped = std::move(parsed.skipped);
    std::vector<std::string> kept;
    for (auto& point : parsed.points) {
      if (keys.contains(text::to_halfwidth(point))) out.skipped.push_back({0, std::move(point), "库里已有相同的卖点"});
      else kept.push_back(std::move(point));
    }
    // Only points that would really be inserted count towards the cap; skipped twins do not. With
    // a cap of 100, 98 live points and 3 kept ones make 101, so the batch is refused and the
    // message offers room for 2.
    const auto e = live.size(), k = kept.size();
    if (e + k > kMaxLivePointsPerProduct)
      return fail(AppError::invalid_input(fmt::format(
          "该商品已有 {} 条卖点，再添加 {} 条将超过上限 {}（最多还能添加 {} 条）", e, k, kMaxLivePointsPerProduct,
          e > kMaxLivePointsPerProduct ? 0 : kMaxLivePointsPerProduct - e)));
    // An insert that fails leaves the callback with its error, and library_write then does not
    // commit the points added before it.
    for (auto& point : kept) {
      ProductPointInput input;
      input.text = std::move(point);
      out.added.push_back(TRY(insert_product_point(conn, product_id, input)));
    }
    return out;
  });
}

}  // namespace scrivane::product
