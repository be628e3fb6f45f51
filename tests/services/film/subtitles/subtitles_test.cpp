/*
 * Follows subtitle text from measured widths through tokens and line breaks to timed cues and the
 * finished ASS file. Tokens carry the widths that line breaking adds up, so the text must be
 * measured at the font size it is drawn in. Cue times are whole centiseconds, and their ends are
 * fitted to the grid of 30 frames a second.
 */
#include "services/film/subtitles/subtitles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivane::film {
namespace {

// The measure for size 80, built on first use and then shared; being static, the reference stays
// valid for all tests.
const TextMeasure& classic_measure() {
  static const TextMeasure m = text_measure_for_size(80);
  return m;
}

// Drops widths and space flags, so that tokens can be compared by their text.
std::vector<std::string> texts(const Tokens& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) out.push_back(t.text);
  return out;
}

Tokens tokens_of(std::string_view text) { return tokenize_subtitle_text(text, classic_measure()); }

// One em, the width of a Chinese character; limits below are given as multiples of it.
double wide() { return classic_measure().em_size; }

TEST(SubtitleMeasure, UsesTheCarriedFontsAdvanceWidths) {
  const auto* font = subtitle_font_metrics();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->units_per_em, 1000);
  EXPECT_EQ(font->win_ascent + font->win_descent, 1448);
  const auto& m = classic_measure();
  // The size covers ascent plus descent, not one em: 80 * 1000 / 1448 is about 55.25 pixels for an
  // em.
  EXPECT_DOUBLE_EQ(m.em_size, 80.0 * 1000 / 1448);
  EXPECT_DOUBLE_EQ(char_width(m, U'中'), m.em_size);
  EXPECT_DOUBLE_EQ(char_width(m, U'A'), 0.641 * m.em_size);
  EXPECT_DOUBLE_EQ(char_width(m, U' '), 0.227 * m.em_size);
  // Not in the font: the estimate, one em for a wide character.
  EXPECT_DOUBLE_EQ(char_width(m, U'\U00020001'), m.em_size);
  // Also missing from the font, but not a wide character, so the estimate is 0.6 em.
  EXPECT_DOUBLE_EQ(char_width(m, U'\u0915'), 0.6 * m.em_size);
  EXPECT_DOUBLE_EQ(text_width(m, "中A"), 1.641 * m.em_size);
  // Without metrics the fixed estimate.
  auto bare = text_measure_for_size(80, nullptr);
  EXPECT_DOUBLE_EQ(bare.em_size, 80.0 * 1000 / 1448);
  // The font's own width for "A" is 0.641 em; the estimate shows that no metrics were used.
  EXPECT_DOUBLE_EQ(char_width(bare, U'A'), 0.6 * bare.em_size);
}

TEST(SubtitleTokens, NumbersAndLatinWordsStayWhole) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"共1,234元", {"共", "1,234", "元"}},
      {"1,2345", {"1", ",", "2345"}},
      {"1,23", {"1", ",", "23"}},
      {"1，234", {"1，234"}},
      {"版本v1.2.3和a@b.com", {"版", "本", "v1.2.3", "和", "a@b.com"}},
      {"３．１４", {"３．１４"}},
      {"好．", {"好", "．"}},
      {"hello world!", {"hello", " ", "world", "!"}},
  };
  // In these cases a comma joins digits only when exactly three follow it, so "1,234" stays whole
  // while "1,23" and "1,2345" come apart. A full stop needs digits around it, hence the split in
  // "好．".
  for (const auto& c : cases) EXPECT_EQ(texts(tokens_of(c.text)), c.tokens) << c.text;
  auto t = tokens_of("a b");
  // A space is a token of its own, marked by the flag.
  EXPECT_TRUE(t[1].space);
  EXPECT_FALSE(t[0].space);
}

TEST(SubtitleBreaks, PunctuationNeverStartsALineAndOpenersNeverEndOne) {
  struct Case {
    const char* before;
    const char* after;
    bool allowed;
  } cases[] = {
      {"好", "。", false}, {"好", "」", false}, {"好", "%", false}, {"好", "…", false},
      {"「", "好", false}, {"(", "a", false},  {"$", "5", false},  {"￥", "5", false},
      {"好", " ", true},   {" ", "。", true},  {"好", "好", true},  {"。", "「", true},
      {"abc", "好", true},
  };
  for (const auto& c : cases) {
    // These tokens do not come from the tokenizer, so the space flag has to be set to match the
    // text.
    SubtitleToken a{c.before, 1, std::string_view(c.before) == " "};
    SubtitleToken b{c.after, 1, std::string_view(c.after) == " "};
    EXPECT_EQ(can_break_between(a, b), c.allowed) << c.before << "|" << c.after;
  }
}

TEST(SubtitleBreaks, TwoLinesPreferABreakAfterAComma) {
  const double w = subtitle_style("classic").ass.line_width();
  // 850 pixels hold 15 wide characters of 55.25 each, about 829; a sixteenth would need 884. Two
  // lines therefore end at 30.
  EXPECT_EQ(w, 850);
  auto one = two_line_split(tokens_of("短短一行"), w);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<std::string>{"短短一行"});
  // 19 wide characters: the balanced break (9 + 10) loses to the one after "，".
  auto two = two_line_split(tokens_of("一二三四五六七八九十，甲乙丙丁戊己庚辛"), w);
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<std::string>{"一二三四五六七八九十，", "甲乙丙丁戊己庚辛"}));
  // Blank text gives an empty list, which differs from the missing value for text that does not
  // fit.
  EXPECT_EQ(two_line_split(tokens_of("   "), w), std::vector<std::string>{});
  // Forty wide characters never fit in two lines.
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "字";
  EXPECT_FALSE(two_line_split(tokens_of(long_text), w));
}

TEST(SubtitleBreaks, GreedyWrapCarriesTheLastCharacterDownWithAFullStop) {
  struct Case {
    const char* text;
    double width_in_ems;
    std::vector<std::string> lines;
  } cases[] = {
      {"一二三。四", 3, {"一二", "三。四"}},
      // No break position at all: the mark overflows its line.
      {"「一。", 2, {"「一。"}},
      {"一二 三四", 2.5, {"一二", "三四"}},
      {"一二三四五", 2, {"一二", "三四", "五"}},
  };
  // The extra 0.01 keeps rounding from pushing out a character that fits exactly. In the first
  // case three characters fill the line, the full stop may not start the next one, and so "三"
  // moves down with it.
  for (const auto& c : cases)
    EXPECT_EQ(greedy_wrap_lines(tokens_of(c.text), c.width_in_ems * wide() + 0.01), c.lines) << c.text;
}

TEST(SubtitleCues, ALongLatinWordIsSplitIntoLetters) {
  std::string word;
  for (int i = 0; i < 4; ++i) word += "abcdefghij";
  // Forty letters are one token, wider than a line, and have no break position until the word is
  // taken apart.
  auto cues = build_subtitle_cues(word, "classic", 0, 300);
  ASSERT_EQ(cues.size(), 1u);
  ASSERT_EQ(cues[0].lines.size(), 2u);
  // Joined again the lines give the word: no letter is lost and no hyphen added.
  EXPECT_EQ(cues[0].lines[0] + cues[0].lines[1], word);
}

TEST(SubtitleCues, LongTextIsCutAtSentencesIntoTwoLineCues) {
  auto cues = build_subtitle_cues(
      "清晨的雾气还没有散去，山路上已经有人影在慢慢移动。他背着一只旧木箱，箱子里装着祖父留下的全部手稿。"
      "没有人知道他要去哪里。",
      "classic", 100, 1300);
  ASSERT_EQ(cues.size(), 3u);
  for (const auto& cue : cues) {
    EXPECT_LE(cue.lines.size(), 2u);
    for (const auto& line : cue.lines) EXPECT_LE(text_width(classic_measure(), line), 850);
  }
  // The first sentence is too long for one line and breaks after its comma.
  EXPECT_EQ(cues[0].lines, (std::vector<std::string>{"清晨的雾气还没有散去，", "山路上已经有人影在慢慢移动。"}));
  EXPECT_EQ(cues[0].start, 100u);
  EXPECT_EQ(cues[2].end, 1300u);
  // Each cue starts where the one before ends, and the first start and last end are the times
  // passed in, so the text covers the whole span without a gap.
  EXPECT_EQ(cues[1].start, cues[0].end);
}

TEST(SubtitleText, DialogueFirstThenNarrationWithoutEmoji) {
  EXPECT_EQ(shot_subtitle_text("  你好😀{世界} ", "旁白"), "你好｛世界｝");
  // Dialogue of blanks alone counts as missing, so the narration takes its place; the two are not
  // joined.
  EXPECT_EQ(shot_subtitle_text(" \n ", " 旁白 "), "旁白");
  EXPECT_EQ(shot_subtitle_text("", "😀"), std::nullopt);
  EXPECT_EQ(shot_subtitle_text("", ""), std::nullopt);
}

// One ASCII line, so bytes and characters count the same. The times are left at zero for the
// timing call to fill in.
SubtitleCue cue_of(int chars) { return {{std::string(static_cast<std::size_t>(chars), 'x')}, 0, 0}; }

TEST(SubtitleTiming, SharesFollowLengthOnTheFrameGrid) {
  // 10 s, 10 and 30 characters: 0.8 s plus a quarter of the other 8.4 s,
  // 2.90 s, ends on the last centisecond before frame 87.
  std::vector<SubtitleCue> two{cue_of(10), cue_of(30)};
  time_subtitle_cues(two, 0, 1000);
  EXPECT_EQ(two[0].start, 0u);
  EXPECT_EQ(two[0].end, 289u);
  EXPECT_EQ(two[1].start, 289u);
  // The last cue takes the given end as it is.
  EXPECT_EQ(two[1].end, 1000u);
  // 0.5 s for three cues: equal shares.
  std::vector<SubtitleCue> three{cue_of(5), cue_of(50), cue_of(1)};
  time_subtitle_cues(three, 0, 50);
  // Three times 0.8 s does not fit into 0.5 s, so length plays no part and each cue gets 5 of the
  // 15 frames. Frames 5 and 10 begin at 16.67 and 33.33 centiseconds, rounded down to 16 and 33.
  EXPECT_EQ(three[0].end, 16u);
  EXPECT_EQ(three[1].end, 33u);
  EXPECT_EQ(three[2].end, 50u);
  // An end before the start: the cue gets no time.
  std::vector<SubtitleCue> back{cue_of(1), cue_of(1)};
  time_subtitle_cues(back, 100, 50);
  // Both cues collapse onto the start, 100, so no cue ends before it begins.
  EXPECT_EQ(back[0].end, 100u);
  EXPECT_EQ(back[1].end, 100u);
}

TEST(AssText, TimesAndTheWholeFile) {
  EXPECT_EQ(ass_time(0), "0:00:00.00");
  // 367505 centiseconds are 3675.05 s: one hour, one minute, 15.05 s. Hours are neither padded nor
  // limited to one digit, as the next case shows.
  EXPECT_EQ(ass_time(367505), "1:01:15.05");
  EXPECT_EQ(ass_time(36000000), "100:00:00.00");

  std::vector<SubtitleCue> cues = build_subtitle_cues("你好，世界。", "yellow", 0, 150);
  // Begins at 150, where the built cue ends. Its two lines share one Dialogue entry, joined by the
  // ASS line break \N.
  cues.push_back({{"第一行", "第二行"}, 150, 1000});
  cues.push_back({{"空"}, 1000, 1000});  // no time: left out
  EXPECT_EQ(write_ass_text(subtitle_style("yellow").ass, cues),
            "[Script Info]\n"
            "; Scrivane 成片字幕（自动生成）\n"
            "ScriptType: v4.00+\n"
            "PlayResX: 1080\n"
            "PlayResY: 1920\n"
            "WrapStyle: 2\n"
            "ScaledBorderAndShadow: yes\n"
            "\n"
            "[V4+ Styles]\n"
            "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
            "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
            "MarginL, MarginR, MarginV, Encoding\n"
            "Style: SL,Noto Sans CJK SC,80,&H0000E5FF,&H000000FF,&H00000000,&H96000000,-1,0,0,0,100,100,0,0,1,5,2,2,"
            "110,110,420,1\n"
            "\n"
            "[Events]\n"
            "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
            "Dialogue: 0,0:00:00.00,0:00:01.50,SL,,0,0,0,,你好，世界。\n"
            "Dialogue: 0,0:00:01.50,0:00:10.00,SL,,0,0,0,,第一行\\N第二行\n");
}

TEST(SubtitleStyles, FourStylesAndClassicForAnyOther) {
  std::vector<std::string> ids;
  for (const auto& s : subtitle_styles()) ids.emplace_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"classic", "yellow", "box", "emphasis"}));
  // Line widths differ between styles, so text has to be wrapped for the style it is drawn in.
  EXPECT_EQ(subtitle_style("box").ass.line_width(), 832);
  EXPECT_EQ(subtitle_style("emphasis").ass.line_width(), 846);
  EXPECT_EQ(subtitle_style("nope").id, "classic");
  // No error gives no notice; an error puts its text into the message.
  EXPECT_EQ(subtitle_work_file_notice(std::nullopt), std::nullopt);
  EXPECT_EQ(subtitle_work_file_notice(AppError::custom("磁盘已满")), "写字幕工作文件失败：磁盘已满，本次成片未烧字幕");
}

}  // namespace
}  // namespace scrivane::film
