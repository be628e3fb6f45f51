/*
 * Trims, splits, counts, cleans, cuts and parses UTF-8 text. The functions that build cleaned text
 * or comparison keys mostly share one path: for_each_char decodes a character at a time through
 * next_char, a test drops or changes it, and append_utf8 or encode writes it back. Whitespace is
 * defined in is_ws, but trailing_ws_bytes and count_words repeat parts of that list as raw bytes,
 * so a change to one needs the same change in the others. Trimming and splitting return views into
 * the caller's text, which must outlive them, while rewriting returns a new string.
 */
#include "shared/text.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include "shared/json_error_words.h"
#include "shared/lifetime.h"

namespace scrivane::text {
namespace {

// Decodes one scalar value at s[i], advancing i; ill-formed input gives U+FFFD.
char32_t next_char(std::string_view s, std::size_t& i) {
  // U8_NEXT reads the byte at pos without a bounds check, so callers test i < s.size() first. It
  // moves on by at least one byte even on ill-formed input, which is what ends the loops built on
  // this, and it reports such input as a negative c.
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  auto pos = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(p, pos, static_cast<std::int32_t>(s.size()), c);
  i = static_cast<std::size_t>(pos);
  return static_cast<char32_t>(c < 0 ? 0xFFFD : c);
}

template <class F>
void for_each_char(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) f(next_char(s, i));
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for_each_char(s, [&](char32_t c) { out.push_back(c); });
  return out;
}


std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// Unicode's White_Space list (PropList.txt), unchanged since Unicode 6.3: a
// table lookup through ICU for every character made word counts of long
// novels spend most of their time here.
bool is_ws(char32_t c) {
  // The tests run from low to high, so ASCII is settled by the first two lines. U+200B is not
  // White_Space and answers false; functions that want it gone name it themselves.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The byte length of the White_Space character that `s` ends with, 0 for none.
std::size_t trailing_ws_bytes(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  // `s` must not be empty, since its last byte is read at once. UTF-8 bytes are matched from the
  // end, so a text ending in E3 80 80 (U+3000) gives 3. The cases must cover the same characters
  // as is_ws, or the two ends of a text would be trimmed by different rules.
  const std::uint8_t last = p[n - 1];
  if (last < 0x80) return (last == 0x20 || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  if (n >= 2 && p[n - 2] == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;
  if (n < 3) return 0;
  const std::uint8_t a = p[n - 3], b = p[n - 2];
  if (a == 0xE1) return (b == 0x9A && last == 0x80) ? 3 : 0;  // U+1680
  if (a == 0xE2 && b == 0x80)                                  // U+2000..200A, 2028, 2029, 202F
    return ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) ? 3 : 0;
  if (a == 0xE2 && b == 0x81) return last == 0x9F ? 3 : 0;     // U+205F
  if (a == 0xE3) return (b == 0x80 && last == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

bool is_c0_c1(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Leading whitespace decoded forward.
std::string_view trim_start_ws(std::string_view s SCRIVANE_LIFETIMEBOUND) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!is_ws(next_char(s, next))) break;
    start = next;
  }
  return s.substr(start);
}

std::string_view trim_ws(std::string_view s SCRIVANE_LIFETIMEBOUND) {
  const std::string_view rest = trim_start_ws(s);
  // Trailing: drop whitespace encodings from the end. A lead byte always
  // starts a character when decoding forward (an ill-formed sequence only
  // takes continuation bytes), so a suffix that spells a White_Space
  // character is read as that character; no need to decode the middle.
  std::size_t end = rest.size();
  while (end > 0) {
    std::size_t n = trailing_ws_bytes(rest.substr(0, end));
    if (n == 0) break;
    end -= n;
  }
  return rest.substr(0, end);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal magnitude of a syntactically valid decimal text: the power of
// ten of its first non-zero digit, used to tell overflow from underflow.
long long decimal_magnitude(std::string_view digits_part, long long exponent) {
  long long int_digits = 0;
  bool seen_point = false, seen_nonzero = false;
  long long leading_frac_zeros = 0;
  for (char c : digits_part) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) {
      if (seen_nonzero || c != '0') {
        seen_nonzero = true;
        ++int_digits;
      }
    } else if (!seen_nonzero) {
      if (c == '0') {
        ++leading_frac_zeros;
      } else {
        seen_nonzero = true;
      }
    }
  }
  // "123.4" has three integer digits and gives 2 before the exponent is added. "0.0012" has two
  // zeros after the point and gives -3, so with an exponent of 400 the answer is 397.
  long long mag = int_digits > 0 ? int_digits - 1 : -(leading_frac_zeros + 1);
  return mag + exponent;
}

}  // namespace


void append_utf8(std::string& out, char32_t c) {
  std::uint8_t buf[4];
  std::int32_t len = 0;
  UBool err = false;
  U8_APPEND(buf, len, 4, static_cast<UChar32>(c), err);
  if (!err) out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
}

std::string normalize_line_ends(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      // The LF of a CR LF pair is stepped over because its line end is already written:
      // "a\r\nb\rc" becomes three lines, not four.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string_view> split_lines_lf(std::string_view s SCRIVANE_LIFETIMEBOUND) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The result has one more line than there are LF bytes, so an empty text gives one empty line.
  // After a final LF `start` equals the size, which substr still accepts. A CR stays at the end of
  // its line.
  while (true) {
    auto nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<std::string_view> split_any(std::string_view s SCRIVANE_LIFETIMEBOUND,
                                        std::initializer_list<std::string_view> separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0, at = 0;
  auto push = [&](std::size_t end) {
    auto part = trim_whitespace(s.substr(start, end - start));
    if (!part.empty()) out.push_back(part);
  };
  while (at < s.size()) {
    std::size_t sep = 0;
    for (auto candidate : separators)
      if (s.substr(at).starts_with(candidate)) {
        sep = candidate.size();
        break;
      }
    if (sep == 0) {
      // Moving by single bytes is enough: a well-formed separator starts with ASCII or a lead
      // byte, which never equals a continuation byte inside another character.
      ++at;
      continue;
    }
    push(at);
    at += sep;
    start = at;
  }
  push(s.size());
  return out;
}

// The characters that Unicode marks Default_Ignorable_Code_Point, as a fixed
// list so the key does not move with the ICU version.
bool is_default_ignorable(char32_t c) {
  return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
         c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// Full lower-case mapping of one character on its own (no context such as
// the final sigma rule), which may give more than one character.
void append_lower(std::u32string& out, char32_t c) {
  UChar src[2];
  std::int32_t n = 0;
  UBool err = false;
  U16_APPEND(src, n, 2, static_cast<UChar32>(c), err);
  if (err) {
    out.push_back(c);
    return;
  }
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t len = u_strToLower(dst, 8, src, n, "", &status);
  // When the full mapping fails or does not fit the buffer, the one-to-one mapping is used, so the
  // character is not lost.
  if (U_FAILURE(status) || len > 8) {
    out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    return;
  }
  // Turns the UTF-16 result back into whole characters. U+0130, for one, comes out as two: i and
  // U+0307.
  for (std::int32_t i = 0; i < len;) {
    UChar32 l;
    U16_NEXT(dst, i, len, l);
    out.push_back(static_cast<char32_t>(l));
  }
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, so the five bytes of "é字" count as 2. Nothing is
  // decoded, and a stray continuation byte adds nothing.
  for (unsigned char b : text) n += (b & 0xC0) != 0x80;
  return n;
}

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Bytes below 0x80 never occur inside a longer UTF-8 sequence, so this test cannot hit a part
    // of another character.
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080–U+009F are C2 80 … C2 9F.
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_whitespace(std::string_view text SCRIVANE_LIFETIMEBOUND) { return trim_ws(text); }
std::string_view trim_leading_whitespace(std::string_view text SCRIVANE_LIFETIMEBOUND) { return trim_start_ws(text); }

std::u32string decode_utf8(std::string_view text) { return decode(text); }
std::string encode_utf8(std::u32string_view text) { return encode(text); }
bool is_whitespace_char(char32_t c) { return is_ws(c); }

bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for_each_char(text, [&](char32_t c) {
    if (is_ws(c)) {
      // A run of whitespace is only noted here and written when a further character follows, which
      // drops it at both ends: "  a \n b " becomes "a b".
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    append_utf8(out, c);
  });
  return out;
}

std::string sanitize_file_name(std::string_view name, std::string_view fallback) {
  std::string replaced;
  replaced.reserve(name.size());
  for_each_char(name, [&](char32_t c) {
    const bool bad = is_c0_c1(c) || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' ||
                     c == '>' || c == '?' || c == '\\' || c == '|';
    append_utf8(replaced, bad ? U'_' : c);
  });
  // Trimming comes after the replacement, so a tab or line break at either end has already become
  // "_" and stays.
  std::u32string chars = decode(trim_ws(replaced));
  // The cut counts characters, not bytes. Dots and spaces are removed after it, since the cut
  // itself can leave one at the end.
  if (chars.size() > 40) chars.resize(40);
  while (!chars.empty() && (chars.back() == U'.' || chars.back() == U' ')) chars.pop_back();
  // `fallback` goes out as it is, without the replacements or the device name test, so it must
  // already be a usable name.
  if (chars.empty()) return std::string(fallback);
  std::string result = encode(chars);

  // Without a dot, find gives npos and the whole name is the stem. For "con.txt" the stem is
  // compared as "CON", and the result is "_con.txt".
  std::string_view stem = std::string_view(result).substr(0, result.find('.'));
  std::string upper;
  for (char c : stem) upper.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  bool reserved = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
      upper[3] <= '9')
    reserved = true;
  return reserved ? "_" + result : result;
}

std::string normalize_header_text(std::string_view text) {
  static constexpr std::u32string_view kDropped =
      U"\"#'()*,-./:[\\]_`\u200B\u2014\u2018\u2019\u201C\u201D\uFEFF\uFF08\uFF09\uFF0C\uFF1A\u3001\u3002\u3010\u3011\u00B7";
  std::u32string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c) {
    if (is_ws(c) || kDropped.find(c) != std::u32string_view::npos) return;
    append_lower(out, c);
  });
  return encode(out);
}

std::string to_halfwidth(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c) {
    // Folding comes first so that the later tests see the ASCII form. U+3000 turns into a space
    // and is dropped, and U+FF21 less 0xFEE0 is U+0041, so "ＡＢ！" becomes "ab!" and then "ab" once
    // the tail is trimmed.
    if (c == 0x3000) c = U' ';
    else if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (is_ws(c) || is_c0_c1(c) || is_default_ignorable(c)) return;
    append_lower(out, c);
  });
  // Only the tail is trimmed, so "a.b." keeps its inner dot. A text of nothing but these marks
  // gives an empty key.
  auto is_trailing_punct = [](char32_t c) {
    return c == U'。' || c == U'.' || c == U'!' || c == U';' || c == U',' || c == U'、' || c == U'~';
  };
  while (!out.empty() && is_trailing_punct(out.back())) out.pop_back();
  return encode(out);
}

std::string strip_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c) {
    const bool invisible = c == 0xAD || c == 0x180E || c == 0x200B || (c >= 0x2060 && c <= 0x2064) ||
                           c == 0xFEFF;
    const bool control = is_c0_c1(c) && c != 0 && c != '\t' && c != '\n' && c != '\r';
    if (!invisible && !control) append_utf8(out, c);
  });
  return out;
}

bool is_cjk_char(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

std::int64_t count_words(std::string_view text) {
  // Novels run to megabytes: ASCII and the three-byte characters of leads
  // E3..EC and EE..EF (CJK punctuation, ideographs, full-width forms; those
  // leads take any two continuation bytes, and of them only U+3000 is
  // whitespace) are counted without decoding; everything else goes through
  // the decoder.
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::int64_t n = 0;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      n += !(b == 0x20 || (b >= 0x09 && b <= 0x0D));
      ++i;
    } else if (b >= 0xE3 && b <= 0xEF && b != 0xED && i + 2 < size && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      n += !(b == 0xE3 && p[i + 1] == 0x80 && p[i + 2] == 0x80);
      i += 3;
    } else {
      // next_char moves i itself. A three-byte character cut off by the end of the text also lands
      // here and counts as one U+FFFD.
      n += !is_ws(next_char(text, i));
    }
  }
  return n;
}

std::uint64_t estimate_tokens(std::string_view text) {
  // Count in quarters so that the sum stays exact.
  std::uint64_t quarters = 0;
  // Two Han characters and "abc" make 4 + 4 + 3 = 11 quarters, which the division below rounds up
  // to 3. An empty text gives 0.
  for_each_char(text, [&](char32_t c) { quarters += is_cjk_char(c) ? 4 : 1; });
  return (quarters + 3) / 4;
}

std::string json_value_to_text(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return {};
    case nlohmann::json::value_t::string:
      return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::array: {
      std::string out;
      for (const auto& item : value) {
        std::string s = json_value_to_text(item);
        if (s.empty()) continue;
        if (!out.empty()) out += "、";
        out += s;
      }
      return out;
    }
    case nlohmann::json::value_t::object: {
      std::string out;
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        // `first` is a flag of its own because an empty key with an empty value leaves `out`
        // empty, and a test on `out` would then miss a separator. {"a":[1,true],"b":null} gives
        // "a：1、true；b".
        if (!first) out += "；";
        first = false;
        out += key;
        std::string s = json_value_to_text(item);
        if (!s.empty()) out += "：" + s;
      }
      return out;
    }
    default:
      // Booleans and numbers: their JSON text.
      return value.dump();
  }
}

std::string echo_cut(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < max_chars) {
    next_char(text, i);
    ++count;
  }
  // Reaching the end means the text fits, so one of exactly max_chars characters comes back
  // without "…". With a limit of 3, "abcd" gives "abc…". The bytes are copied from the source, so
  // ill-formed ones are not replaced.
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "…";
}

std::string truncate_32_with_ellipsis(std::string_view text) { return echo_cut(text, 32); }

std::string cut_json_error_echo(std::string_view what) {
  constexpr std::string_view kQuote = "last read: '";
  const auto at = what.find(kQuote);
  if (at == std::string_view::npos) return std::string(what);
  const std::size_t from = at + kQuote.size();
  // The quoted input can hold quotes itself, so the last quote in the message is taken as the
  // closing one. If there is no other, rfind finds the opening quote at from - 1, the test close
  // >= from fails, and the echo runs to the end of the message.
  const std::size_t close = what.rfind('\'');
  const std::size_t to = close != std::string_view::npos && close >= from ? close : what.size();
  return std::string(what.substr(0, from)) + echo_cut(what.substr(from, to - from)) + std::string(what.substr(to));
}

std::string plain_json_error(std::string_view what) {
  return plain_json_reader_error(what, [](std::string_view number) { return echo_cut(number); }, cut_json_error_echo);
}

std::optional<std::string_view> LineIter::next() {
  if (done_ || rest_.empty()) {
    done_ = true;
    return std::nullopt;
  }
  std::size_t lf = rest_.find('\n');
  std::string_view line;
  if (lf == std::string_view::npos) {
    // A last line without an LF goes out whole, its CR included: "a\r\nb\r" gives "a" and then
    // "b\r".
    line = rest_;
    rest_ = {};
    done_ = true;
    return line;
  }
  line = rest_.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  rest_ = rest_.substr(lf + 1);
  return line;
}

std::optional<double> parse_f64(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    // The sign is taken off here because from_chars refuses a leading "+", and it is applied to
    // the result at the end. A second sign, as in "--1", leaves no digit at the start and is
    // refused below.
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto iequals = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != b[i]) return false;
    }
    return true;
  };
  if (iequals(s, "inf") || iequals(s, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (iequals(s, "nan")) return negative ? -std::nan("") : std::nan("");

  // Decimal syntax: digits with at most one point (at least one digit), then
  // an optional exponent with at least one digit.
  std::size_t i = 0, digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (is_ascii_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  std::string_view mantissa = s.substr(0, i);
  long long exponent = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    if (i == s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
      if (!is_ascii_digit(s[i])) return std::nullopt;
      // Digits past this bound are still checked but no longer added, which keeps the exponent
      // below 1000000000 and free of overflow however long its text is.
      if (exponent < 100000000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }

  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports a value too large and one too small with the same error, so the magnitude
    // decides: "1e400" has 400 and becomes infinity, "1e-400" has -400 and becomes 0.
    value = decimal_magnitude(mantissa, exponent) > 0 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  // Negating last keeps the sign of a zero: "-0" and "-1e-400" both give -0.0.
  return negative ? -value : value;
}

}  // namespace scrivane::text
