// JSON reading and writing shared by the bridge: one strict reader with a
// nesting limit, and the two text forms the bridge writes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace scrivane_mcp {

using json = nlohmann::json;

// Deeper input is refused, so writing a value back (which recurses) stays
// within the stack whatever a peer sends.
inline constexpr int max_json_depth = 128;

// A member that an object holds twice, which the parsed value no longer
// shows (the last one is kept).
struct RepeatedMember {
  std::string key;
  // The member of the outermost object whose value holds it; empty when the
  // repeated member is itself one of the outermost object's.
  std::string within;
};

// One JSON value, white space around it allowed and nothing else; a
// byte-order mark is not white space. The error is the reader's message.
// With `repeated`, the first repeated member is noted there.
std::expected<json, std::string> parse_json(std::string_view text, std::optional<RepeatedMember>* repeated = nullptr);

bool valid_utf8(std::string_view text);

// A key as it is repeated in a message: at most 80 bytes, cut on a
// character boundary, so that no message grows with what was sent.
std::string cut_key(std::string_view key);

// Compact, keys in ascending byte order (nlohmann's objects are sorted).
std::string compact(const json& value);

// Two spaces per level, non-ASCII characters as themselves.
std::string indented(const json& value);

}  // namespace scrivane_mcp
