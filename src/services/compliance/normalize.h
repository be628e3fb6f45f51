// The normalisation that every term comparison of the compliance check uses:
// white space, controls, default-ignorable characters and combining marks
// dropped, full-width ASCII folded, the full lower-case mapping; and the
// characters of UTF-8 text as this check counts them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::compliance {

// The normalised code points, each with the offset (in characters of the
// source) of the character that produced it; that offset plus one ends it.
struct NormalizedText {
  std::u32string code_points;
  std::vector<std::uint32_t> starts;
  std::uint32_t char_count = 0;
};

// The characters of UTF-8 text; an ill-formed sequence reads as one U+FFFD
// for its valid prefix (at least one byte), so offsets agree with the scan's.
std::u32string decode_chars(std::string_view text);
std::string encode_chars(std::u32string_view chars);

// White space, controls and Default_Ignorable_Code_Point characters.
bool is_ignorable_char(char32_t c);
NormalizedText normalize_match_text(std::string_view text);
// The normalised code points as UTF-8: two texts with equal keys are one term.
std::string normalize_match_key(std::string_view text);
// Empty or made only of ignorable characters (combining marks are not).
bool is_blank_text(std::string_view text);

}  // namespace scrivane::compliance
