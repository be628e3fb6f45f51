/*
 * Recognises ffmpeg's banner lines by their fixed openings or by the shape of a library version
 * line, and steps a line iterator past them.
 */
#include "services/media/ffmpeg_banner.h"

namespace scrivane::media {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_ffmpeg_banner_line(std::string_view line) {
  std::string_view s = text::trim_leading_whitespace(line);
  if (s.starts_with("ffmpeg version") || s.starts_with("built with") || s.starts_with("configuration:"))
    return true;
  if (!s.starts_with("lib")) return false;
  // "lib", then an ASCII name up to white space, then a version with " / ".
  std::string_view rest = s.substr(3);
  // For "libavutil 58. 2 / 58. 2" the name is "avutil" and the version starts at "58".
  std::size_t name_end = 0;
  while (name_end < rest.size() && is_ascii_alnum(rest[name_end])) ++name_end;
  if (name_end == 0) return false;
  const std::string_view after_name = rest.substr(name_end);
  const std::string_view version = text::trim_leading_whitespace(after_name);
  // Equal sizes mean no white space followed the name, so "libfoo: 1 / 2" is not banner.
  if (version.size() == after_name.size()) return false;
  return !version.empty() && is_ascii_digit(version.front()) && version.find(" / ") != std::string_view::npos;
}

// Consumes the banner lines it skips as well as the line it returns.
std::optional<std::string_view> next_non_banner_line(text::LineIter& lines) {
  while (auto line = lines.next())
    if (!is_ffmpeg_banner_line(*line)) return line;
  return std::nullopt;
}

}  // namespace scrivane::media
