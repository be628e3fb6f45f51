/*
 * Writes JSON values at the end of a caller's buffer. append_string looks for bytes that need
 * escaping, eight at a time where it can, and copies the untouched stretch between two of them in
 * one append. Ill-formed UTF-8 leaves this path for append_tree, whose dump does the replacing.
 */
#include "shared/json_text.h"

#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "shared/text_decode.h"

namespace scrivane::json_text {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// Whether any of the eight bytes is a control character, '"' or '\\'.
bool needs_escape(std::uint64_t w) {
  // Subtracting 1 from a zero byte borrows into its top bit, and ~x discards bytes that had that
  // bit set already. The XOR below turns a matching quote or backslash into 0, so this one test
  // finds both.
  auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return (below_space | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'))) != 0;
}

void append_escaped(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      const auto u = static_cast<unsigned char>(c);
      const char esc[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 15]};
      out.append(esc, sizeof esc);
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  if (!text::is_valid_utf8(s)) {
    // The tree's own replacement rules, for the rare text that needs them.
    append_tree(out, nlohmann::ordered_json(std::string(s)));
    return;
  }
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;  // start of the bytes not yet copied
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      // A word with a hit falls through to the byte test, which finds where the hit is; so do the
      // last bytes when fewer than eight remain.
      if (!needs_escape(w)) {
        p += 8;
        continue;
      }
    }
    const char c = *p;
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
      out.append(run, p);
      append_escaped(out, c);
      run = p + 1;
    }
    ++p;
  }
  out.append(run, end);
  out += '"';
}

void append_int(std::string& out, std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars has room and ec
  // needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void append_tree(std::string& out, const nlohmann::ordered_json& v) {
  out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace scrivane::json_text
