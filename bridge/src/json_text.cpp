#include "json_text.h"

#include <set>
#include <vector>

#include "shared/json_error_words.h"

namespace scrivane_mcp {
namespace {

// The reader's message in the endpoint's words; the rest of it is echoed
// whole, as it came.
std::string plain_error(std::string_view what) {
  return scrivane::plain_json_reader_error(what, cut_key, [](std::string_view rest) { return std::string(rest); });
}

}  // namespace

std::expected<json, std::string> parse_json(std::string_view text, std::optional<RepeatedMember>* repeated) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before the value"));
  bool too_deep = false;
  // The keys met so far of each open container, by level (arrays keep an
  // empty set): a container opened at a level ends every deeper one, so
  // the end events are not needed.
  std::vector<std::set<std::string, std::less<>>> keys;
  std::string outer_key;
  const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth >= max_json_depth && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
      too_deep = true;
    if (too_deep || repeated == nullptr) return !too_deep;
    if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
      keys.resize(std::size_t(depth));
      keys.emplace_back();
    } else if (event == json::parse_event_t::key) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (depth == 1) outer_key = key;
      if (!keys[std::size_t(depth) - 1].insert(key).second && !*repeated)
        *repeated = RepeatedMember{key, depth == 1 ? std::string() : outer_key};
    }
    return true;
  };
  // The callback stops keeping values once too deep; the rest is only scanned.
  // A repeated member is read on, so that a fault after it is still told.
  json value;
  try {
    value = json::parse(text.begin(), text.end(), watch, true);
  } catch (const json::exception& e) {
    if (repeated != nullptr) repeated->reset();
    if (too_deep) return std::unexpected("nesting deeper than " + std::to_string(max_json_depth) + " levels");
    return std::unexpected(plain_error(e.what()));
  }
  if (too_deep || value.is_discarded()) {
    if (repeated != nullptr) repeated->reset();
    return std::unexpected("nesting deeper than " + std::to_string(max_json_depth) + " levels");
  }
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

std::string cut_key(std::string_view key) {
  if (key.size() <= 80) return std::string(key);
  std::size_t end = 80;
  while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
  return std::string(key.substr(0, end)) + "…";
}

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string indented(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

}  // namespace scrivane_mcp
