/*
 * Turns product fields into labelled lines, derives numbers and folded text from them, and looks a
 * claim up in those. Data runs from collect_product_fact_lines through build_fact_index to
 * judge_fact_claim, which takes the index by pointer and changes nothing in it. Numbers and folded
 * texts refer back to lines by position, so a hit can be quoted as the basis of the verdict.
 * Lookups stop at the first hit, so the order in which lines are collected decides which one is
 * quoted.
 */
#include "services/fact_check/verdict.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "services/compliance/matcher.h"
#include "shared/text.h"

namespace scrivane::fact_check {

std::string_view fact_status_name(FactStatus status) {
  switch (status) {
    case FactStatus::Unsupported: return "unsupported";
    case FactStatus::NoProduct: return "no_product";
    case FactStatus::Found: return "found";
  }
  return "";
}

// The tolerance is relative, with a floor of 1.0 on the scale: near zero it is 1e-9 absolute, at
// 1,000,000 it is 0.001. NaN equals nothing.
bool numbers_equal(double a, double b) {
  return std::fabs(a - b) <= std::max({std::fabs(a), std::fabs(b), 1.0}) * 1e-9;
}

void push_fact_line(std::vector<ProductFactLine>& lines, std::string label, std::string_view text) {
  const std::string_view trimmed = text::trim_whitespace(text);
  if (trimmed.empty()) return;
  lines.push_back({std::move(label), std::string(trimmed)});
}

std::vector<ProductFactLine> collect_product_fact_lines(const product::Product& product,
                                                        const std::vector<product::ProductPoint>& points) {
  std::vector<ProductFactLine> lines;
  push_fact_line(lines, "商品名称", product.name);
  push_fact_line(lines, "品牌", product.brand);
  push_fact_line(lines, "价格文案", product.price_text);
  for (const auto& spec : product.specs) {
    const std::string_view key = text::trim_whitespace(spec.key), value = text::trim_whitespace(spec.value);
    // The separator alone would survive trimming, so a spec with both sides blank has to be
    // skipped here; one blank side still gives a line.
    if (key.empty() && value.empty()) continue;
    push_fact_line(lines, "参数", fmt::format("{}：{}", key, value));
  }
  std::size_t n = 0;
  for (const auto& point : points) {
    if (!point.enabled) continue;
    // Only enabled points are counted: with the second of three disabled, the third is labelled 2.
    // A blank text still uses up its number, and the evidence shares it.
    ++n;
    push_fact_line(lines, fmt::format("卖点 {}", n), point.text);
    push_fact_line(lines, fmt::format("卖点 {} 的依据", n), point.evidence);
  }
  return lines;
}

FactIndex build_fact_index(std::vector<ProductFactLine> lines) {
  FactIndex index;
  index.lines = std::move(lines);
  for (std::size_t k = 0; k < index.lines.size(); ++k) {
    for (const auto& claim : extract_fact_claims(index.lines[k].text, true))
      if (claim.shape == FactClaim::Shape::Measure) index.numbers.push_back({claim.value, claim.raw, k, claim.kind});
    // Pushed once per line, even when it holds no numbers, so folded[k] always belongs to
    // lines[k].
    index.folded.push_back(compliance::normalize_match_key(index.lines[k].text));
  }
  return index;
}

std::string format_fact_number(double x) {
  // The 1e15 bound keeps the cast to long long in range; larger values and fractions take the
  // fixed six-decimal path.
  if (std::fabs(x) < 1e15 && x == std::floor(x)) return fmt::format("{}", static_cast<long long>(x));
  std::string s = fmt::format("{:.6f}", x);
  // Trailing zeros go first, then a bare point: 2.5 passes through "2.500000" to "2.5", and
  // -0.0000001 ends as "-0", which becomes "0" below.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

// The key must already be folded like the texts, since this is a plain byte search. An empty key
// matches the first line.
std::optional<std::size_t> find_in_fact_texts(const std::vector<std::string>& folded, std::string_view key) {
  for (std::size_t k = 0; k < folded.size(); ++k)
    if (folded[k].find(key) != std::string::npos) return k;
  return std::nullopt;
}

std::string fact_basis_text(const std::vector<ProductFactLine>& lines, std::size_t index) {
  const ProductFactLine& line = lines[index];
  const std::u32string chars = compliance::decode_chars(line.text);
  // Length is counted in decoded characters, not bytes, so the cut at 60 can't split a multi-byte
  // character. The index must be within lines.
  if (chars.size() <= 60) return fmt::format("{}「{}」", line.label, line.text);
  return fmt::format("{}「{}…」", line.label, compliance::encode_chars(std::u32string_view(chars).substr(0, 60)));
}

std::string fact_claim_reading(const FactClaim& claim) {
  if (claim.shape != FactClaim::Shape::Measure) return {};
  if (claim.unit.empty()) return format_fact_number(claim.raw);
  std::string out = format_fact_number(claim.raw);
  if (claim.unit != "%") out += ' ';
  out += claim.unit;
  const std::string_view base = canonical_unit(claim.kind);
  if (claim.unit != base && !base.empty()) out += fmt::format("（= {} {}）", format_fact_number(claim.value), base);
  return out;
}

FactVerdict judge_fact_claim(const FactClaim& claim, std::string_view matched, const FactIndex* index) {
  FactVerdict v;
  v.reading = fact_claim_reading(claim);
  // A null index must return before the lambda and the loops below dereference it; the reading is
  // already filled in by then.
  if (!index) {
    v.status = FactStatus::NoProduct;
    v.note = "作品未绑定商品（或商品已删除），无商品资料可比对";
    return v;
  }
  const auto found = [&](std::size_t line, std::string note) {
    v.status = FactStatus::Found;
    v.note = std::move(note);
    v.basis = fact_basis_text(index->lines, line);
    return v;
  };
  v.status = FactStatus::Unsupported;
  const std::string_view trimmed = text::trim_whitespace(matched);
  switch (claim.shape) {
    case FactClaim::Shape::Brand:
      if (auto k = find_in_fact_texts(index->folded, claim.word)) return found(*k, "商品资料里出现了这个词");
      v.note = fmt::format("商品资料里没有「{}」；如果是别的品牌 / 型号，提及时需要有依据", trimmed);
      return v;
    case FactClaim::Shape::Proof:
      if (auto k = find_in_fact_texts(index->folded, compliance::normalize_match_key(claim.word)))
        return found(*k, fmt::format("商品资料里出现了「{}」（按字面比对，不判断是否同一件事）", claim.word));
      v.note = fmt::format("商品资料（参数、卖点及其依据）里没有出现「{}」，这类说法需要能出示的证明材料", claim.word);
      return v;
    case FactClaim::Shape::Measure: break;
  }
  for (const auto& number : index->numbers) {
    bool equal = false;
    // A number without a unit on either side is compared as written, so a bare 500 matches 500 of
    // any unit. Two numbers with units need the same kind and equal converted values.
    if (claim.kind == UnitKind::Plain || number.kind == UnitKind::Plain) equal = numbers_equal(claim.raw, number.raw);
    else if (claim.kind == number.kind) equal = numbers_equal(claim.value, number.value);
    if (equal) return found(number.line, "商品资料里有相同的数值（只比对文字，不能证明真实性）");
  }
  // Reached only when nothing matched, to explain a near miss: the same written figure under a
  // unit that doesn't agree. The status stays Unsupported.
  for (const auto& number : index->numbers) {
    if (!numbers_equal(claim.raw, number.raw)) continue;
    v.note = fmt::format("商品资料里有 {}，但单位不同：{}", format_fact_number(claim.raw),
                         fact_basis_text(index->lines, number.line));
    return v;
  }
  v.note = fmt::format("商品资料里没有「{}」（按 {} 比对）", trimmed, v.reading);
  return v;
}

}  // namespace scrivane::fact_check
