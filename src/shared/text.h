// Small pure text helpers shared by every subsystem. They work on Unicode
// scalar values of UTF-8 text; an ill-formed byte sequence reads as U+FFFD.
// None of them fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include "shared/lifetime.h"

namespace scrivane::text {

// The text without Unicode White_Space at either end.
std::string_view trim_whitespace(std::string_view text SCRIVANE_LIFETIMEBOUND);
// The text without Unicode White_Space at its start.
std::string_view trim_leading_whitespace(std::string_view text SCRIVANE_LIFETIMEBOUND);
// Nothing but Unicode White_Space.
inline bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

// Characters of UTF-8 text: the bytes that do not continue a sequence. The
// one count of every limit given in 字 (an emoji is one, as a Han character).
std::size_t char_count(std::string_view text);
// Holds a control character (U+0000–U+001F, U+007F–U+009F: NUL, tab, line
// breaks and the like), which a single-line field (a title, a name, a tag)
// does not take.
bool has_control_char(std::string_view text);
// The scalar values of UTF-8 text (ill-formed bytes as U+FFFD), and back.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
// Unicode White_Space.
bool is_whitespace_char(char32_t c);
// Unicode Alphabetic or a character with a numeric value (CJK ideographs
// count as letters).
bool is_alphanumeric(char32_t c);
// Runs of White_Space as one space, trimmed.
std::string collapse_whitespace(std::string_view text);
// A-Z lowered, every other byte kept (names, hosts, file extensions).
std::string ascii_lower(std::string_view text);
// CR LF and lone CR as LF.
std::string normalize_line_ends(std::string_view text);
// The lines between LF bytes (views into `text`; a final LF gives an empty last line).
std::vector<std::string_view> split_lines_lf(std::string_view text SCRIVANE_LIFETIMEBOUND);
// The parts between any of `separators` (UTF-8 texts, the first that
// matches at a place wins), trimmed, empty parts dropped.
std::vector<std::string_view> split_any(std::string_view text SCRIVANE_LIFETIMEBOUND,
                                        std::initializer_list<std::string_view> separators);
// The UTF-8 bytes of one scalar value; a value that is none adds nothing.
void append_utf8(std::string& out, char32_t c);
inline bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// A name part that is safe on every desktop file system: control characters
// and " * / : < > ? \ | become "_", trimmed, cut to 40 characters, trailing
// dots and spaces removed; empty gives `fallback`; reserved device names
// (CON, PRN, AUX, NUL, COM1..9, LPT1..9 before the first ".") get a "_" prefix.
std::string sanitize_file_name(std::string_view name, std::string_view fallback);

// The comparison key of short texts (duplicate detection): full-width forms to
// ASCII, lower-cased, whitespace/control/invisible characters dropped and
// trailing sentence punctuation trimmed. Not meant for display.
std::string to_halfwidth(std::string_view text);

// The matching key of column names, JSON keys and labels: white space, the
// ASCII characters " # ' ( ) * , - . / : [ \ ] _ ` and the CJK marks
// U+200B — ‘ ’ “ ” U+FEFF （ ） ， ： 、 。 【 】 · removed, the rest
// lower-cased, so "Shot Type", "shot_type" and "shotType" meet.
std::string normalize_header_text(std::string_view text);

// Drops control characters (except U+0000, tab, LF, CR) and the invisible
// format characters U+00AD, U+180E, U+200B, U+2060..U+2064, U+FEFF. U+0000
// stays so that validators after this can refuse it.
std::string strip_control_chars(std::string_view text);

// Unicode's Default_Ignorable_Code_Point characters, as a fixed list so that
// comparison keys do not move with the ICU version.
bool is_default_ignorable(char32_t c);

// Appends the full lower-case mapping of one character on its own (no
// context such as the final sigma rule), which may be more than one.
void append_lower(std::u32string& out, char32_t c);

// CJK punctuation, kana, CJK ideographs and the half/full-width forms block.
bool is_cjk_char(char32_t c);

// The program's word count: characters that are not White_Space (U+3000 is
// whitespace, so it does not count).
std::int64_t count_words(std::string_view text);

// 1 per CJK character, 0.25 per other character, rounded up.
std::uint64_t estimate_tokens(std::string_view text);

// Plain text of a JSON value for prompts and summaries: strings as they are,
// arrays joined by "、" (empty items left out), objects as "key：value"
// entries (the key alone for an empty value) joined by "；" in key order.
std::string json_value_to_text(const nlohmann::json& value);

// The next item of [it, end) whose text is not empty, advancing `it` past it.
template <class It>
std::optional<std::string> json_values_to_texts(It& it, It end) {
  while (it != end) {
    std::string s = json_value_to_text(*it);
    ++it;
    if (!s.empty()) return s;
  }
  return std::nullopt;
}

// At most 32 characters; a longer text keeps 32 and gets "…".
std::string truncate_32_with_ellipsis(std::string_view text);

// What a message may repeat of an input it was sent: at most `max_chars`
// characters, a longer text cut there with "…", so that no error or preview
// grows with what a caller sends. Invalid UTF-8 counts byte by byte.
inline constexpr std::size_t kEchoChars = 80;
std::string echo_cut(std::string_view text, std::size_t max_chars = kEchoChars);
// A JSON reader's message with the input it quotes ("last read: '…'") cut
// the same way; the rest of the message stays.
std::string cut_json_error_echo(std::string_view what);
// A JSON reader's message as a peer is told it: without the library's tag
// ("[json.exception.parse_error.101] "), its echo cut, and the two faults a
// valid-looking text can hold said plainly: a number beyond a double
// ("number out of range: 1e400") and a \u escape of half a surrogate pair.
std::string plain_json_error(std::string_view what);

// The lines of a text: split after each LF, dropping the LF and a CR just
// before it. A final LF gives no empty last line; a lone CR stays in its line.
class LineIter {
 public:
  explicit LineIter(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Reads a whole text as a 64-bit float: optional sign, then digits with at
// most one "." and an optional exponent, or inf / infinity / nan in any case.
// Anything else (also surrounding whitespace) gives nullopt.
std::optional<double> parse_f64(std::string_view text);

// The next value of a sequence of regex matches whose group 1 parses as a
// number. `*it` gives the text of group 1 as std::optional<std::string_view>,
// nullopt when the group took no part in the match; such matches and those
// whose group does not parse are passed over.
template <class It>
std::optional<double> next_captured_number(It& it, It end) {
  while (it != end) {
    std::optional<std::string_view> group = *it;
    ++it;
    if (!group) continue;
    if (auto v = parse_f64(*group)) return v;
  }
  return std::nullopt;
}

}  // namespace scrivane::text
