// The rules of one selling-point input, shared by every road that turns
// outside text into a point: hand entry, imports and AI drafts. Pure; no
// database.
#pragma once

#include <string_view>

#include "services/product/records.h"
#include "shared/error.h"

namespace scrivane::product {

inline constexpr std::size_t kMaxPointTextChars = 200;
inline constexpr std::size_t kMaxPointEvidenceChars = 500;
inline constexpr std::size_t kMaxLivePointsPerProduct = 100;

// text: control characters removed, then trimmed; evidence: control
// characters removed only; the rest copied. NUL survives so that
// validate_selling_point can refuse it.
ProductPointInput normalize_point_input(ProductPointInput input);

// The first failure, as InvalidInput: blank text, NUL in text or evidence,
// text over 200 or evidence over 500 characters, a kind that is given but
// not one of feature, benefit, proof, offer.
Result<void> validate_selling_point(const ProductPointInput& input);

// A product's or a point's text field, refused as InvalidInput naming
// `label`: one that holds NUL, or one over `limit` characters.
Result<void> check_no_nul(std::string_view label, std::string_view text);
Result<void> check_char_limit(std::string_view label, std::string_view text, std::size_t limit);

// "feature", "benefit", "proof" or "offer", exactly.
bool is_point_kind(std::string_view kind);

}  // namespace scrivane::product
