/*
 * Checks product cards and reads and writes the rows of products and their selling points. Input
 * goes through normalize_product_input, then validate_product_card, then a writer; the writers do
 * not repeat those checks. Single and batch inserts both run through the Inserts helper, which
 * holds the prepared statements. The count and limit overloads on a SharedDb lock it for the one
 * call and go on to the Connection version, which a caller already holding the connection uses
 * directly. A row with deleted_at set counts as absent for the counts, lists and updates.
 */
#include "services/product/product_store.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/order_index.h"
#include "services/product/product_rules.h"
#include "shared/text.h"

namespace scrivane::product {
namespace {

// The first 10 characters, for naming a list item in a message.
std::string first_chars(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t count = 0, i = 0;
  while (i < text.size() && count < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length of the character: 商 starts with 0xE5, below 0xF0, so
    // three bytes are taken. If the text ends inside a character, substr stops at the end and the
    // loop ends too.
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.append(text.substr(i, len));
    i += len;
    ++count;
  }
  return out;
}

// An absent list passes. The item count is checked before any item, and an item that is too long
// is named in the message by the label and its first 10 characters.
Result<void> check_text_list(std::string_view label, const std::optional<std::vector<std::string>>& list,
                             std::size_t item_limit, std::size_t char_limit) {
  if (!list) return {};
  if (list->size() > item_limit)
    return fail(AppError::invalid_input(fmt::format("{}太多（{} 项，上限 {} 项）", label, list->size(), item_limit)));
  for (const auto& item : *list)
    TRY(check_char_limit(fmt::format("{}「{}」", label, first_chars(item, 10)), item, char_limit));
  return {};
}

// An absent text stays absent rather than becoming empty, because update_product_row keeps the
// stored value for the one and overwrites it for the other.
void strip_opt(std::optional<std::string>& text) {
  if (text) text = text::strip_control_chars(*text);
}
void strip_list(std::optional<std::vector<std::string>>& list) {
  if (list)
    for (auto& item : *list) item = text::strip_control_chars(item);
}

Result<std::int64_t> read_count(const db::Statement& r) { return r.read_i64(0); }

// Absent and empty lists both give "[]", which suits an insert. An update has to tell them apart
// before calling this.
std::string list_json(const std::optional<std::vector<std::string>>& list) {
  return list ? nlohmann::json(*list).dump() : "[]";
}

std::string specs_json(const std::optional<std::vector<ProductSpec>>& specs) {
  // Made an array explicitly, because a default JSON value without items would be written as
  // "null" instead of "[]".
  auto out = nlohmann::json::array();
  if (specs)
    for (const auto& s : *specs) out.push_back({{"key", s.key}, {"value", s.value}});
  return out.dump();
}

}  // namespace

// risk_level is missing from the fields below on purpose of the rule that it is copied:
// validate_product_card compares it exactly, so a stray control character gets it refused rather
// than repaired. Spec keys, spec values and list items are stripped but not trimmed, so blanks at
// their ends reach the database.
ProductInput normalize_product_input(ProductInput input) {
  input.name = std::string(text::trim_whitespace(text::strip_control_chars(input.name)));
  for (auto* field : {&input.brand, &input.category, &input.price_text, &input.tone, &input.link_text,
                      &input.license_note, &input.voice_id, &input.voice_style})
    strip_opt(*field);
  if (input.specs)
    for (auto& s : *input.specs) {
      s.key = text::strip_control_chars(s.key);
      s.value = text::strip_control_chars(s.value);
    }
  strip_list(input.forbidden_words);
  strip_list(input.title_candidates);
  strip_list(input.hashtags);
  return input;
}

// Runs in two rounds: first the blank name and NUL in the texts, lists and specs, then lengths,
// counts and the risk level. A card with both a NUL and an overlong field therefore reports the
// NUL. Absent fields are skipped throughout.
Result<void> validate_product_card(const ProductInput& in) {
  if (text::is_blank(in.name)) return fail(AppError::invalid_input("商品名称不能为空"));
  TRY(check_no_nul("商品名称", in.name));
  // The order matters: the loops further down address this table by index, the first six entries
  // with a limit of 200 characters and the last two, link and licence note, with 1000. A new entry
  // means adjusting those index ranges as well.
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"品牌", &in.brand},         {"品类", &in.category},   {"价格文案", &in.price_text},
      {"品牌语气", &in.tone},      {"固定音色", &in.voice_id}, {"音色风格", &in.voice_style},
      {"商品链接", &in.link_text}, {"授权备注", &in.license_note}};
  for (const auto& [label, text] : texts)
    if (*text) TRY(check_no_nul(label, **text));
  const std::pair<const char*, const std::optional<std::vector<std::string>>*> lists[] = {
      {"禁用词", &in.forbidden_words}, {"标题候选", &in.title_candidates}, {"话题", &in.hashtags}};
  for (const auto& [label, list] : lists)
    if (*list)
      for (const auto& item : **list) TRY(check_no_nul(label, item));
  if (in.specs)
    for (const auto& s : *in.specs) {
      TRY(check_no_nul("参数", s.key));
      TRY(check_no_nul("参数", s.value));
    }
  TRY(check_char_limit("商品名称", text::trim_whitespace(in.name), 100));
  // The exact comparison also covers NUL, which the table above does not check for this field: a
  // value with a NUL in it equals neither word.
  if (in.risk_level && *in.risk_level != "normal" && *in.risk_level != "strict")
    return fail(AppError::invalid_input(fmt::format("风险等级「{}」无效，只能是 {}", text::echo_cut(*in.risk_level), "normal / strict")));
  for (std::size_t i = 0; i < 6; ++i)
    if (*texts[i].second) TRY(check_char_limit(texts[i].first, **texts[i].second, 200));
  for (std::size_t i = 6; i < 8; ++i)
    if (*texts[i].second) TRY(check_char_limit(texts[i].first, **texts[i].second, 1000));
  if (in.specs) {
    if (in.specs->size() > 50)
      return fail(AppError::invalid_input(fmt::format("商品参数太多（{} 项，上限 {} 项）", in.specs->size(), 50)));
    for (const auto& s : *in.specs) {
      TRY(check_char_limit("参数名", s.key, 50));
      TRY(check_char_limit("参数值", s.value, 200));
    }
  }
  // The first number is the most items, the second the most characters in one item: up to 200
  // forbidden words of up to 50 characters each.
  TRY(check_text_list("禁用词", in.forbidden_words, 200, 50));
  TRY(check_text_list("标题候选", in.title_candidates, 50, 100));
  TRY(check_text_list("话题", in.hashtags, 50, 50));
  return {};
}

// Puts the context in front of a message about the input, so prefix "A" and message "B" give
// "A：B". An error of another kind is returned as it came, so callers can still tell its kind.
AppError prefix_product_error(std::string_view prefix, AppError error) {
  if (error.kind() != AppError::Kind::InvalidInput) return error;
  return AppError::invalid_input(fmt::format("{}：{}", prefix, error.text()));
}

std::string truncate_to_20_chars(std::string_view text) { return first_chars(text, 20); }

Result<std::int64_t> count_products(db::Connection& conn) {
  auto n = TRY(conn.query_opt<std::int64_t>("SELECT COUNT(*) FROM product WHERE deleted_at IS NULL", read_count));
  return n.value_or(0);
}

Result<std::int64_t> count_products(db::SharedDb& db) {
  auto conn = TRY(db.lock());
  return count_products(*conn);
}

// Reaching the cap is allowed: 998 live products and 2 more make 1000 and pass, while 999 and 2
// are refused. Nothing is reserved here, so the answer holds only while no one else adds products
// before the caller's insert.
Result<void> check_product_limit(db::Connection& conn, std::int64_t adding) {
  const auto count = TRY(count_products(conn));
  if (count + adding > kMaxLiveProducts)
    return fail(AppError::invalid_input(
        fmt::format("商品库已有 {} 个商品，再添加 {} 个将超过上限 {}", count, adding, kMaxLiveProducts)));
  return {};
}

Result<void> check_product_limit(db::SharedDb& db, std::int64_t adding) {
  auto conn = TRY(db.lock());
  return check_product_limit(*conn, adding);
}

Result<bool> product_exists(db::Connection& conn, std::int64_t product_id) {
  auto n = TRY(conn.query_opt<std::int64_t>("SELECT COUNT(*) FROM product WHERE id = ?1 AND deleted_at IS NULL",
                                            read_count, product_id));
  return n.value_or(0) > 0;
}

namespace {

// The placeholders follow the order of the bind_all call in add_product, so a column must be added
// in both places. Columns not named here, such as id, are filled in by the database.
constexpr const char* kInsertProductSql =
    "INSERT INTO product (name, brand, category, risk_level, price_text, specs, tone, forbidden_words, link_text, "
    "title_candidates, hashtags, license_note, voice_id, voice_style) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
    "?10, ?11, ?12, ?13, ?14)";
constexpr const char* kInsertPointSql =
    "INSERT INTO product_point (product_id, text, evidence, kind, order_index, enabled) VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6)";

// The inserts of one call share their prepared statements: an import writes
// tens of thousands of rows.
struct Inserts {
  // The connection is borrowed and must outlive this object. Each statement is prepared at its
  // first use, so a call that adds no points never prepares the point insert.
  db::Connection& conn;
  std::optional<db::Statement> product, point;

  Result<std::int64_t> add_product(const ProductInput& p) {
    if (!product) product = TRY(conn.prepare(kInsertProductSql));
    // SQLite refuses new bindings on a statement that has run and has not been reset, so this is
    // needed from the second row on.
    product->reset();
    const std::string empty;
    TRY(product->bind_all(p.name, p.brand.value_or(empty), p.category.value_or(empty), p.risk_level.value_or("normal"),
                          p.price_text.value_or(empty), specs_json(p.specs), p.tone.value_or(empty),
                          list_json(p.forbidden_words), p.link_text.value_or(empty), list_json(p.title_candidates),
                          list_json(p.hashtags), p.license_note.value_or(empty), p.voice_id.value_or(empty),
                          p.voice_style.value_or(empty)));
    TRY(product->run());
    // Read straight after the insert, because the next insert on this connection replaces the
    // value.
    return conn.last_insert_rowid();
  }

  // A given order_index is checked and used as it is. Without one, the highest live index is
  // looked up again for each point, so points added earlier in the same transaction count: after
  // live indexes 0, 1 and 4 the next two points get 5 and 6.
  Result<std::int64_t> add_point(std::int64_t product_id, const ProductPointInput& p) {
    TRY(db::check_order_index(p.order_index));
    const std::int64_t order =
        p.order_index ? *p.order_index
                      : TRY(db::next_order_index(
                            conn, "SELECT MAX(order_index) FROM product_point WHERE product_id = ?1 AND deleted_at IS NULL",
                            product_id));
    if (!point) point = TRY(conn.prepare(kInsertPointSql));
    point->reset();
    TRY(point->bind_all(product_id, p.text, p.evidence.value_or(std::string()), p.kind.value_or("feature"), order,
                        p.enabled.value_or(true)));
    TRY(point->run());
    return conn.last_insert_rowid();
  }
};

}  // namespace

Result<std::int64_t> insert_product(db::Connection& conn, const ProductInput& p) {
  return Inserts{conn, {}, {}}.add_product(p);
}

Result<std::int64_t> insert_product_point(db::Connection& conn, std::int64_t product_id,
                                          const ProductPointInput& point) {
  return Inserts{conn, {}, {}}.add_point(product_id, point);
}

// An absent field is bound as NULL, and COALESCE then falls back to the stored column. An empty
// text or "[]" is not NULL, so it does clear the column. The name has no fallback and must be
// given in every update.
Result<bool> update_product_row(db::Connection& conn, std::int64_t product_id, const ProductInput& p) {
  // Keeps an absent list absent. Passing it straight to list_json would give "[]" and wipe the
  // stored list.
  auto list = [](const std::optional<std::vector<std::string>>& l) -> std::optional<std::string> {
    if (!l) return std::nullopt;
    return list_json(l);
  };
  std::optional<std::string> specs;
  if (p.specs) specs = specs_json(p.specs);
  TRY(conn.execute(
      "UPDATE product SET name = ?2, brand = COALESCE(?3, brand), category = COALESCE(?4, category), risk_level = "
      "COALESCE(?5, risk_level), price_text = COALESCE(?6, price_text), specs = COALESCE(?7, specs), tone = "
      "COALESCE(?8, tone), forbidden_words = COALESCE(?9, forbidden_words), link_text = COALESCE(?10, link_text), "
      "title_candidates = COALESCE(?11, title_candidates), hashtags = COALESCE(?12, hashtags), license_note = "
      "COALESCE(?13, license_note), voice_id = COALESCE(?14, voice_id), voice_style = COALESCE(?15, voice_style), "
      "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
      product_id, p.name, p.brand, p.category, p.risk_level, p.price_text, specs, p.tone, list(p.forbidden_words),
      p.link_text, list(p.title_candidates), list(p.hashtags), p.license_note, p.voice_id, p.voice_style));
  // SQLite counts a matched row even if its values stay the same, so false means that no live
  // product has this id.
  return conn.changes() > 0;
}

// The order check gets the stored index by query along with the new one, and it has to run before
// the update overwrites the stored one. Setting enabled to false works with COALESCE, since only
// NULL falls back to the old value.
Result<bool> update_product_point_row(db::Connection& conn, std::int64_t point_id, const ProductPointInput& p) {
  TRY(db::check_order_change(conn, "SELECT order_index FROM product_point WHERE id = ?1", point_id, p.order_index));
  TRY(conn.execute(
      "UPDATE product_point SET text = ?2, evidence = COALESCE(?3, evidence), kind = COALESCE(?4, kind), "
      "order_index = COALESCE(?5, order_index), enabled = COALESCE(?6, enabled), updated_at = datetime('now', "
      "'localtime') WHERE id = ?1 AND deleted_at IS NULL",
      point_id, p.text, p.evidence, p.kind, p.order_index, p.enabled));
  return conn.changes() > 0;
}

Result<std::optional<ProductPoint>> load_product_point(db::Connection& conn, std::int64_t point_id) {
  // Built once and reused. The column list comes from the reader's own module, so that the columns
  // arrive in the order read_product_point_row expects.
  static const std::string sql =
      fmt::format("SELECT {} FROM product_point WHERE id = ?1 AND deleted_at IS NULL", product_point_columns());
  return conn.query_opt<ProductPoint>(sql, read_product_point_row, point_id);
}

Result<std::vector<ProductPoint>> load_product_points(db::SharedDb& db, std::int64_t product_id) {
  // query_product_points gives an empty list for an unknown product, so the product is loaded
  // first to tell "no such product" from "no points".
  if (!TRY(load_product(db, product_id)))
    return fail(AppError::not_found(fmt::format("商品 '{}' 不存在", product_id)));
  return query_product_points(db, product_id);
}

Result<std::vector<Product>> list_products(db::SharedDb& db, std::optional<std::string_view> search) {
  static const std::string base = fmt::format("SELECT {} FROM product WHERE deleted_at IS NULL", product_columns());
  const auto wanted = search ? text::trim_whitespace(*search) : std::string_view();
  auto conn = TRY(db.lock());
  if (wanted.empty())
    return conn->query_list<Product>(base + " ORDER BY updated_at DESC, id DESC", read_product_row);
  // The LIKE wildcards and the escape character itself get a backslash, so that they match
  // literally: a search for 50%_a becomes 50\%\_a, and only then are the outer % signs added.
  std::string escaped;
  for (char c : wanted) {
    if (c == '%' || c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return conn->query_list<Product>(base +
                                       " AND (name LIKE ?1 ESCAPE '\\' OR brand LIKE ?1 ESCAPE '\\' OR category "
                                       "LIKE ?1 ESCAPE '\\') ORDER BY updated_at DESC, id DESC",
                                   read_product_row, fmt::format("%{}%", escaped));
}

// The lock is held for the whole batch. Any TRY that fails before the commit returns with the
// transaction uncommitted, so no product of the batch stays behind. The result follows the order
// of items, and each point_ids the order of that item's points.
Result<std::vector<InsertedProduct>> insert_product_with_points(db::SharedDb& db,
                                                                const std::vector<NewProduct>& items) {
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  std::vector<InsertedProduct> out;
  out.reserve(items.size());
  // Declared after the connection and the transaction, so that its statements are destroyed before
  // either of them.
  Inserts inserts{*conn, {}, {}};
  for (const auto& item : items) {
    InsertedProduct inserted{TRY(inserts.add_product(item.product)), {}};
    inserted.point_ids.reserve(item.points.size());
    for (const auto& point : item.points) inserted.point_ids.push_back(TRY(inserts.add_point(inserted.id, point)));
    out.push_back(std::move(inserted));
  }
  TRY(tx.commit());
  return out;
}

// The product check and the update run under one lock. A product that is not live is an error,
// while a project that is not live only gives false. An absent product_id is bound as NULL, which
// clears the link.
Result<bool> update_project_product_id(db::SharedDb& db, std::int64_t project_id,
                                       std::optional<std::int64_t> product_id) {
  auto conn = TRY(db.lock());
  if (product_id) {
    if (!TRY(product_exists(*conn, *product_id))) return fail(AppError::not_found(fmt::format("商品 '{}' 不存在", *product_id)));
  }
  TRY(conn->execute("UPDATE project SET product_id = ?2, updated_at = datetime('now', 'localtime') WHERE id = ?1 AND "
                    "deleted_at IS NULL",
                    project_id, product_id));
  return conn->changes() > 0;
}

}  // namespace scrivane::product
