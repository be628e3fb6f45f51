// A strict JSON reader for model replies: exactly one value with nothing but
// white space around it, a key given twice in one object refused, nesting
// limited to 128 levels. Besides the value it keeps where every value ended
// in the text, so that record readers can say where a wrongly shaped value
// stands.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace scrivane::ai {

// Where a value stands (line and column counted from 1, columns in
// characters), with the positions of its elements or members.
struct JsonPos {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::vector<JsonPos> items;                            // array elements
  std::map<std::string, JsonPos, std::less<>> members;  // object members
};

struct StrictJson {
  nlohmann::json value;
  JsonPos pos;
};

// The value, or the reader's description of the fault with its position.
std::expected<StrictJson, std::string> parse_strict_json(std::string_view text);

// Readers whose records say otherwise narrow the refusals.
struct StrictJsonOptions {
  // Arrays and objects open at once; opening one more is refused.
  std::size_t max_open = 128;
  // Whether a repeated key is refused, given the number of containers open
  // (1 for a member of the top-level object); empty refuses every repeat.
  std::function<bool(std::size_t open, std::string_view key)> refuse_duplicate;
};
std::expected<StrictJson, std::string> parse_strict_json(std::string_view text, const StrictJsonOptions& options);

// "{message} at line {l} column {c}", or the message alone without a position.
std::string with_position(std::string message, const JsonPos* pos);

}  // namespace scrivane::ai
