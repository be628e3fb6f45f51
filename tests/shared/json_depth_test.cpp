#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/json_depth.h"

namespace scrivane {
namespace {

std::string nested(std::size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonDepth, CountsContainersOutsideStrings) {
  struct Case {
    std::string text;
    bool within;
  };
  const Case cases[] = {
      {"", true},
      {"1", true},
      {nested(128), true},
      {nested(129), false},
      {std::string(64, '[') + std::string(64, '{'), true},
      {std::string(64, '[') + std::string(65, '{'), false},
      {"[" + nested(128, '{', '}') + "]", false},
      // Brackets inside strings, escaped quotes included, are text.
      {"[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]", true},
      {"[\"\\\\\"," + nested(128) + "]", false},
      // Closers never lower the count below zero.
      {std::string(1000, ']') + nested(129), false},
      // Siblings do not add up.
      {"[" + nested(127) + "," + nested(127) + "]", true},
      // A depth bomb of 100,000 levels is refused without being parsed.
      {nested(100000), false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text), c.within) << c.text.substr(0, 80);
  EXPECT_TRUE(json_depth_within(nested(3), 3));
  EXPECT_FALSE(json_depth_within(nested(4), 3));
}

// A parsed value keeps only the last of two equal keys, so the check reads
// the text: at any depth, in objects only, and never across sibling objects.
TEST(JsonDuplicateKeys, FindsTheFirstKeyHeldTwiceInOneObject) {
  const struct {
    std::string text;
    std::optional<std::string> key;
  } cases[] = {
      {R"({"a":1,"b":2})", std::nullopt},
      {R"({"a":1,"a":2})", "a"},
      {R"({"input":{"name":"x","specs":[],"name":"y"}})", "name"},
      {R"({"input":{"name":"x"},"other":{"name":"y"}})", std::nullopt},
      {R"([{"k":1},{"k":2}])", std::nullopt},
      {R"({"list":[{"k":1,"k":2}]})", "k"},
      {R"({"a":{"b":1},"a":3})", "a"},
      {R"({"\u0061":1,"a":2})", "a"},  // the same key however it is escaped
      {R"({"a":1,"a")", "a"},           // reported before the text breaks off
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_duplicate_key(c.text), c.key) << c.text;
}

}  // namespace
}  // namespace scrivane
