// A product as lines of fact text, indexed once per run by their numbers and
// their folded text, and the verdict of one claim against that index. The
// comparison is textual: a number or word that also occurs in the product
// data counts as found, which proves nothing about truth.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/fact_check/claims.h"
#include "services/product/product.h"

namespace scrivane::fact_check {

struct ProductFactLine {
  std::string label, text;
};

struct FactNumber {
  double value = 0, raw = 0;
  std::size_t line = 0;
  UnitKind kind = UnitKind::Plain;
};

struct FactIndex {
  std::vector<ProductFactLine> lines;
  std::vector<FactNumber> numbers;
  std::vector<std::string> folded;
};

enum class FactStatus { Unsupported, NoProduct, Found };
std::string_view fact_status_name(FactStatus status);
inline std::string_view json_name(FactStatus status) { return fact_status_name(status); }

struct FactVerdict {
  std::string reading, note;
  FactStatus status = FactStatus::Unsupported;
  std::optional<std::string> basis;
};

bool numbers_equal(double a, double b);

void push_fact_line(std::vector<ProductFactLine>& lines, std::string label, std::string_view text);
// `points`: the enabled points, in the order of the product's point list.
std::vector<ProductFactLine> collect_product_fact_lines(const product::Product& product,
                                                        const std::vector<product::ProductPoint>& points);
FactIndex build_fact_index(std::vector<ProductFactLine> lines);
std::string format_fact_number(double x);
std::optional<std::size_t> find_in_fact_texts(const std::vector<std::string>& folded, std::string_view key);
std::string fact_basis_text(const std::vector<ProductFactLine>& lines, std::size_t index);
std::string fact_claim_reading(const FactClaim& claim);
// `matched`: the claim's span cut from its text; no index: no product.
FactVerdict judge_fact_claim(const FactClaim& claim, std::string_view matched, const FactIndex* index);

}  // namespace scrivane::fact_check
