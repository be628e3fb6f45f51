// The assistant's one writer of the product library: a product card and its
// selling points, checked as a whole, then written in one transaction; a
// failed call leaves the product and its points as they were.
#include "mcp/tool_arms.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "mcp/args.h"
#include "services/product/library.h"
#include "services/product/product_rules.h"
#include "services/product/product_store.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace scrivane::mcp {
namespace {

using product::kMaxLivePointsPerProduct;

// Every member but productId; null counts as absent.
struct UpsertProductArgs {
  SCRIVANE_RECORD(UpsertProductArgs);
  std::optional<std::string> name, brand, category, risk_level, price_text, tone, link_text, license_note, voice_id,
      voice_style;
  std::optional<std::vector<product::ProductSpec>> specs;
  std::optional<std::vector<std::string>> forbidden_words, title_candidates, hashtags;
  std::optional<std::vector<product::UpsertPointArgs>> points;
  template <class V> void visit(V& v) {
    v.opt("name", name); v.opt("brand", brand); v.opt("category", category); v.opt("risk_level", risk_level);
    v.opt("price_text", price_text); v.opt("tone", tone); v.opt("link_text", link_text);
    v.opt("license_note", license_note); v.opt("voice_id", voice_id); v.opt("voice_style", voice_style);
    v.opt("specs", specs); v.opt("forbidden_words", forbidden_words); v.opt("title_candidates", title_candidates);
    v.opt("hashtags", hashtags); v.opt("points", points);
  }
};

product::ProductInput product_input(UpsertProductArgs& a, std::string name) {
  product::ProductInput in;
  in.name = std::move(name);
  in.brand = std::move(a.brand);
  in.category = std::move(a.category);
  in.risk_level = std::move(a.risk_level);
  in.price_text = std::move(a.price_text);
  in.specs = std::move(a.specs);
  in.tone = std::move(a.tone);
  in.forbidden_words = std::move(a.forbidden_words);
  in.link_text = std::move(a.link_text);
  in.title_candidates = std::move(a.title_candidates);
  in.hashtags = std::move(a.hashtags);
  in.license_note = std::move(a.license_note);
  in.voice_id = std::move(a.voice_id);
  in.voice_style = std::move(a.voice_style);
  return in;
}

// One point of the request, decided against the stored points.
struct Entry {
  product::ProductPointInput input;
  std::string key;                     // the half-width text that two points are compared by
  std::optional<std::int64_t> target;  // the stored point it updates; none: a new point
  bool changed = true;                 // its text differs from the stored one (always for a new point)
};

RpcResult<std::vector<Entry>> plan_points(const std::vector<product::UpsertPointArgs>& points,
                                          const std::vector<product::ProductPoint>& existing) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    Entry e;
    e.input = product::normalize_point_input({p.text, p.evidence, p.kind, p.order_index, p.enabled});
    TRY_RPC(product::validate_selling_point(e.input));
    e.key = text::to_halfwidth(e.input.text);
    if (p.id) {
      auto stored = std::ranges::find(existing, *p.id, &product::ProductPoint::id);
      if (stored == existing.end())
        return rpc_error(fmt::format("points[{}]：卖点 {} 不属于该商品（或已删除）", i, *p.id));
      e.target = *p.id;
      e.changed = e.key != text::to_halfwidth(stored->text);
    } else if (auto same = std::ranges::find_if(
                   existing, [&](const product::ProductPoint& s) { return text::to_halfwidth(s.text) == e.key; });
               same != existing.end()) {
      e.target = same->id;
      e.changed = false;
    }
    for (const auto& earlier : entries) {
      if (earlier.key == e.key && (earlier.changed || e.changed))
        return rpc_error(fmt::format("points[{}]：请求里有重复的卖点「{}」", i, e.input.text));
      if (e.target && earlier.target == e.target)
        return rpc_error(fmt::format("points[{}]：请求里有两条指向同一个卖点 {}", i, *e.target));
    }
    entries.push_back(std::move(e));
  }
  // A changed text may not become the text of a stored point left alone.
  for (const auto& e : entries) {
    if (!e.changed) continue;
    for (const auto& s : existing) {
      const bool touched = std::ranges::any_of(entries, [&](const Entry& o) { return o.target == s.id; });
      if (!touched && text::to_halfwidth(s.text) == e.key)
        return rpc_error(fmt::format("已有相同的卖点「{}」", e.input.text));
    }
  }
  const auto added = static_cast<std::size_t>(std::ranges::count_if(entries, [](const Entry& e) { return !e.target; }));
  if (existing.size() + added > kMaxLivePointsPerProduct) {
    const std::size_t room = existing.size() >= kMaxLivePointsPerProduct ? 0 : kMaxLivePointsPerProduct - existing.size();
    return rpc_error(fmt::format("该商品已有 {} 条卖点，再新增 {} 条将超过上限 {}（最多还能新增 {} 条）", existing.size(),
                                 added, kMaxLivePointsPerProduct, room));
  }
  return entries;
}

AppError product_missing(std::int64_t id) { return AppError::not_found(fmt::format("商品 '{}' 不存在", id)); }

// The product row and every point in one transaction: any failure before the
// commit rolls all of it back.
Result<std::int64_t> write_upsert(db::SharedDb& db, std::optional<std::int64_t> product_id,
                                  const product::ProductInput& input, const std::vector<Entry>& entries) {
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn, "BEGIN IMMEDIATE"));
  std::int64_t id = 0;
  if (product_id) {
    id = *product_id;
    if (!TRY(product::update_product_row(*conn, id, input))) return fail(product_missing(id));
  } else {
    id = TRY(product::insert_product(*conn, input));
  }
  for (const auto& e : entries) {
    if (!e.target) {
      TRY(product::insert_product_point(*conn, id, e.input));
      continue;
    }
    auto point_missing = [&] {
      return AppError::not_found(fmt::format("卖点 '{}' 不属于商品 {}", *e.target, id));
    };
    const auto live = TRY(conn->query_opt<std::int64_t>(
        "SELECT COUNT(*) FROM product_point WHERE id = ?1 AND product_id = ?2 AND deleted_at IS NULL",
        [](db::Statement& s) { return s.read_i64(0); }, *e.target, id));
    if (live.value_or(0) == 0) return fail(point_missing());
    if (!TRY(product::update_product_point_row(*conn, *e.target, e.input))) return fail(point_missing());
  }
  TRY(tx.commit());
  return id;
}

// Written out: the card and its selling points are written in one transaction.
RpcResult<Json> upsert_product(const McpHost& host, const Json& args, const McpCaller&) {
  const auto product_id = TRY_RPC(optional_int_arg(args, "productId"));
  if (!args.is_object()) return rpc_error("参数必须是 JSON 对象");
  Json rest = args;
  rest.erase("productId");
  UpsertProductArgs request;
  // Strict at every depth, each key in either spelling: a misspelt key in a
  // spec or a point is refused, not dropped.
  if (auto e = json_read::read_strict(rest, request, {}, true)) return rpc_error(fmt::format("参数不合法：{}", *e));
  if (!request.name && !product_id) return rpc_error("新建商品必须提供 name");

  // No other product write between the checks below and the write.
  const ServiceContext ctx = host.services();
  std::lock_guard hold(ctx.product_lock);
  std::optional<product::ProductDetail> stored;
  auto load = [&]() -> RpcResult<void> {
    if (!stored) stored = TRY_RPC(product::get_product_detail(ctx.db, *product_id));
    return {};
  };
  if (!request.name) TRY_RPC(load());
  std::string name = request.name ? *request.name : stored->product.name;
  auto input = product::normalize_product_input(product_input(request, std::move(name)));
  TRY_RPC(product::validate_product_card(input));
  if (product_id) TRY_RPC(load());
  else TRY_RPC(product::check_product_limit(ctx.db, 1));
  const std::vector<product::ProductPoint> none;
  const auto entries = TRY_RPC(plan_points(request.points.value_or(std::vector<product::UpsertPointArgs>{}),
                                           stored ? stored->points : none));
  const auto id = TRY_RPC(write_upsert(ctx.db, product_id, input, entries));
  return Json(TRY_RPC(product::get_product_detail(ctx.db, id)).to_json());
}

constexpr ToolArm kArms[] = {{"upsert_product", upsert_product}};

}  // namespace

std::span<const ToolArm> product_arms() { return kArms; }

}  // namespace scrivane::mcp
