#include "shared/text.h"

#include <gtest/gtest.h>

namespace scrivane::text {
namespace {

TEST(CountWords, CountsNonWhitespaceCharacters) {
  struct Case {
    std::string_view in;
    std::int64_t want;
  } cases[] = {
      {"", 0},
      {"  \t\n", 0},
      {"ab c", 3},
      {"你好\u3000世界", 4},     // ideographic space is whitespace
      {"a\u00A0b\u2028c", 3},  // no-break space and line separator too
      {"é中😀", 3},             // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(count_words(c.in), c.want) << c.in;
}

TEST(EstimateTokens, CjkCountsOneOthersAQuarterRoundedUp) {
  struct Case {
    std::string_view in;
    std::uint64_t want;
  } cases[] = {
      {"", 0}, {"a", 1}, {"abcd", 1}, {"abcde", 2}, {"中文ab", 3}, {"，。ｱ", 3}, {"😀😀😀😀", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate_tokens(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace scrivane::text
