/*
 * Checks how raw text becomes text that can be drawn: emoji are removed, spaces and braces are
 * cleaned, and wrapped segments are joined into lines. Text with nothing left after emoji removal
 * gives no value, while plain cleaning gives an empty string.
 */
#include "services/film/subtitles/subtitle_text.h"

#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace scrivane::film {
namespace {

TEST(StripEmoji, RemovesEmojiAndKeepsDrawableSymbolsOnly) {
  EXPECT_EQ(strip_emoji("开🎉心"), "开心");
  EXPECT_EQ(strip_emoji("🎉👍🏽❤️"), std::nullopt);
  EXPECT_EQ(strip_emoji("👨‍👩‍👧 家"), "家");
  EXPECT_EQ(strip_emoji("©2024"), "2024");
  const std::unordered_set<char32_t> font{U'©', U'↔'};
  const std::unordered_set<char32_t> empty;
  // An empty font set acts like no set at all: the symbol is dropped because nothing shows that it
  // can be drawn.
  EXPECT_EQ(strip_emoji("©2024", &empty), "2024");
  EXPECT_EQ(strip_emoji("©2024 ↔下一步", &font), "©2024 ↔下一步");
  EXPECT_EQ(strip_emoji("™好", &font), "好");          // not in the font
  EXPECT_EQ(strip_emoji("↔\uFE0F好", &font), "好");    // emoji style asked for
  EXPECT_EQ(strip_emoji("  a  {b}  "), "a ｛b｝");
}

TEST(CleanSubtitleText, CollapsesSpacesAndEscapesOverrideBraces) {
  // A run of spaces shrinks to one, which stays beside a Latin letter but goes between two Chinese
  // characters.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"中 文", "中文"},
      {"a  b", "a b"},
      {"  a\u3000 中  ", "a 中"},
      {"中 a", "中 a"},
      {"a\tb\nc", "abc"},  // control characters go before spacing is looked at
      {"a\u200B\u200Cb\u2060\uFEFF", "ab"},
      {"{\\b1}x", "｛＼b1｝x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_subtitle_text(c.in), c.want) << c.in;
}

TEST(NextWrappedLineText, JoinsSegmentsWithoutEdgeSpaces) {
  auto sp = [] { return WrapSegment{" ", 10, true}; };
  auto w = [](std::string t) { return WrapSegment{std::move(t), 30, false}; };
  WrapLines lines{
      {sp(), sp()},
      {},
      {sp(), w("hello"), sp(), w("world"), sp()},
      {w("中"), w("文")},
  };
  // Each call moves the iterator past the line it returns and past blank lines before it, so the
  // first call skips two entries and the third finds none.
  auto it = lines.cbegin();
  EXPECT_EQ(next_wrapped_line_text(it, lines.cend()), "hello world");
  EXPECT_EQ(next_wrapped_line_text(it, lines.cend()), "中文");
  EXPECT_EQ(next_wrapped_line_text(it, lines.cend()), std::nullopt);
}

}  // namespace
}  // namespace scrivane::film
