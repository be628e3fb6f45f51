// What a subtitle or cover line may hold: emoji removed, controls dropped,
// the override braces defused, the wide characters of the layout.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace scrivane::film {

// The wide characters of subtitle layout (Hangul Jamo, CJK, kana, Hangul
// syllables, compatibility and full-width forms, the supplementary ideographs).
bool is_wide_char(char32_t c);

// Removes emoji (Emoji_Presentation, joiners, keycaps, variation selectors,
// skin tones, tags). Other pictographs (©, ™, arrows) stay only when
// `drawable` holds them and no U+FE0F follows. The rest is cleaned by
// clean_subtitle_text and trimmed; nothing left gives nullopt.
std::optional<std::string> strip_emoji(std::string_view text,
                                       const std::unordered_set<char32_t>* drawable = nullptr);

// Text safe for a subtitle or cover line: control and zero-width characters
// dropped, whitespace runs collapsed to one space (none between two wide
// characters, none at either end), \ { } replaced by their full-width forms
// so the text cannot open an override block.
std::string clean_subtitle_text(std::string_view text);

// One unit of subtitle line wrapping: its text, its drawn width at the
// subtitle font size, and whether it is a single space character.
struct WrapSegment {
  std::string text;
  double width = 0;
  bool is_space = false;
};

using WrapLines = std::vector<std::vector<WrapSegment>>;

// The text of the next line of [it, end) that is not empty, advancing `it`
// past it. A line's text leaves out the space segments at both of its ends
// and runs the others together without separators.
std::optional<std::string> next_wrapped_line_text(WrapLines::const_iterator& it,
                                                  WrapLines::const_iterator end);

}  // namespace scrivane::film
