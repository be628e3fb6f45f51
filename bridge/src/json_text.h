// JSON reading and writing shared by the bridge: one strict reader with a
// nesting limit, and the two text forms the bridge writes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace scrivane_mcp {

using json = nlohmann::json;

// Deeper input is refused, so writing a value back (which recurses) stays
// within the stack whatever a peer sends.
inline constexpr int max_json_depth = 128;

// One JSON value, white space around it allowed and nothing else; a
// byte-order mark is not white space. The error is the reader's message.
std::expected<json, std::string> parse_json(std::string_view text);

bool valid_utf8(std::string_view text);

// Compact, keys in ascending byte order (nlohmann's objects are sorted).
std::string compact(const json& value);

// Two spaces per level, non-ASCII characters as themselves.
std::string indented(const json& value);

}  // namespace scrivane_mcp
