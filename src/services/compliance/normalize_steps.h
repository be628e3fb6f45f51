// The per-character steps of normalisation, inline for the loops that run
// them once per character: the normaliser, the automaton's build and the
// scan. Only the matcher's own sources include this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uchar.h>

#include "services/compliance/normalize.h"
#include "shared/text.h"

namespace scrivane::compliance::steps {

inline bool is_dropped_mark(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Blocks without any case mapping, which most checked text is made of.
inline bool caseless_block(char32_t c) {
  return (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF5F && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Appends the normalised code points of one source character that is not
// dropped.
inline void append_normalized(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    return;
  }
  if (c >= 0xFF01 && c <= 0xFF5E) {
    c -= 0xFEE0;
    out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    return;
  }
  if (caseless_block(c) || !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
    out.push_back(c);
    return;
  }
  text::append_lower(out, c);
}

// The character at p[i], advancing i past it; an ill-formed sequence reads
// as U+FFFD and consumes its valid prefix (at least one byte).
inline char32_t next_char(const unsigned char* p, std::size_t n, std::size_t& i) {
  const unsigned char b = p[i];
  if (b < 0x80) {
    ++i;
    return b;
  }
  std::size_t len = 0;
  char32_t c = 0, min = 0;
  if (b >= 0xC2 && b <= 0xDF) len = 2, c = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, c = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, c = b & 0x07, min = 0x10000;
  std::size_t k = 1;
  if (len) {
    for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (p[i + k] & 0x3F);
  }
  if (!len || k < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    i += std::max<std::size_t>(1, len ? k : 1);
    return U'\uFFFD';
  }
  i += len;
  return c;
}

template <class F>
void for_each_char(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) f(next_char(p, n, i));
}

inline constexpr std::uint32_t kDrop = 0xFFFFFFFFu, kExpands = 0xFFFFFFFEu;

// What normalisation makes of each character of the Basic Multilingual
// Plane: the one code point it becomes, kDrop, or kExpands where it becomes
// several (a few lower-case mappings). One lookup instead of the property
// tests per character.
const std::uint32_t* bmp_map();

// Calls emit with each code point that one source character normalises to.
template <class F>
inline void normalize_char(const std::uint32_t* map, char32_t c, F&& emit) {
  if (c < 0x10000) {
    const std::uint32_t v = map[c];
    if (v < kExpands) return emit(static_cast<char32_t>(v));
    if (v == kDrop) return;
  } else if (is_ignorable_char(c) || is_dropped_mark(c)) {
    return;
  }
  std::u32string expanded;
  append_normalized(expanded, c);
  for (char32_t e : expanded) emit(e);
}

}  // namespace scrivane::compliance::steps
