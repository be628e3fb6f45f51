/*
 * Vets an import package before its rows are written. read_package_manifest parses manifest.json
 * under a byte cap, prepare_products turns the packaged cards and points into normalised inputs,
 * and check_product_capacity compares their number with the room in the library. Broken limits and
 * repeated ids stop the import with an error, while unknown kinds and risk levels become defaults
 * and leave a line in the caller's WarningCollector.
 */
#include "services/exports/package/package_budget.h"

#include <istream>
#include <streambuf>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/exports/package/package_manifest.h"
#include "services/product/product_rules.h"
#include "services/product/product_store.h"
#include "shared/text.h"

namespace scrivane::exports {

using zip::ByteSource;
using zip::ZipEntry;
using zip::ZipReader;

namespace {

// A reference to the one static value, so set_manifest_cap_for_tests can assign through the call
// and both checks and messages see the new cap.
std::uint64_t& manifest_cap() {
  static std::uint64_t cap = kManifestCap;
  return cap;
}

// manifest.json as the JSON reader's stream, cut one byte past the cap.
class CappedEntryReader final : public std::streambuf {
 public:
  CappedEntryReader(ByteSource& src, std::uint64_t cap) : src_(src), left_(cap) {}
  bool exceeded() const { return exceeded_; }
  const std::optional<AppError>& error() const { return error_; }

 protected:
  // Refills `buf_` for the parser. The end of the entry, a read error and the cap all look like
  // end of file to it, so error() and exceeded() must be asked after parsing.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The cap is used up and one more byte decides. With a cap of 10, an entry of 10 bytes reads 0
    // here and ends normally; one of 11 is over.
    if (left_ == 0) {
      char one;
      auto r = src_.read(&one, 1);
      if (!r) error_ = r.error();
      else if (*r > 0) {
        exceeded_ = true;
        error_ = AppError::io("解压体积超限");
      }
      return traits_type::eof();
    }
    // With a cap of 10000, a full first read of 8192 bytes leaves at most 1808 for the next, so
    // nothing past the cap reaches the parser.
    auto r = src_.read(buf_, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf_, left_)));
    if (!r) {
      error_ = r.error();
      return traits_type::eof();
    }
    if (*r == 0) return traits_type::eof();
    left_ -= *r;
    setg(buf_, buf_, buf_ + *r);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  ByteSource& src_;
  std::uint64_t left_;
  bool exceeded_ = false;
  std::optional<AppError> error_;
  char buf_[8192];
};

AppError manifest_size_error(std::string_view measured) {
  return AppError::invalid_input(fmt::format("工程包 manifest.json {}，超过上限 {}，已拒绝导入", measured,
                                             format_byte_size(manifest_cap())));
}

// The novel export's zip ("正文.txt" and "story-bible.json") is taken for a
// package by its name; it is said what it is and how its text comes back.
AppError not_a_package(const ZipReader& zip) {
  if (zip.find("正文.txt"))
    return AppError::invalid_input(
        "这是「导出作品」里「工程包 .zip」格式的文件，只含正文（正文.txt）和设定集（story-bible.json），"
        "不是完整工程包：请解压后用「导入小说」导入其中的 正文.txt；要连同分镜和媒体一起迁移，请用「导出完整工程包 "
        ".zip」重新导出");
  return AppError::invalid_input("不是有效的工程包（缺 manifest.json）");
}

std::string lower_trimmed(std::string_view text) { return text::ascii_lower(text::trim_whitespace(text)); }

}  // namespace

Result<ProjectPackage> read_package_manifest(const ZipReader& zip) {
  const ZipEntry* entry = zip.find(kManifestName);
  if (!entry) return fail(not_a_package(zip));
  // The declared size refuses a large manifest without unpacking it; it is only the package's own
  // claim, so CappedEntryReader counts the real bytes as well.
  if (entry->uncompressed_size > manifest_cap())
    return fail(manifest_size_error(fmt::format("声明解压后 {}", format_byte_size(entry->uncompressed_size))));
  auto src = zip.open_entry(*entry);
  if (!src) return fail(AppError::invalid_input("不是有效的工程包（缺 manifest.json）"));
  CappedEntryReader reader(**src, manifest_cap());
  std::istream in(&reader);
  std::optional<std::string> parse_error;
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    parse_error = text::cut_json_error_echo(e.what());
  }
  // Asked before the parse error: a manifest cut at the cap is usually broken JSON too, and the
  // message must name the size. A read error likewise replaces the parse error it caused.
  if (reader.exceeded()) return fail(manifest_size_error("实际解压后"));
  if (reader.error()) parse_error = reader.error()->text();
  if (parse_error) return fail(AppError::invalid_input(fmt::format("工程包 manifest 解析失败: {}", *parse_error)));
  auto package = read_manifest(root);
  if (!package) return fail(AppError::invalid_input(fmt::format("工程包 manifest 解析失败: {}", package.error().text())));
  return package;
}

// The product stage: every packaged card and point checked before a row is
// written.
Result<std::vector<PreparedProduct>> prepare_products(const ProjectPackage& p, WarningCollector& warnings) {
  if (p.products.size() > kMaxPackageProducts)
    return fail(AppError::invalid_input(
        fmt::format("工程包里有 {} 个商品，超过上限 {}，已拒绝导入", p.products.size(), kMaxPackageProducts)));
  // Ids link points to products, so each must be unique; a repeated product id would give the same
  // points to two cards. The ids of all points are checked, even of those left out below.
  std::unordered_set<std::int64_t> product_ids, point_ids;
  for (const auto& product : p.products)
    if (!product_ids.insert(product.id).second)
      return fail(AppError::invalid_input(
          fmt::format("工程包里的商品 id {} 出现了多次，包可能被手工改过，已拒绝导入", product.id)));
  for (const auto& point : p.product_points)
    if (!point_ids.insert(point.id).second)
      return fail(AppError::invalid_input(
          fmt::format("工程包里的卖点 id {} 出现了多次，包可能被手工改过，已拒绝导入", point.id)));
  // Points with blank text or with a product not in the package are left out without a warning.
  // The pointers lead into `p`, which must stay unchanged until the function returns.
  std::unordered_map<std::int64_t, std::vector<const product::ProductPoint*>> points_of;
  for (const auto& point : p.product_points)
    if (product_ids.contains(point.product_id) && !text::is_blank(point.text))
      points_of[point.product_id].push_back(&point);

  std::vector<PreparedProduct> out;
  for (const auto& product : p.products) {
    const std::string label = text::is_blank(product.name)
                                  ? fmt::format("id {}", product.id)
                                  : fmt::format("「{}」", text::echo_cut(text::trim_whitespace(text::strip_control_chars(product.name))));
    product::ProductInput input;
    const std::string risk = lower_trimmed(product.risk_level);
    // " Strict " counts as "strict". An empty level gives no warning and leaves the default of
    // ProductInput in place.
    if (risk == "normal" || risk == "strict") {
      input.risk_level = risk;
    } else if (!risk.empty()) {
      warnings.push(fmt::format("商品{}的风险等级「{}」无法识别，已按 normal 处理", label,
                                text::echo_cut(text::trim_whitespace(product.risk_level))));
      input.risk_level = "normal";
    }
    input.name = text::is_blank(product.name) ? "导入商品" : product.name;
    input.brand = product.brand;
    input.category = product.category;
    input.price_text = product.price_text;
    input.specs = product.specs;
    input.tone = product.tone;
    input.forbidden_words = product.forbidden_words;
    input.link_text = product.link_text;
    input.title_candidates = product.title_candidates;
    input.hashtags = product.hashtags;
    input.license_note = product.license_note;
    input.voice_id = product.voice_id;
    input.voice_style = product.voice_style;
    // Normalised first, so that the limits are checked on the very values that are handed on.
    input = product::normalize_product_input(std::move(input));
    if (auto ok = product::validate_product_card(input); !ok)
      return fail(product::prefix_product_error(fmt::format("工程包里的商品{}", label), ok.error()));
    // Gives an empty list for a product without points. Left-out points are not in it, so 100 real
    // ones and 5 blank ones still pass the limit.
    const auto& points = points_of[product.id];
    if (points.size() > kMaxPackagePoints)
      return fail(AppError::invalid_input(fmt::format("工程包里的商品{}有 {} 条卖点，超过单商品上限 {}，已拒绝导入",
                                                      label, points.size(), kMaxPackagePoints)));
    PreparedProduct prepared{product.id, std::move(input), {}};
    for (const auto* point : points) {
      product::ProductPointInput pi;
      const std::string kind = lower_trimmed(point->kind);
      if (product::is_point_kind(kind)) {
        pi.kind = kind;
      } else if (!kind.empty()) {
        warnings.push(fmt::format("商品{}的卖点类型「{}」无法识别，已按 feature 处理", label,
                                  text::echo_cut(text::trim_whitespace(point->kind))));
        pi.kind = "feature";
      }
      pi.text = point->text;
      pi.evidence = point->evidence;
      pi.order_index = point->order_index;
      pi.enabled = point->enabled;
      pi = product::normalize_point_input(std::move(pi));
      if (auto ok = product::validate_selling_point(pi); !ok)
        return fail(product::prefix_product_error(fmt::format("工程包里的商品{}的卖点（id {}）", label, point->id),
                                                  ok.error()));
      prepared.points.emplace_back(point->id, std::move(pi));
    }
    out.push_back(std::move(prepared));
  }
  return out;
}

void WarningCollector::push(std::string text) {
  // 35 pushes keep 30 lines and leave `dropped_` at 5.
  if (lines_.size() < 30) lines_.push_back(std::move(text));
  else ++dropped_;
}

// Leaves the collector empty, so a second call repeats nothing.
void WarningCollector::finish_into(std::vector<std::string>& out) {
  for (auto& line : lines_) out.push_back(std::move(line));
  lines_.clear();
  if (dropped_ > 0) out.push_back(fmt::format("另有 {} 条类似提示未逐条列出", dropped_));
  dropped_ = 0;
}

std::string format_byte_size(std::uint64_t n) {
  // MB means 2^20 bytes here: 1572864 gives 1.50.
  return fmt::format("{} 字节 ≈ {:.2f} MB", n, static_cast<double>(n) / 1048576.0);
}

Result<void> check_product_capacity(db::SharedDb& db, std::size_t adding) {
  // Without products the library is not even counted, so such a package passes when the library is
  // full.
  if (adding == 0) return {};
  const auto live = TRY(product::count_products(db));
  const auto limit = product::kMaxLiveProducts;
  // With a limit of 1000 and 995 live, 5 more pass and 6 are refused, with 5 named as the room
  // left. The room is given as 0 when the library is already at or over the limit.
  if (live + static_cast<std::int64_t>(adding) > limit)
    return fail(AppError::invalid_input(fmt::format(
        "商品库已有 {} 个商品，工程包里有 {} 个商品，导入后将超过库内上限 {}（最多还能导入 {} 个），已拒绝导入", live,
        adding, limit, live >= limit ? 0 : limit - live)));
  return {};
}

void set_manifest_cap_for_tests(std::uint64_t cap) { manifest_cap() = cap == 0 ? kManifestCap : cap; }

}  // namespace scrivane::exports
