#include "shared/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace scrivane::text {
namespace {

// Calls f(c) for each scalar value; ill-formed sequences give U+FFFD.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    f(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
}

void append_utf8(std::string& out, char32_t c) {
  char buf[4];
  std::int32_t len = 0;
  UBool err = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), len, 4, static_cast<UChar32>(c), err);
  if (err) return;
  out.append(buf, static_cast<std::size_t>(len));
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

}  // namespace

bool is_cjk_char(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

std::int64_t count_words(std::string_view text) {
  std::int64_t n = 0;
  for_each_char(text, [&](char32_t c) {
    if (!is_white_space(c)) ++n;
  });
  return n;
}

std::uint64_t estimate_tokens(std::string_view text) {
  // Count in quarters so that the sum stays exact.
  std::uint64_t quarters = 0;
  for_each_char(text, [&](char32_t c) { quarters += is_cjk_char(c) ? 4 : 1; });
  return (quarters + 3) / 4;
}

std::string strip_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c) {
    const bool invisible = c == 0xAD || c == 0x180E || c == 0x200B || (c >= 0x2060 && c <= 0x2064) ||
                           c == 0xFEFF;
    const bool control = (c < 0x20 || (c >= 0x7F && c <= 0x9F)) && c != 0 && c != '\t' && c != '\n' &&
                         c != '\r';
    if (!invisible && !control) append_utf8(out, c);
  });
  return out;
}

}  // namespace scrivane::text
