/*
 * Turns UTF-16 and GB18030 bytes into UTF-8 and checks text that claims to be UTF-8 already. Each
 * encoding has one worker with a `lossy` flag: the strict entry points stop at the first bad
 * sequence and drop the partial output, while the lossy ones put in a replacement and go on.
 */
#include "shared/text_decode.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include <simdjson.h>

#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Stops at the first bad unit when `lossy` is false (answering false).
bool utf16_to_utf8(std::string_view b, bool little, bool lossy, std::string& out) {
  // A two-byte unit gives at most three UTF-8 bytes and a four-byte surrogate pair gives four, so
  // this room is enough for well-formed input.
  out.reserve(b.size() * 3 / 2);
  auto unit = [&](std::size_t i) -> char32_t {
    auto lo = static_cast<std::uint8_t>(b[i]), hi = static_cast<std::uint8_t>(b[i + 1]);
    return little ? static_cast<char32_t>(lo | hi << 8) : static_cast<char32_t>(hi | lo << 8);
  };
  std::size_t n = b.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate at the end gets 0 as its partner, which is no low surrogate, so it counts
      // as unpaired.
      char32_t v = i + 3 < n ? unit(i + 2) : 0;
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
      if (!lossy) return false;
      out += kReplacement;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      if (!lossy) return false;
      out += kReplacement;
    } else {
      append_utf8(out, u);
    }
  }
  if (n != b.size()) {
    if (!lossy) return false;
    out += kReplacement;
  }
  return true;
}

bool gb18030_to_utf8(std::string_view b, bool lossy, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (!lossy) return false;
    out = utf8_lossy(b);
    return true;
  }
  out.assign(b.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(b.data());
  std::size_t in_left = b.size(), out_left = out.size();
  char* o = out.data();
  bool ok = true;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &o, &out_left) != static_cast<std::size_t>(-1)) break;
    // A full buffer is no decoding error, so it is handled before the strict exit. resize may move
    // the buffer, so `o` is set again from the bytes already used.
    if (errno == E2BIG) {
      std::size_t used = out.size() - out_left;
      out.resize(out.size() * 2);
      o = out.data() + used;
      out_left = out.size() - used;
      continue;
    }
    if (!lossy) {
      ok = false;
      break;
    }
    // EILSEQ or EINVAL (cut off at the end): one byte becomes one character.
    std::string_view piece = static_cast<std::uint8_t>(*in) == 0x80 ? "\xE2\x82\xAC" : kReplacement;
    if (out_left < piece.size()) {
      std::size_t used = out.size() - out_left;
      out.resize(out.size() * 2 + 8);
      o = out.data() + used;
      out_left = out.size() - used;
    }
    for (char c : piece) *o++ = c;
    out_left -= piece.size();
    ++in;
    --in_left;
    // Puts the converter back in its initial state before it goes on after the skipped byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return ok;
}

}  // namespace

// Many bytes at a time (the scan of a whole serial checks its ranges first).
bool is_valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

std::optional<std::string> decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  if (!utf16_to_utf8(bytes, little_endian, false, out)) return std::nullopt;
  return out;
}

std::optional<std::string> decode_gb18030(std::string_view bytes) {
  std::string out;
  if (!gb18030_to_utf8(bytes, false, out)) return std::nullopt;
  return out;
}

std::string decode_utf16_lossy(std::string_view bytes, bool little_endian) {
  std::string out;
  utf16_to_utf8(bytes, little_endian, true, out);
  return out;
}

std::string decode_gb18030_lossy(std::string_view bytes) {
  std::string out;
  gb18030_to_utf8(bytes, true, out);
  return out;
}

}  // namespace scrivane::text
