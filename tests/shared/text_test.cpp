/*
 * Table tests for the text helpers: cleaning and trimming, counting, UTF-8 checks, JSON rendering,
 * shortening and number parsing. Limits are counted in characters rather than bytes, and several
 * tables feed ill-formed bytes to fix how broken input is treated. The tests share no state, so a
 * case can be added to one table without touching the others.
 */
#include "shared/text.h"
#include "shared/text_decode.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace scrivane::text {
namespace {

// Device names are matched without regard to case on the part before the first dot, so
// "lpt9.tar.gz" gets the underscore while "COM0" and "CONSOLE" do not. A name with nothing left
// after trimming becomes the fallback passed in.
TEST(SanitizeFileName, ReplacesTrimsCutsAndGuardsDeviceNames) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"  第1章: 开*始?. ", "第1章_ 开_始_"},
      {"a/b\\c|d\"e<f>g", "a_b_c_d_e_f_g"},
      {"x\ty\x7fz", "x_y_z"},
      {"con.txt", "_con.txt"},
      {"COM1", "_COM1"},
      {"lpt9.tar.gz", "_lpt9.tar.gz"},
      {"Aux", "_Aux"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"...", "未命名作品"},
      {"   ", "未命名作品"},
      {std::string(50, 'a'), std::string(40, 'a')},
      // The cut comes first, then the trailing dots and spaces go.
      {std::string(38, 'b') + " ." + "tail", std::string(38, 'b')},
      // Characters, not bytes: 45 ideographs keep 40.
      {[] { std::string s; for (int i = 0; i < 45; ++i) s += "字"; return s; }(),
       [] { std::string s; for (int i = 0; i < 40; ++i) s += "字"; return s; }()},
  };
  for (const auto& c : cases) EXPECT_EQ(text::sanitize_file_name(c.in, "未命名作品"), c.want) << c.in;
}

// Width is folded before trailing punctuation goes, so "ＡＢＣ，" and "abc" share a key. Spaces and
// invisible characters go wherever they stand.
TEST(ToHalfwidth, GivesOneKeyForWidthCaseSpacingAndTrailingPunctuation) {
  EXPECT_EQ(text::to_halfwidth("ＡＢＣ，"), "abc");
  EXPECT_EQ(text::to_halfwidth("a b c"), "abc");
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"续航\u3000持久。", "续航持久"},
      {"Ｈｅｌｌｏ！！", "hello"},
      {"a\u200Bb\u00ADc\uFEFF", "abc"},
      {"ÀΣ", "àσ"},                 // Unicode case mapping, no final-sigma context
      {"İ", "i\u0307"},             // full mapping can give two characters
      {"限时~;,、.", "限时"},
      {"好吗？", "好吗?"},           // "?" is not trimmed
      {"a.b", "a.b"},               // only trailing punctuation goes
  };
  for (const auto& c : cases) EXPECT_EQ(text::to_halfwidth(c.in), c.want) << c.in;
}

TEST(StripControlChars, KeepsLayoutAndNulDropsControlsAndInvisibles) {
  std::string in("a\tb\nc\rd");
  // Pushed on its own, since a NUL inside the literal would end the string there. The next literal
  // is split after \x07 because a hex escape would take the following f as one more digit.
  in.push_back('\0');
  in += "e\x07" "f\u0085g\u200Bh\u00ADi\u2063j\uFEFF\u200Ck";
  std::string want("a\tb\nc\rd");
  want.push_back('\0');
  want += "efghij\u200Ck";  // U+200C is not among the invisible set
  EXPECT_EQ(text::strip_control_chars(in), want);
}

TEST(TrimWhitespace, DropsUnicodeWhiteSpaceAtBothEndsOnly) {
  // Trimming stops at the first character that is not white space. In "a\xC2\xA0\x80 " the last
  // space goes, then the stray \x80 stops the scan and shields the no-break space before it.
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"\u3000\u3000", ""},
      {"  ab c \n", "ab c"},
      {"\u3000\u3000第一章\u3000", "第一章"},
      {"正文\u00A0\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F", "正文"},
      {"\u3000 中 \u3000 文 \r\n", "中 \u3000 文"},
      // Not White_Space: BOM, zero-width space, U+2030 (one past U+202F), U+3001.
      {"\uFEFF正文\uFEFF", "\uFEFF正文\uFEFF"},
      {" a\u200B ", "a\u200B"},
      {"a\u2030", "a\u2030"},
      {"a\u3001\u3000", "a\u3001"},
      // Ill-formed bytes read as U+FFFD and stay; a lone lead byte before a
      // whole U+3000 does not swallow it.
      {" a\xE3 ", "a\xE3"},
      {"a\xE3\xE3\x80\x80", "a\xE3"},
      {"a\xC2\xA0\x80 ", "a\xC2\xA0\x80"},
      {"\x80\u3000", "\x80"},
      {"\xE3\x80", "\xE3\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_whitespace(c.in), c.want) << c.in;
}

TEST(CountWords, CountsNonWhitespaceCharacters) {
  // A sequence cut short counts once, so \xE3\x80 is 1. In \xED\xA0\x80 the second byte may not
  // follow the first, so the three bytes count one by one.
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
      {"a\u200Bb", 3},         // a zero-width space is not White_Space
      {"林轩，拔剑。「走」", 9},  // CJK and full-width punctuation
      {"\u3001\u3000\u3002\uFFFF\uE000", 4},
      // Ill-formed: each piece the decoder stops at is one U+FFFD.
      {"\xE3\x80", 1},
      {"\xE3\x80" "a", 2},
      {"\xED\xA0\x80", 3},    // a surrogate
      {"\xE0\x80\x80", 3},    // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(text::count_words(c.in), c.want) << c.in;
}

TEST(IsValidUtf8, AcceptsScalarValuesOnly) {
  // Pairs sit on both sides of a limit: \xED\x9F\xBF is the last character before the surrogates
  // and \xE0\xA0\x80 the first that needs three bytes.
  struct Case {
    std::string_view in;
    bool want;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"第一章，出发。\u3000\uFFFF\U0001F600", true},
      {"\xE3\x80", false},          // cut short at the end
      {"\xE3\x80" "a", false},        // cut short before ASCII
      {"\xE3\xE3\x80\x80", false},  // a lead byte without continuation
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xE0\xA0\x80", true},       // U+0800
      {"\xC0\xAF", false},
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.in), c.want) << c.in;
}

TEST(EstimateTokens, CjkCountsOneOthersAQuarterRoundedUp) {
  // "中文ab" is 2 for the ideographs plus 2/4 rounded up, so 3. Full-width punctuation and
  // half-width kana count one each, but four emoji make a single token.
  struct Case {
    std::string_view in;
    std::uint64_t want;
  } cases[] = {
      {"", 0}, {"a", 1}, {"abcd", 1}, {"abcde", 2}, {"中文ab", 3}, {"，。ｱ", 3}, {"😀😀😀😀", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(text::estimate_tokens(c.in), c.want) << c.in;
}

TEST(JsonValueToText, RendersScalarsListsAndObjects) {
  using nlohmann::json;
  // Empty texts drop out of lists, while an object member with an empty value keeps its bare key.
  // The json type sorts its keys, which puts m before z.
  struct Case {
    json in;
    std::string want;
  } cases[] = {
      {json(nullptr), ""},
      {json(true), "true"},
      {json(12), "12"},
      {json(-0.5), "-0.5"},
      {json("  as is "), "  as is "},
      {json::array({"a", "", nullptr, "b"}), "a、b"},
      {json::parse(R"({"a":1,"b":"","c":[1,"",2]})"), "a：1；b；c：1、2"},
      {json::parse(R"({"z":{"x":"1"},"m":[]})"), "m；z：x：1"},  // key order
  };
  for (const auto& c : cases) EXPECT_EQ(text::json_value_to_text(c.in), c.want) << c.in.dump();
}

TEST(JsonValuesToTexts, YieldsNonEmptyTextsInOrder) {
  auto list = nlohmann::json::parse(R"(["", "甲", null, ["", ""], {"k": "v"}, 3])");
  // The iterator is advanced by the call itself past what it has read, skipped values included.
  // Calling again at the end is allowed and gives nullopt.
  auto it = list.cbegin();
  std::vector<std::string> got;
  while (auto s = text::json_values_to_texts(it, list.cend())) got.push_back(*s);
  EXPECT_EQ(got, (std::vector<std::string>{"甲", "k：v", "3"}));
  EXPECT_EQ(text::json_values_to_texts(it, list.cend()), std::nullopt);
}

TEST(Truncate32WithEllipsis, CutsLongTextsByCharacter) {
  std::string s32, s33;
  for (int i = 0; i < 32; ++i) s32 += "字";
  // The ellipsis comes on top of the 32 characters, so a text of 33 comes back with 33.
  s33 = s32 + "x";
  EXPECT_EQ(text::truncate_32_with_ellipsis(s32), s32);
  EXPECT_EQ(text::truncate_32_with_ellipsis(s33), s32 + "…");
  EXPECT_EQ(text::truncate_32_with_ellipsis(""), "");
}

TEST(EchoCut, KeepsAShortCutOfAnyInput) {
  std::string huge(9'000'000, 'a');
  EXPECT_EQ(text::echo_cut(huge), std::string(text::kEchoChars, 'a') + "…");
  // The optional second argument replaces the default number of characters.
  EXPECT_EQ(text::echo_cut("雾港夜行录", 2), "雾港…");
  EXPECT_EQ(text::echo_cut("短"), "短");
}

TEST(ParseF64, AcceptsOnlyWholeNumberTexts) {
  // Out-of-range numbers are accepted: 1e400 becomes infinity and 1e-400 becomes 0. Spaces, hex
  // and half-written exponents give nullopt.
  struct Case {
    std::string_view in;
    std::optional<double> want;
  } cases[] = {
      {"1.5", 1.5},   {"-2", -2.0},  {"+3.", 3.0},   {".25", 0.25},   {"1e3", 1000.0},
      {"2.5E-1", 0.25}, {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0.0},
      {"INF", HUGE_VAL}, {"-Infinity", -HUGE_VAL},
      {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"1e", std::nullopt}, {"e3", std::nullopt}, {"0x10", std::nullopt},
      {"++1", std::nullopt}, {"infinit", std::nullopt}, {"1,5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_f64(c.in), c.want) << c.in;
  // NaN never equals itself, so it cannot stand in the table.
  auto nan = parse_f64("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(NextCapturedNumber, PassesOverMatchesWithoutANumber) {
  // nullopt stands for a group that took no part in its match. The first call passes over "1.2.3"
  // and the nullopt to reach 1000, the second passes over "x" to reach 0.5.
  std::vector<std::optional<std::string_view>> groups{"1.2.3", std::nullopt, "1e3", "x", "0.5"};
  auto it = groups.cbegin();
  EXPECT_EQ(next_captured_number(it, groups.cend()), 1000.0);
  EXPECT_EQ(next_captured_number(it, groups.cend()), 0.5);
  EXPECT_EQ(next_captured_number(it, groups.cend()), std::nullopt);
}

}  // namespace
}  // namespace scrivane::text
