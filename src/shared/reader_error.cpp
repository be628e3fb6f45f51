/*
 * Turns a parser's or reader's error text into a short Chinese cause. reader_error_cause strips a
 * JSON exception tag, looks for a line and column, then picks the wording by how the remaining
 * text begins, with small helpers extracting the position, the backquoted name and the expected
 * kind. The helpers return views into the message, so these must not outlive it; the final answer
 * is an owned string.
 */
#include "shared/reader_error.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace scrivane {
namespace {

struct Position {
  std::uint64_t line = 0, column = 0;
};

// Digits at `at`; none when there are none or too many.
std::optional<std::uint64_t> number_at(std::string_view s, std::size_t at) {
  // Reading stops after 12 digits, which keeps the value below 10^12 and so clear of overflow.
  std::uint64_t v = 0;
  std::size_t n = 0;
  while (at + n < s.size() && s[at + n] >= '0' && s[at + n] <= '9' && n < 12) v = v * 10 + (s[at + n++] - '0');
  if (n == 0) return std::nullopt;
  return v;
}

// "line L, column C" (the JSON parser, yaml-cpp) or "line L column C" (our
// readers' position suffix), the first one in the text.
std::optional<Position> position_in(std::string_view s) {
  for (std::size_t at = s.find("line "); at != std::string_view::npos; at = s.find("line ", at + 1)) {
    std::size_t p = at + 5;
    auto line = number_at(s, p);
    if (!line) continue;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    if (s.substr(p).starts_with(",")) ++p;
    if (!s.substr(p).starts_with(" column ")) continue;
    auto column = number_at(s, p + 8);
    if (!column) continue;
    return Position{*line, *column};
  }
  return std::nullopt;
}

std::string where(const Position& p) { return fmt::format("第 {} 行第 {} 列", p.line, p.column); }

// "（第 2 行第 3 列）" after a cause, or nothing.
std::string where_suffix(const std::optional<Position>& p) { return p ? fmt::format("（{}）", where(*p)) : ""; }

// The name between the first pair of backticks.
std::string_view quoted_name(std::string_view s) {
  const auto open = s.find('`');
  if (open == std::string_view::npos) return {};
  const auto close = s.find('`', open + 1);
  if (close == std::string_view::npos) return {};
  return s.substr(open + 1, close - open - 1);
}

// What an "expected …" names, in a writer's words.
std::string_view kind_expected(std::string_view s) {
  // The last "expected " is used, since the text before it may quote a value containing the same
  // word.
  const auto at = s.rfind("expected ");
  const std::string_view e = at == std::string_view::npos ? std::string_view{} : s.substr(at + 9);
  if (e.starts_with("a sequence") || e.starts_with("fewer elements")) return "数组";
  if (e.starts_with("struct") || e.starts_with("a map")) return "对象";
  if (e.starts_with("a string")) return "文本";
  if (e.starts_with("a boolean")) return "布尔值";
  if (e.starts_with("i64") || e.starts_with("u32") || e.starts_with("usize") || e.starts_with("u64") ||
      e.starts_with("i32") || e.starts_with("an integer"))
    return "整数";
  if (e.starts_with("f64") || e.starts_with("f32") || e.starts_with("a number")) return "数字";
  return {};
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

std::string reader_error_cause(std::string_view error) {
  std::string_view e = error;
  // "[json.exception.parse_error.101] parse error …"
  if (e.starts_with("[json.exception.")) {
    if (auto end = e.find("] "); end != std::string_view::npos) e.remove_prefix(end + 2);
  }
  while (!e.empty() && (e.front() == ' ' || e.front() == '\n')) e.remove_prefix(1);
  if (e.empty()) return "格式不对，程序无法读取";
  const auto pos = position_in(e);

  // The prefix tests run before the test for non-ASCII bytes below, so a known English error that
  // quotes Chinese content is still reworded.
  if (e.starts_with("yaml-cpp")) return pos ? fmt::format("{}不是合法 YAML", where(*pos)) : "不是合法 YAML";
  if (e.starts_with("parse error") || e.starts_with("syntax error")) {
    if (contains(e, "unexpected end of input"))
      return pos ? fmt::format("JSON 在{}意外结束（回复可能被截断）", where(*pos)) : "JSON 意外结束（回复可能被截断）";
    return pos ? fmt::format("{}不是合法 JSON", where(*pos)) : "不是合法 JSON";
  }
  if (e.starts_with("invalid type") || e.starts_with("type must be")) {
    const auto kind = kind_expected(e);
    // "type must be string, but is number" has no "expected " part, so it ends here as "类型不对".
    if (kind.empty()) return fmt::format("类型不对{}", where_suffix(pos));
    if (!pos || (pos->line == 1 && pos->column == 1)) return fmt::format("不是 JSON {}", kind);
    return fmt::format("{}应为 JSON {}", where(*pos), kind);
  }
  if (e.starts_with("missing field")) return fmt::format("缺少字段 {}{}", quoted_name(e), where_suffix(pos));
  if (e.starts_with("duplicate field") || e.starts_with("duplicate key"))
    return fmt::format("字段 {} 重复出现{}", quoted_name(e), where_suffix(pos));
  if (e.starts_with("unknown variant"))
    return fmt::format("取值 {} 不在可选范围内{}", quoted_name(e), where_suffix(pos));
  if (e.starts_with("invalid length")) return fmt::format("元素个数不对{}", where_suffix(pos));
  if (e.starts_with("invalid value")) return fmt::format("数值不在允许范围内{}", where_suffix(pos));
  // Our own readers' causes are Chinese already.
  if (std::any_of(e.begin(), e.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::string(e);
  // Unrecognised ASCII text is not passed on; just its position, if found, survives.
  return fmt::format("格式不对，程序无法读取{}", where_suffix(pos));
}

}  // namespace scrivane
