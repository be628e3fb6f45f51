/*
 * Turns raw text into characters a subtitle line can carry, and reads finished lines back out of
 * wrapped segments. strip_emoji filters code points first and then hands the remainder to
 * clean_subtitle_text, so spaces left around a removed emoji are collapsed too. Width classes from
 * is_wide_char decide where a space survives.
 */
#include "services/film/subtitles/subtitle_text.h"

#include <unicode/uchar.h>

#include "shared/text.h"

namespace scrivane::film {
namespace {

bool has_prop(char32_t c, UProperty p) { return u_hasBinaryProperty(static_cast<UChar32>(c), p); }
bool is_c0_c1(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool is_wide_char(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

std::optional<std::string> strip_emoji(std::string_view text, const std::unordered_set<char32_t>* drawable) {
  std::u32string chars = text::decode_utf8(text);
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    // These go whatever `drawable` says, so a joined emoji sequence leaves no invisible joiner or
    // selector behind.
    if (c == 0x200D || c == 0x20E3 || c == 0xE0001 || (c >= 0xFE00 && c <= 0xFE0F) ||
        (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
        has_prop(c, UCHAR_EMOJI_PRESENTATION))
      continue;
    if (has_prop(c, UCHAR_EXTENDED_PICTOGRAPHIC)) {
      const bool emoji_style_follows = i + 1 < chars.size() && chars[i + 1] == 0xFE0F;
      // A null or empty `drawable` removes the pictograph, as does a following U+FE0F that asks
      // for the emoji form.
      if (!drawable || drawable->empty() || emoji_style_follows || !drawable->contains(c)) continue;
    }
    text::append_utf8(kept, c);
  }
  std::string cleaned(text::trim_whitespace(clean_subtitle_text(kept)));
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

std::string clean_subtitle_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::optional<char32_t> last_kept;
  for (const char32_t c : text::decode_utf8(text)) {
    if (is_c0_c1(c) || c == 0x200B || c == 0x200C || c == 0x2060 || c == 0xFEFF) continue;
    if (text::is_whitespace_char(c)) {
      pending_space = true;
      continue;
    }
    // The space is written only once a later character is kept, so none can lead or trail. "你 好"
    // becomes "你好", while "你 a" keeps its space. last_kept holds the source character, so "{"
    // counts as narrow although its replacement is full-width.
    if (pending_space && last_kept && !(is_wide_char(*last_kept) && is_wide_char(c))) out.push_back(' ');
    pending_space = false;
    last_kept = c;
    switch (c) {
      case U'\\': text::append_utf8(out, 0xFF3C); break;
      case U'{': text::append_utf8(out, 0xFF5B); break;
      case U'}': text::append_utf8(out, 0xFF5D); break;
      default: text::append_utf8(out, c);
    }
  }
  return out;
}

std::optional<std::string> next_wrapped_line_text(WrapLines::const_iterator& it,
                                                  WrapLines::const_iterator end) {
  while (it != end) {
    const auto& line = *it;
    // Advanced before the line is examined, so blank lines are consumed and the caller resumes
    // after the returned one.
    ++it;
    std::size_t first = 0, last = line.size();
    while (first < last && line[first].is_space) ++first;
    while (last > first && line[last - 1].is_space) --last;
    std::string s;
    for (std::size_t k = first; k < last; ++k) s += line[k].text;
    if (!s.empty()) return s;
  }
  return std::nullopt;
}

}  // namespace scrivane::film
