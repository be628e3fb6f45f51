// A bound on the nesting of JSON from outside. The JSON library parses
// without recursion, but copies, dumps and comparisons of its values recurse
// once per level, so a document nested a hundred thousand levels deep
// overflows the stack long after it parsed. Every reader of outside JSON
// checks the text first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scrivane {

inline constexpr std::size_t kMaxJsonDepth = 128;

// The refusal of a document nested deeper than kMaxJsonDepth.
inline constexpr std::string_view kJsonTooDeepMessage = "JSON 嵌套层数超过 128 层";

// False when an array or object in `text` lies more than `limit` levels deep.
// A linear scan of the bytes that skips strings; it does not validate, so text
// that is not JSON may pass and is left to the parser.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The first key that an object of `text` holds twice, which a parsed value
// no longer shows (the last one wins); none for text that is not JSON. Read
// after json_depth_within, so its stack is bounded.
std::optional<std::string> first_duplicate_key(std::string_view text);

}  // namespace scrivane
