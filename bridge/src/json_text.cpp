#include "json_text.h"

namespace scrivane_mcp {

std::expected<json, std::string> parse_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before the value"));
  bool too_deep = false;
  const json::parser_callback_t limit = [&too_deep](int depth, json::parse_event_t event, json&) {
    if (depth >= max_json_depth && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
      too_deep = true;
    return !too_deep;
  };
  // The callback stops keeping values once too deep; the rest is only scanned.
  json value;
  try {
    value = json::parse(text.begin(), text.end(), limit, true);
  } catch (const json::exception& e) {
    if (too_deep) return std::unexpected("nesting deeper than " + std::to_string(max_json_depth) + " levels");
    return std::unexpected(std::string(e.what()));
  }
  if (too_deep || value.is_discarded())
    return std::unexpected("nesting deeper than " + std::to_string(max_json_depth) + " levels");
  return value;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char cc = s[i + k];
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string indented(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

}  // namespace scrivane_mcp
