/*
 * Cleans one selling-point input and checks it against the text, evidence and kind rules.
 * normalize_point_input goes first, since validate_selling_point only reports the first problem
 * and changes nothing. No state is kept, and the two check helpers build their messages from the
 * caller's label, so other fields can reuse them.
 */
#include "services/product/product_rules.h"

#include <fmt/format.h>

#include "shared/text.h"

namespace scrivane::product {
namespace {

constexpr std::string_view kPointKinds[] = {"feature", "benefit", "proof", "offer"};

}  // namespace

Result<void> check_no_nul(std::string_view label, std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return fail(AppError::invalid_input(fmt::format("{}含有不允许的 NUL 字符", label)));
  return {};
}

Result<void> check_char_limit(std::string_view label, std::string_view text, std::size_t limit) {
  const auto count = text::char_count(text);
  // The limit itself passes: with 200, a text of 200 characters is accepted and one of 201
  // refused.
  if (count > limit)
    return fail(AppError::invalid_input(fmt::format("{}过长（{} 字，上限 {} 字）", label, count, limit)));
  return {};
}

bool is_point_kind(std::string_view kind) {
  for (auto k : kPointKinds)
    if (k == kind) return true;
  return false;
}

ProductPointInput normalize_point_input(ProductPointInput input) {
  // Stripping goes before trimming, so blanks that stood behind a control character are trimmed
  // too.
  input.text = std::string(text::trim_whitespace(text::strip_control_chars(input.text)));
  if (input.evidence) input.evidence = text::strip_control_chars(*input.evidence);
  return input;
}

Result<void> validate_selling_point(const ProductPointInput& input) {
  if (text::trim_whitespace(input.text).empty()) return fail(AppError::invalid_input("卖点内容不能为空"));
  TRY(check_no_nul("卖点", input.text));
  if (input.evidence) TRY(check_no_nul("卖点依据", *input.evidence));
  // Blanks at the ends do not count towards this limit, while evidence is measured as it stands.
  TRY(check_char_limit("卖点", text::trim_whitespace(input.text), kMaxPointTextChars));
  if (input.evidence) TRY(check_char_limit("卖点依据", *input.evidence, kMaxPointEvidenceChars));
  if (input.kind && !is_point_kind(*input.kind))
    return fail(AppError::invalid_input(
        fmt::format("卖点类型「{}」无效，只能是 {}", text::echo_cut(*input.kind), "feature / benefit / proof / offer")));
  return {};
}

}  // namespace scrivane::product
