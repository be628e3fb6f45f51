/*
 * Turns UTF-8 text into the folded code points that terms are compared by, and keeps for each the
 * index of the source character it came from. A table over the Basic Multilingual Plane, built on
 * first use, settles most characters with one lookup; the others take the per-character tests.
 * Decoding always goes through `for_each_char`, so a character index means the same in each
 * function here.
 */
#include "services/compliance/normalize.h"

#include <vector>

#include "services/compliance/normalize_steps.h"
#include "shared/text.h"

namespace scrivane::compliance {

namespace {

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

const std::uint32_t* steps::bmp_map() {
  static const std::vector<std::uint32_t> table = [] {
    // Slots start as `kExpands`, so whatever the loop leaves alone takes the slow path in
    // `normalize_char`.
    std::vector<std::uint32_t> t(0x10000, kExpands);
    std::u32string out;
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // never decoded
      if (is_ignorable_char(c) || is_dropped_mark(c)) {
        t[c] = kDrop;
        continue;
      }
      out.clear();
      append_normalized(out, c);
      // U+0130 lower-cases to two code points, i and U+0307, so its slot stays `kExpands`.
      if (out.size() == 1) t[c] = out[0];
    }
    return t;
  }();
  return table.data();
}

std::u32string decode_chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  steps::for_each_char(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

std::string encode_chars(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size() * 3);
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

bool is_ignorable_char(char32_t c) {
  return is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_default_ignorable(c);
}

NormalizedText normalize_match_text(std::string_view text) {
  NormalizedText out;
  // Sized by the characters' lead bytes.
  std::size_t chars = 0;
  for (unsigned char b : text) chars += (b & 0xC0) != 0x80;
  out.code_points.resize(chars);
  out.starts.resize(chars);
  // Lower-casing, and bytes that continue no character, may need room beyond that.
  std::size_t j = 0;
  std::uint32_t i = 0;
  // The estimate can fall short: a lone byte 0x80 counts as no character yet decodes to U+FFFD, so
  // `room(1)` grows the arrays from 0 to 17.
  auto room = [&](std::size_t more) {
    if (j + more <= out.code_points.size()) return;
    const std::size_t size = std::max(out.code_points.size() * 2, j + more + 16);
    out.code_points.resize(size);
    out.starts.resize(size);
  };
  const std::uint32_t* map = steps::bmp_map();
  steps::for_each_char(text, [&](char32_t c) {
    // Dropped characters advance the index too: "A b" gives a and b with starts 0 and 2, and a
    // `char_count` of 3.
    const std::uint32_t at = i++;
    steps::normalize_char(map, c, [&](char32_t e) {
      room(1);
      out.code_points[j] = e;
      out.starts[j++] = at;
    });
  });
  out.code_points.resize(j);
  out.starts.resize(j);
  out.char_count = i;
  return out;
}

std::string normalize_match_key(std::string_view text) { return encode_chars(normalize_match_text(text).code_points); }

bool is_blank_text(std::string_view text) {
  bool blank = true;
  steps::for_each_char(text, [&](char32_t c) {
    if (!is_ignorable_char(c)) blank = false;
  });
  return blank;
}

}  // namespace scrivane::compliance
