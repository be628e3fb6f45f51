/*
 * Turns a delimited table of products into drafts with warnings, and drafts into stored products.
 * parse_products_import picks the file or the pasted text and hands it to parse_products_text,
 * which maps the header to columns and folds the rows into one draft per product name. Problems
 * inside a row become warnings, while problems with the table as a whole end the parse with an
 * error. build_product_import_record turns a draft into a checked record; the preview runs it to
 * foretell refusals, and import_products runs it again before writing.
 */
#include "services/product_import/product_import.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/product/product_rules.h"
#include "services/product/selling_points.h"
#include "services/storyboard/import/import.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::product_import {
namespace {

using text::trim_whitespace;

AppError invalid(std::string message) { return AppError::invalid_input(std::move(message)); }

// The values index Columns, so they must run from 0 without gaps, and kFieldCount must stay last
// to give the array its size.
enum Field { Name, Brand, Category, Risk, Price, Tone, Link, License, Specs, Forbidden, Hashtags, Point, Evidence,
             Kind, kFieldCount };

struct FieldAliases {
  Field field;
  std::vector<std::string_view> aliases;
};

// Tried field by field in this order; the first equal alias wins.
const std::vector<FieldAliases>& column_aliases() {
  static const std::vector<FieldAliases> rows = {
      {Name, {"商品名称", "商品名", "商品", "产品名称", "产品名", "产品", "名称", "name", "product", "productname"}},
      {Brand, {"品牌", "brand"}},
      {Category, {"品类", "类目", "类别", "分类", "category"}},
      {Risk, {"风险等级", "风险", "risk", "risklevel"}},
      {Price, {"价格", "售价", "价格文案", "促销", "活动", "price", "pricetext"}},
      {Tone, {"品牌语气", "语气", "tone"}},
      {Link, {"链接", "商品链接", "link", "url"}},
      {License, {"授权备注", "授权", "资质", "备注", "license", "licensenote", "note"}},
      {Specs, {"参数", "规格", "商品参数", "specs", "spec"}},
      {Forbidden, {"禁用词", "违禁词", "商品禁用词", "forbidden", "forbiddenwords"}},
      {Hashtags, {"话题", "话题标签", "标签", "hashtags", "tags", "tag"}},
      {Point, {"卖点", "卖点列表", "卖点文本", "points", "point", "features", "sellingpoints"}},
      {Evidence, {"依据", "卖点依据", "出处", "证据", "evidence"}},
      {Kind, {"卖点类型", "类型", "kind", "pointkind"}},
  };
  return rows;
}

std::optional<Field> field_of(std::string_view header) {
  // Header and alias pass through the same normalisation and must then be equal as a whole: 商品链接
  // finds Link although 商品 alone is an alias of Name.
  const auto key = text::normalize_header_text(header);
  for (const auto& row : column_aliases())
    for (auto alias : row.aliases)
      if (text::normalize_header_text(alias) == key) return row.field;
  return std::nullopt;
}

std::optional<std::string_view> value_alias(std::string_view cell,
                                            std::initializer_list<std::pair<std::string_view, std::string_view>> table) {
  const auto key = text::normalize_header_text(cell);
  for (const auto& [alias, value] : table)
    if (text::normalize_header_text(alias) == key) return value;
  return std::nullopt;
}

std::optional<std::string_view> risk_alias(std::string_view cell) {
  return value_alias(cell, {{"normal", "normal"}, {"普通", "normal"}, {"正常", "normal"}, {"一般", "normal"},
                            {"低", "normal"}, {"low", "normal"}, {"strict", "strict"}, {"严格", "strict"},
                            {"高", "strict"}, {"high", "strict"}, {"功效类", "strict"}});
}

// These are cell values, separate from the header aliases: 参数 in a kind cell means feature, while
// as a header it names the Specs column. An unknown word gives nullopt and leaves the warning to
// the caller.
std::optional<std::string_view> kind_alias(std::string_view cell) {
  return value_alias(cell, {{"feature", "feature"}, {"功能", "feature"}, {"特性", "feature"}, {"参数", "feature"},
                            {"benefit", "benefit"}, {"利益", "benefit"}, {"好处", "benefit"}, {"体验", "benefit"},
                            {"proof", "proof"}, {"背书", "proof"}, {"证明", "proof"}, {"信任", "proof"},
                            {"证据", "proof"}, {"offer", "offer"}, {"优惠", "offer"}, {"促销", "offer"},
                            {"活动", "offer"}, {"福利", "offer"}});
}

// UTF-8 decoding for the lower-case key; an ill-formed byte stays a byte.
std::string unicode_lower(std::string_view s) {
  std::string out;
  std::u32string lowered;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; 0 marks a byte that can't start one, such as a
    // stray continuation byte. For C3 89 (É) the length is 2, the lead leaves 3, and (3 << 6) | 9
    // gives U+00C9.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= s.size();
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + k]);
      ok = (cb & 0xC0) == 0x80;
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      // Copy one byte and go on at the next, so a valid character right after a broken one is
      // still decoded.
      out += s[i++];
      continue;
    }
    lowered.clear();
    text::append_lower(lowered, c);
    for (char32_t l : lowered) text::append_utf8(out, l);
    i += len;
  }
  return out;
}

// Appends the cell's words to the list, keeping the first spelling of a repeat. Words within the
// cell are compared by unicode_lower, words already in the list by ASCII case: with Sale in the
// list, the cell "SALE,New,new" adds New alone.
void add_words(std::vector<std::string>& list, std::string_view cell, std::initializer_list<std::string_view> seps) {
  std::unordered_set<std::string> in_cell;
  for (auto item : text::split_any(cell, seps)) {
    if (!in_cell.insert(unicode_lower(item)).second) continue;
    const auto key = text::ascii_lower(item);
    bool known = false;
    for (const auto& have : list) known = known || text::ascii_lower(have) == key;
    if (!known) list.emplace_back(item);
  }
}

// Splits a cell into name and value pairs, one per line, semicolon or bar. Pairs are appended as
// they come, so a name repeated in a later row is kept twice.
void add_specs(std::vector<product::ProductSpec>& specs, std::string_view cell) {
  const auto lf = text::normalize_line_ends(cell);
  for (auto part : text::split_any(lf, {"\n", ";", "；", "|", "｜"})) {
    std::size_t cut = std::string_view::npos, len = 0;
    for (std::string_view mark : {"=", "：", ":", "＝"}) {
      const auto at = part.find(mark);
      // The earliest mark wins, whichever it is: in "a:b=c" the = is found at 3, then the : at 1,
      // giving a and "b=c". A missing mark yields npos, the largest value, and so fails this test.
      if (at < cut) {
        cut = at;
        len = mark.size();
      }
    }
    if (cut == std::string_view::npos) specs.push_back({std::string(part), ""});
    else
      specs.push_back({std::string(trim_whitespace(part.substr(0, cut))),
                       std::string(trim_whitespace(part.substr(cut + len)))});
  }
}

// A product being gathered from its rows. point_keys holds the half-width form of the points taken
// so far and lives across rows, so a repeat in a later row is caught too.
struct Draft {
  ProductDraft draft;
  std::unordered_set<std::string> point_keys;
};

}  // namespace

nlohmann::ordered_json ProductDraft::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json ProductCsvPreview::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json ProductImportResult::to_json() const { return record_json::write(*this); }

Result<ImportText> read_import_text_file(std::string_view path) {
  static constexpr std::string_view kAllowed[] = {"csv", "tsv", "txt"};
  auto file = TRY(storyboard::check_import_file(path, kAllowed));
  auto decoded = TRY(storyboard::decode_import_text(file.bytes));
  return ImportText{std::move(decoded.text), std::move(decoded.label)};
}

Result<ProductCsvPreview> parse_products_import(const product::ProductCsvRequest& request) {
  std::string_view path;
  if (request.file_path) {
    // Trims, strips the quotes around a pasted path, then trims again for blanks that sat inside
    // them. A path of nothing but quotes and blanks ends up empty and counts as no file.
    path = trim_whitespace(*request.file_path);
    while (!path.empty() && path.front() == '"') path.remove_prefix(1);
    while (!path.empty() && path.back() == '"') path.remove_suffix(1);
    path = trim_whitespace(path);
  }
  const bool has_text = request.text && !text::is_blank(*request.text);
  if (!path.empty() && has_text) return fail(invalid("text 与 file_path 只能二选一"));
  if (path.empty() && !has_text) return fail(invalid("没有可解析的内容：请粘贴文本或选择文件"));
  if (!path.empty()) {
    auto file = TRY(read_import_text_file(path));
    return parse_products_text(file.text, std::move(file.encoding));
  }
  // With no path, the checks above guarantee that request.text is set, so it can be dereferenced
  // here. The limit counts bytes, and exactly 2 MiB still passes.
  if (request.text->size() > kMaxPastedBytes)
    return fail(invalid(fmt::format("粘贴内容过大（{:.1f} MB，上限 {} MB）",
                                    static_cast<double>(request.text->size()) / (1024 * 1024), kMaxPastedBytes >> 20)));
  return parse_products_text(*request.text, std::nullopt);
}

namespace {

using Columns = std::array<std::optional<std::size_t>, kFieldCount>;

// The text's rows without the blank ones.
Result<std::vector<storyboard::TableRow>> product_rows(std::string_view text) {
  std::vector<storyboard::TableRow> rows;
  try {
    auto [read, cut] = storyboard::read_delimited_rows(text);
    // A table the reader cut short is refused as a whole, since a preview of its first rows would
    // lack products.
    if (cut) return fail(invalid("行数过多，请拆成多个文件分批导入"));
    rows = std::move(read);
  } catch (const storyboard::ImportRefusal& refusal) {
    return fail(invalid(refusal.message));
  }
  // Blank rows go before the header is looked up, so blank lines on top don't become the header.
  // The remaining rows keep their own line numbers for the warnings.
  std::erase_if(rows, [](const storyboard::TableRow& r) {
    for (const auto& c : r.cells)
      if (!text::is_blank(c)) return false;
    return true;
  });
  if (rows.empty()) return fail(invalid("没有可解析的内容：只有空行"));
  return rows;
}

void warn(ProductCsvPreview& preview, std::uint64_t row, std::string message) {
  preview.warnings.push_back({row, std::move(message)});
}

// The first column of each field; the header needs the name's.
Result<Columns> header_columns(const storyboard::TableRow& header_row, ProductCsvPreview& preview) {
  Columns column;
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < header_row.cells.size(); ++i) {
    const auto header = std::string(trim_whitespace(header_row.cells[i]));
    // Every header is kept, even an empty or unknown one, so the list stays aligned with the
    // table's columns.
    preview.headers.push_back(header);
    if (auto field = field_of(header)) {
      if (!column[*field]) column[*field] = i;
    } else if (!header.empty()) {
      unknown.push_back(header);
    }
  }
  if (!column[Name])
    return fail(invalid("表头里没有识别到「商品名称」列（可用列名：商品名称 / 商品名 / 产品名称 / 名称 / name）"));
  if (!unknown.empty()) {
    std::string joined;
    for (const auto& h : unknown) joined += (joined.empty() ? "" : "、") + h;
    warn(preview, 0, fmt::format("已忽略无法识别的列：{}", text::echo_cut(joined)));
  }
  return column;
}

// A row's trimmed cell of a field; empty where the table has no such column.
struct RowCells {
  // Holds references and returns views into the row, so neither it nor its results may outlive the
  // columns and the row.
  const Columns& column;
  const storyboard::TableRow& row;
  std::string_view operator()(Field f) const {
    // A row may have fewer cells than the header; a field past its end reads as empty.
    if (!column[f] || *column[f] >= row.cells.size()) return {};
    return trim_whitespace(row.cells[*column[f]]);
  }
};

// The row's selling points, each once per product.
void add_points(Draft& d, const RowCells& cell, std::uint64_t line, ProductCsvPreview& preview) {
  auto& p = d.draft;
  // Stays empty for a missing or unknown type, and the record built later then keeps the point's
  // default kind. A known type applies to all points of the cell.
  std::string kind;
  if (!cell(Kind).empty()) {
    if (auto k = kind_alias(cell(Kind))) kind = std::string(*k);
    else
      warn(preview, line, fmt::format("卖点类型「{}」无法识别，已按「功能」处理（可用：功能 / 利益 / 背书 / 优惠）",
                                      text::echo_cut(cell(Kind))));
  }
  auto parsed = product::parse_selling_point_lines(cell(Point), true);
  for (const auto& s : parsed.skipped) warn(preview, line, fmt::format("卖点「{}」已跳过：{}", text::echo_cut(s.text), s.reason));
  // Evidence is attached when the cell holds a single point. The count is taken before repeats are
  // dropped below, so two points of which one is a repeat still get no evidence.
  const bool one = parsed.points.size() == 1;
  if (parsed.points.size() >= 2 && !cell(Evidence).empty())
    warn(preview, line, "一格里有多条卖点时，「依据」无法对应到具体哪条，已忽略；请改成一行一条卖点");
  for (auto& point : parsed.points) {
    // The key folds full-width forms, so ＡＢ and AB count as the same point, and the first one
    // stays.
    if (!d.point_keys.insert(text::to_halfwidth(point)).second) {
      warn(preview, line, fmt::format("卖点「{}」与前面重复，已跳过", text::echo_cut(point)));
      continue;
    }
    p.points.push_back({std::move(point), one ? std::string(cell(Evidence)) : std::string(), kind});
  }
}

// A row's cells into its product's draft: the first value of each plain
// field wins, lists and points add up.
void add_row(Draft& d, const RowCells& cell, std::uint64_t line, ProductCsvPreview& preview) {
  auto& p = d.draft;
  // A field filled by an earlier row is left alone: with the brand empty in the first row, A in
  // the second and B in the third, the draft gets A.
  for (auto [field, target] : {std::pair{Brand, &p.brand}, {Category, &p.category}, {Price, &p.price_text},
                               {Tone, &p.tone}, {Link, &p.link_text}, {License, &p.license_note}})
    if (target->empty() && !cell(field).empty()) *target = std::string(cell(field));
  // An unknown risk word leaves the field empty, so a later row of the same product can still set
  // it.
  if (p.risk_level.empty() && !cell(Risk).empty()) {
    if (auto risk = risk_alias(cell(Risk))) p.risk_level = std::string(*risk);
    else
      warn(preview, line,
           fmt::format("风险等级「{}」无法识别，已按「普通」处理（可用：普通 / 严格）", text::echo_cut(cell(Risk))));
  }
  if (!cell(Specs).empty()) add_specs(p.specs, cell(Specs));
  if (!cell(Forbidden).empty())
    add_words(p.forbidden_words, cell(Forbidden), {",", "，", "、", ";", "；", "\n", "\r", "|", "｜"});
  // Hashtags also split at blanks, while a forbidden phrase containing a space stays whole.
  if (!cell(Hashtags).empty())
    add_words(p.hashtags, cell(Hashtags), {",", "，", "、", ";", "；", "\n", "\r", "|", "｜", " ", "\u3000", "\t"});
  if (!cell(Point).empty()) add_points(d, cell, line, preview);
}

}  // namespace

// Leading byte order marks are removed first, since they could otherwise stick to the first header
// and keep it from matching an alias.
Result<ProductCsvPreview> parse_products_text(std::string_view text, std::optional<std::string> encoding) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text::is_blank(text)) return fail(invalid("没有可解析的内容：文本为空"));
  const std::vector<storyboard::TableRow> rows = TRY(product_rows(text));
  ProductCsvPreview preview;
  preview.encoding = std::move(encoding);
  const Columns column = TRY(header_columns(rows[0], preview));

  // A row without a name continues the product of the row before it.
  std::vector<Draft> drafts;
  // Maps the lower-cased name to an index in drafts; an index stays valid when the vector grows, a
  // pointer would not.
  std::unordered_map<std::string, std::size_t> by_name;
  std::optional<std::size_t> previous;  // the draft of the previous row, when it was used
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    ++preview.total_rows;
    const RowCells cell{column, row};
    const auto name = cell(Name);
    if (!name.empty()) {
      // drafts.size() is the index a new draft will get and is ignored if the name is known. ABC
      // and abc share one draft with the first spelling, and the rows of a product need not be
      // adjacent.
      auto [it, fresh] = by_name.try_emplace(unicode_lower(name), drafts.size());
      if (fresh) {
        drafts.emplace_back();
        drafts.back().draft.name = std::string(name);
      }
      previous = it->second;
    } else if (!previous) {
      // previous is not cleared once set, so this hits rows above the first named one. They still
      // count in total_rows.
      warn(preview, row.line, "缺少商品名称，已跳过这一行");
      continue;
    }
    add_row(drafts[*previous], cell, row.line, preview);
  }
  if (drafts.empty()) return fail(invalid("没有解析出任何商品"));
  if (drafts.size() > kMaxProductsPerImport)
    return fail(invalid(fmt::format("文件里有 {} 个商品，超过一次导入上限 {}，请拆分后导入", drafts.size(),
                                    kMaxProductsPerImport)));
  preview.products.reserve(drafts.size());
  for (auto& d : drafts) preview.products.push_back(std::move(d.draft));
  // A trial build with the rules of the real import. A refusal becomes a warning with the
  // product's number from 1, and the record itself is thrown away, so the preview still shows the
  // draft.
  for (std::size_t i = 0; i < preview.products.size(); ++i) {
    auto record = build_product_import_record(preview.products[i]);
    if (!record)
      warn(preview, 0, fmt::format("第 {} 个商品「{}」提交时会被拒绝：{}", i + 1, text::echo_cut(preview.products[i].name),
                                   record.error().display()));
  }
  return preview;
}

Result<product::NewProduct> build_product_import_record(const ProductDraft& draft) {
  product::NewProduct out;
  auto& in = out.product;
  in.name = std::string(trim_whitespace(draft.name));
  in.brand = draft.brand;
  in.category = draft.category;
  in.price_text = draft.price_text;
  in.tone = draft.tone;
  in.link_text = draft.link_text;
  in.license_note = draft.license_note;
  // An empty risk leaves the default of the product input in place instead of overwriting it.
  if (auto risk = trim_whitespace(draft.risk_level); !risk.empty()) in.risk_level = std::string(risk);
  in.specs = draft.specs;
  in.forbidden_words = draft.forbidden_words;
  in.hashtags = draft.hashtags;
  in = product::normalize_product_input(std::move(in));
  TRY(product::validate_product_card(in));
  if (draft.points.size() > product::kMaxLivePointsPerProduct)
    return fail(invalid(fmt::format("卖点有 {} 条，超过单商品上限 {}", draft.points.size(),
                                    product::kMaxLivePointsPerProduct)));
  // Repeats are checked again although add_points drops them: a draft can come straight from a
  // caller of import_products, and normalising may make two different texts equal.
  std::unordered_set<std::string> keys;
  out.points.reserve(draft.points.size());
  for (std::size_t i = 0; i < draft.points.size(); ++i) {
    const auto& d = draft.points[i];
    product::ProductPointInput point;
    point.text = d.text;
    // Control characters go first, so evidence made up of nothing else ends up empty and stays
    // unset.
    auto evidence = std::string(trim_whitespace(text::strip_control_chars(d.evidence)));
    if (!evidence.empty()) point.evidence = std::move(evidence);
    if (auto kind = trim_whitespace(d.kind); !kind.empty()) point.kind = std::string(kind);
    // The position in the draft, from 0, becomes the order, while the messages count from 1.
    point.order_index = static_cast<std::int64_t>(i);
    point.enabled = true;
    point = product::normalize_point_input(std::move(point));
    if (auto checked = product::validate_selling_point(point); !checked)
      return fail(product::prefix_product_error(fmt::format("第 {} 条卖点", i + 1), std::move(checked).error()));
    if (!keys.insert(text::to_halfwidth(point.text)).second)
      return fail(invalid(fmt::format("第 {} 条卖点「{}」重复", i + 1, text::echo_cut(point.text))));
    out.points.push_back(std::move(point));
  }
  return out;
}

Result<ProductImportResult> import_products(const ServiceContext& ctx, const std::vector<ProductDraft>& drafts) {
  db::SharedDb& db = ctx.db;
  if (drafts.empty()) return fail(invalid("没有可导入的商品"));
  if (drafts.size() > kMaxProductsPerImport)
    return fail(invalid(fmt::format("一次最多导入 {} 个商品，当前 {} 个", kMaxProductsPerImport, drafts.size())));
  // Held until the return, so that another holder of this lock can't add products between the
  // limit check and the insert.
  std::lock_guard hold(ctx.product_lock);
  TRY(product::check_product_limit(db, static_cast<std::int64_t>(drafts.size())));
  std::vector<product::NewProduct> records;
  records.reserve(drafts.size());
  // All records are built before anything is written, so one refused draft stops the import with
  // the store unchanged.
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    auto record = build_product_import_record(drafts[i]);
    if (!record)
      return fail(product::prefix_product_error(
          fmt::format("第 {} 个商品「{}」", i + 1, text::echo_cut(trim_whitespace(drafts[i].name))), std::move(record).error()));
    records.push_back(std::move(*record));
  }
  const auto inserted = TRY(product::insert_product_with_points(db, records));
  ProductImportResult out;
  out.products = inserted.size();
  for (const auto& p : inserted) {
    out.points += p.point_ids.size();
    out.product_ids.push_back(p.id);
  }
  return out;
}

}  // namespace scrivane::product_import
