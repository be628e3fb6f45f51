/*
 * Reads UTF-8 held in byte strings: one decoder turns bytes into scalar values, and the lossy
 * conversion, the prefix count and the trimming step through text with it. The decoder reports
 * ill-formed bytes as length 0, and each caller picks its own way past them. The trimming
 * functions return views into their argument, so that text must outlive the result. Lowercasing
 * and searching work on bare bytes.
 */
#include "tessel/detail/text.h"

#include <simdjson.h>

namespace tessel::detail {

// Expects i < s.size(). The first byte fixes the length, then each further byte adds six bits: E3
// 80 80 gives 3, then 0xC0, then 0x3000. When 0 is returned `cp` has not been written, so test the
// length first.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    value = b0 & 0x0F;
    // The narrower ranges refuse overlong forms: E0 80 80 would spell U+0000 in three bytes. F0
    // below is the same case, and F4 stops at U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  return len;
}

bool is_valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

namespace {

// How many bytes from s[i] on form the longest prefix of some well-formed
// sequence (at least 1): that is what one U+FFFD replaces.
std::size_t maximal_subpart(std::string_view s, std::size_t i) {
  // Must keep the same byte ranges as decode_utf8. F0 9F 98 at the end of the text gives 3, so one
  // mark; E0 80 gives 1 and then 1 again, so two.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  return k;
}

}  // namespace

void append_utf8_lossy(std::string& out, std::string_view s) {
  if (is_valid_utf8(s)) {
    out.append(s);
    return;
  }
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    if (std::size_t n = decode_utf8(s, i, cp)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += maximal_subpart(s, i);
    }
  }
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_utf8_lossy(out, s);
  return out;
}

std::size_t prefix_bytes(std::string_view s, std::size_t max_chars, bool* more) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < s.size(); ++n) {
    char32_t cp;
    std::size_t len = decode_utf8(s, i, cp);
    // Bad input advances one byte here, while the lossy conversion may cover up to three with one
    // mark.
    i += len ? len : 1;
  }
  if (more) *more = i < s.size();
  return i;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s TESSEL_LIFETIMEBOUND) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    std::size_t n = decode_utf8(s, i, cp);
    if (!n || !is_unicode_space(cp)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s TESSEL_LIFETIMEBOUND) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last sequence (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    char32_t cp;
    // The length differs from the distance when the bytes before `end` are no whole character, so
    // stray continuation bytes stop the trimming.
    std::size_t n = decode_utf8(s, start, cp);
    if (n != end - start || !is_unicode_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s TESSEL_LIFETIMEBOUND) { return trim_end(trim_start(s)); }

std::string_view strip_trailing(std::string_view s TESSEL_LIFETIMEBOUND, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes from 0x80 up do not change, so Chinese text in the same string survives.
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace tessel::detail
