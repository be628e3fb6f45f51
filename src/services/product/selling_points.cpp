/*
 * Turns pasted text into selling points, one per line or, on request, one per cell.
 * parse_selling_point_lines cleans the text, and strip_list_markers takes bullets and numbering
 * off each piece with the help of marker_length. What remains is either added to the points or
 * reported as skipped with its line number and the reason. The number of points is not capped
 * here.
 */
#include "services/product/selling_points.h"

#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/product/product_rules.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::product {
namespace {

struct Decoded {
  char32_t c = 0;
  std::size_t len = 0;  // 0 at the end of the text
};

// One scalar value at `at`; an ill-formed byte reads as itself, one byte long,
// which matches no marker.
Decoded decode_at(std::string_view s, std::size_t at) {
  // The end gives c = 0 and len = 0. No digit or marker set contains 0, so callers can look one
  // character ahead without checking the bounds.
  if (at >= s.size()) return {};
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > s.size()) return {b, 1};
  // Keeps the payload bits of the lead byte; each further byte adds six. For 、 (E3 80 81) that is
  // 3, then 0xC0, then 0x3001.
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    const auto cb = static_cast<unsigned char>(s[at + i]);
    if ((cb & 0xC0) != 0x80) return {b, 1};
    c = (c << 6) | (cb & 0x3F);
  }
  return {c, len};
}

bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }

bool is_cn_numeral(char32_t c) {
  return std::u32string_view(U"一二三四五六七八九十零〇").find(c) != std::u32string_view::npos;
}

bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// The bullets; the first eight are also signs or dashes and give way to a digit.
constexpr std::u32string_view kSignBullets = U"*+->－＞–—";
constexpr std::u32string_view kBullets = U"＊•‣※■□▪▶▸►◆◇○●✓✔·→√";

// The length in bytes of one marker at the start of `s`, or 0 (nothing to
// remove, stripping ends).
std::size_t marker_length(std::string_view s) {
  // A doubled sign is emphasis around the text, not a bullet, and is left alone.
  if (s.starts_with("**") || s.starts_with("__")) return 0;
  const auto first = decode_at(s, 0);
  if (first.len == 0) return 0;
  const char32_t c = first.c;
  // The digit test keeps "-5℃" whole, while "- 5℃" loses its dash.
  if (one_of(c, kSignBullets)) return is_digit(decode_at(s, first.len).c) ? 0 : first.len;
  if (one_of(c, kBullets)) return first.len;
  if ((c >= 0x2460 && c <= 0x2487) || (c >= 0x2776 && c <= 0x2789)) return first.len;
  // A run of up to `most` characters that pass `in`, from `at`: its end and count.
  auto run = [&](std::size_t at, auto in, std::size_t most) {
    std::size_t count = 0;
    for (auto d = decode_at(s, at); d.len && in(d.c); d = decode_at(s, at)) {
      at += d.len;
      // Stops one past the limit, so a count above `most` tells the caller that the run is too
      // long.
      if (++count > most) break;
    }
    return std::pair{at, count};
  };
  if (c == U'(' || c == U'（') {
    auto [end, n] = run(first.len, is_digit, 3);
    const auto close = decode_at(s, end);
    if (n >= 1 && n <= 3 && (close.c == U')' || close.c == U'）')) return end + close.len;
    return 0;
  }
  if (is_digit(c)) {
    auto [end, n] = run(0, is_digit, 3);
    // Four digits or more are taken as content, so a year such as "2024." stays.
    if (n > 3) return 0;
    const auto after = decode_at(s, end);
    if (one_of(after.c, U"):、）：")) return end + after.len;
    if (after.c == U'.' || after.c == U'．')
      return is_digit(decode_at(s, end + after.len).c) ? 0 : end + after.len;
    return 0;
  }
  if (is_cn_numeral(c)) {
    // Punctuation is required after the numeral: "一、轻便" is stripped to "轻便", while "一体机" stays.
    auto [end, n] = run(0, is_cn_numeral, 3);
    const auto after = decode_at(s, end);
    if (n <= 3 && one_of(after.c, U").:）．：、")) return end + after.len;
    return 0;
  }
  if (c == U'第') {
    // Here the unit is required and the punctuation optional, so "第1点：轻便" and "第一条轻便" both become
    // "轻便".
    auto [end, n] = run(first.len, [](char32_t d) { return is_digit(d) || is_cn_numeral(d); }, 4);
    const auto unit = decode_at(s, end);
    if (n < 1 || n > 4 || !one_of(unit.c, U"个条点项")) return 0;
    end += unit.len;
    const auto punct = decode_at(s, end);
    if (one_of(punct.c, U".:、：．")) end += punct.len;
    return end;
  }
  return 0;
}

// The first `n` characters.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count) {
    const auto d = decode_at(text, at);
    at += d.len;
  }
  return std::string(text.substr(0, at));
}

}  // namespace

nlohmann::ordered_json SkippedLine::to_json() const { return record_json::write(*this); }

std::string_view strip_list_markers(std::string_view text) {
  // Two passes take off a bullet followed by a number, as in "- 1. 轻便". A third marker stays as
  // part of the text.
  for (int pass = 0; pass < 2; ++pass) {
    const auto len = marker_length(text);
    if (len == 0) break;
    text = text::trim_whitespace(text.substr(len));
  }
  return text;
}

ParsedSellingPoints parse_selling_point_lines(std::string_view input, bool split_cells) {
  ParsedSellingPoints out;
  const auto cleaned = text::normalize_line_ends(text::strip_control_chars(input));
  // Shared by all lines and cells, so a repeat is found anywhere in the input.
  std::unordered_set<std::string> seen;
  std::uint64_t line_no = 0;
  auto take = [&](std::string_view raw) {
    // Trimmed first, because a marker is recognised only at the very start. A piece with nothing
    // left is dropped without a report.
    const auto piece = text::trim_whitespace(strip_list_markers(text::trim_whitespace(raw)));
    if (piece.empty()) return;
    if (piece.find('\0') != std::string_view::npos) {
      std::string shown;
      for (char ch : piece)
        if (ch != '\0') shown += ch;
      out.skipped.push_back({line_no, first_chars(shown, 30), "含有不允许的 NUL 字符"});
      return;
    }
    const auto count = text::char_count(piece);
    if (count > kMaxPointTextChars) {
      out.skipped.push_back({line_no, first_chars(piece, 30) + "…",
                             fmt::format("过长（{} 字，上限 {} 字）", count, kMaxPointTextChars)});
      return;
    }
    // Compared in half-width form, so "ＡＢ" repeats "AB"; the first spelling is kept. Pieces
    // refused above never get here and cannot make a later one a duplicate.
    if (!seen.insert(text::to_halfwidth(piece)).second) {
      out.skipped.push_back({line_no, std::string(piece), "与前面的卖点重复"});
      return;
    }
    out.points.emplace_back(piece);
  };
  for (auto line : text::split_lines_lf(cleaned)) {
    // Blank lines count too, so the number matches the input, and all cells of a line share it.
    ++line_no;
    if (!split_cells) {
      take(line);
      continue;
    }
    for (auto cell : text::split_any(line, {";", "|", "；", "｜"})) take(cell);
  }
  return out;
}

}  // namespace scrivane::product
