// Small pure text helpers shared by every subsystem. They work on Unicode
// scalar values of UTF-8 text; an ill-formed byte counts as one U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scrivane::text {

// CJK punctuation, kana, CJK ideographs and the half/full-width forms block.
bool is_cjk_char(char32_t c);

// The program's word count: characters that are not White_Space (U+3000 is
// whitespace, so it does not count).
std::int64_t count_words(std::string_view text);

// 1 per CJK character, 0.25 per other character, rounded up.
std::uint64_t estimate_tokens(std::string_view text);

// Drops control characters (except U+0000, tab, LF, CR) and the invisible
// format characters U+00AD, U+180E, U+200B, U+2060..U+2064, U+FEFF. U+0000
// stays so that validators after this can refuse it.
std::string strip_control_chars(std::string_view text);

}  // namespace scrivane::text

namespace scrivane {
using text::count_words;
using text::estimate_tokens;
using text::is_cjk_char;
using text::strip_control_chars;
}  // namespace scrivane
