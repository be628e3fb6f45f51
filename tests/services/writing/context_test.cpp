/*
 * Checks the text a writing prompt gets about a work: its title line, story bible, the chapters
 * before the current one and that chapter's outline. The fixture inserts rows and assembles the
 * text through one helper, so the expected strings pin headings, separators and blank lines
 * exactly. Options choose the chapter and the budgets, and cases change rows or budgets between
 * calls to walk through the fallbacks. The functions that cut long texts and the loader for a
 * work's style texts are tested on their own.
 */
#include <gtest/gtest.h>

#include "services/works/project.h"
#include "services/works/story_context.h"
#include "services/writing/writing_support.h"
#include "support/log_capture.h"

namespace scrivane::writing {
namespace {

using test::repeat;

class StoryContextTest : public test::WritingTest {
 protected:
  // An assembly error is recorded as a non-fatal failure and replaced by a marker, so no missing
  // value is read.
  std::string context(const works::StoryContextOptions& options) {
    auto text = works::assemble_story_context(state().db, options);
    EXPECT_TRUE(text) << text.error().display();
    return text ? *text : std::string("<error>");
  }
  std::int64_t add_character(std::int64_t work, const std::string& name, const std::string& role = "",
                             const std::string& one_liner = "", const std::string& personality = "",
                             const std::string& appearance = "", const std::string& relations = "",
                             const std::string& traits = "[]", const std::string& notes = "") {
    return insert(
        "INSERT INTO character (project_id, name, role, one_liner, personality, appearance, relations, traits, notes) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        work, name, role, one_liner, personality, appearance, relations, traits, notes);
  }
};

TEST_F(StoryContextTest, WorkPartAlone) {
  // Title, genre and synopsis come out trimmed, and an empty genre or synopsis takes its separator
  // or label with it.
  const auto bare = add_project(" 断剑 ");
  EXPECT_EQ(context(works::full_story_context(bare, std::nullopt)), "【作品】《断剑》");
  const auto full = add_project("断剑", "novel", " 玄幻 ", " 少年得断剑。 ");
  EXPECT_EQ(context(works::full_story_context(full, std::nullopt)), "【作品】《断剑》 · 玄幻\n简介：少年得断剑。");
  const auto untitled = add_project("");
  EXPECT_EQ(context(works::full_story_context(untitled, std::nullopt)), "【作品】《》");
  // An unknown work yields empty text rather than an error, even though a chapter id is given.
  EXPECT_EQ(context(works::full_story_context(777, 1)), "");
}

TEST_F(StoryContextTest, StoryBibleLinesAndBudgets) {
  const auto work = add_project("断剑");
  // Tags are joined with a slash as stored: the second one keeps its spaces, though the name is
  // trimmed.
  add_character(work, " 林夜 ", "主角", "断剑少年", "隐忍", "黑发金瞳", "师从老铁匠", R"(["剑修"," 冷 "])", "怕水");
  add_character(work, "阿青");
  add_character(work, "白鸦", "", "", "", "", "", R"(["黑发","金瞳"])");
  // Traits that do not parse as JSON count as no tags; the character still gets its line.
  add_character(work, "坏标签", "", "", "", "", "", "not json");
  insert("INSERT INTO worldbuilding (project_id, category, term, description) VALUES (?1, '地理', '青石镇', '多雨')", work);
  insert("INSERT INTO worldbuilding (project_id, category, term, description) VALUES (?1, '', '断剑', '')", work);
  // Inserted in reverse, so the output shows that order_index decides. An empty time_label leaves
  // the colon standing.
  insert("INSERT INTO timeline (project_id, time_label, event, order_index) VALUES (?1, '', '林夜归镇', 2)", work);
  insert("INSERT INTO timeline (project_id, time_label, event, order_index) VALUES (?1, '三年前', '师父失踪', 1)", work);

  EXPECT_EQ(context(works::bible_story_context(work, 12)),
            "【作品】《断剑》\n\n"
            "【设定集·角色】\n"
            "- 林夜（主角）：断剑少年｜性格 隐忍；外貌 黑发金瞳；关系 师从老铁匠；标签 剑修/ 冷 ；备注 怕水\n"
            "- 阿青\n"
            "- 白鸦｜标签 黑发/金瞳\n"
            "- 坏标签\n"
            "【设定集·世界观】\n"
            "- 青石镇（地理）：多雨\n"
            "- 断剑\n"
            "【设定集·时间线】\n"
            "- 三年前：师父失踪\n"
            "- ：林夜归镇");
  // The budget counts entries per list, so 1 keeps the first of each; 0 removes the headings as
  // well.
  EXPECT_EQ(context(works::bible_story_context(work, 1)),
            "【作品】《断剑》\n\n【设定集·角色】\n"
            "- 林夜（主角）：断剑少年｜性格 隐忍；外貌 黑发金瞳；关系 师从老铁匠；标签 剑修/ 冷 ；备注 怕水\n"
            "【设定集·世界观】\n- 青石镇（地理）：多雨\n【设定集·时间线】\n- 三年前：师父失踪");
  EXPECT_EQ(context(works::bible_story_context(work, 0)), "【作品】《断剑》");
}

TEST_F(StoryContextTest, SettingsBudgetCountsEachListApart) {
  const auto work = add_project("大书");
  for (int i = 0; i < 20; ++i) add_character(work, fmt::format("角色{}", i));
  for (int i = 0; i < 3; ++i)
    insert("INSERT INTO worldbuilding (project_id, category, term) VALUES (?1, '', ?2)", work, fmt::format("词条{}", i));
  for (int i = 0; i < 15; ++i)
    insert("INSERT INTO timeline (project_id, time_label, event, order_index) VALUES (?1, 't', 'e', ?2)", work, i);
  // With 20, 3 and 15 rows and a budget of 12 the text holds 12, 3 and 12 entries; the 9 places
  // the terms leave free pass to no other list.
  const auto text = context(works::bible_story_context(work, 12));
  auto count_of = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count_of("- 角色"), 12u);
  EXPECT_EQ(count_of("- 词条"), 3u);
  EXPECT_EQ(count_of("- t：e"), 12u);
  EXPECT_NE(text.find("- 角色11\n"), std::string::npos);
  EXPECT_EQ(text.find("- 角色12"), std::string::npos);
}

TEST_F(StoryContextTest, PrecedingChaptersAndOutline) {
  const auto work = add_project("断剑");
  // After the position come the outline and then the summary, so this chapter has a summary and no
  // outline, while 出镇 below has the reverse.
  const auto c1 = add_chapter(work, "青石镇", "第一章正文", 0, "", " 林夜归镇 ");
  const auto c2 = add_chapter(work, "雨夜", "", 1, "");
  const auto c3 = add_chapter(work, "断剑", "  他握住了剑。  ", 2, "", "得剑");
  const auto c4 = add_chapter(work, "出镇", "", 3, " 林夜离开青石镇 ");

  // The first chapter has nothing before it.
  EXPECT_EQ(context(works::full_story_context(work, c1)), "【作品】《断剑》");
  // One preceding chapter: its piece follows the heading directly.
  EXPECT_EQ(context(works::full_story_context(work, c2)), "【作品】《断剑》\n\n【前文脉络】上一章「青石镇」结尾：\n第一章正文");
  // The chapter just before is empty with neither summary nor outline: no part at all.
  EXPECT_EQ(context(works::full_story_context(work, c3)), "【作品】《断剑》");
  // Earlier chapters become numbered lines, with the summary where there is one; the chapter just
  // before is left out of the numbering and quoted by its trimmed ending.
  EXPECT_EQ(context(works::full_story_context(work, c4)),
            "【作品】《断剑》\n\n【前文脉络】\n1. 青石镇 — 林夜归镇\n2. 雨夜\n上一章「断剑」结尾：\n他握住了剑。"
            "\n\n【本章章纲】林夜离开青石镇");

  // Summary, then outline, when the ending is empty (budget 0).
  auto no_ending = works::full_story_context(work, c4);
  no_ending.preceding_budget = 0;
  EXPECT_EQ(context(no_ending), "【作品】《断剑》\n\n【前文脉络】\n1. 青石镇 — 林夜归镇\n2. 雨夜\n上一章「断剑」摘要：得剑"
                                "\n\n【本章章纲】林夜离开青石镇");
  exec("UPDATE chapter SET summary = '', outline = '拔剑' WHERE id = ?1", c3);
  EXPECT_EQ(context(no_ending), "【作品】《断剑》\n\n【前文脉络】\n1. 青石镇 — 林夜归镇\n2. 雨夜\n上一章「断剑」章纲：拔剑"
                                "\n\n【本章章纲】林夜离开青石镇");

  // Without a chapter every live chapter precedes; the outline needs a chapter.
  auto work_level = works::full_story_context(work, std::nullopt);
  // 出镇 has no text and no summary, so its outline stands in. 断剑 lost its summary above and is
  // listed by title alone, since its outline is not used in the numbered lines.
  EXPECT_EQ(context(work_level), "【作品】《断剑》\n\n【前文脉络】\n1. 青石镇 — 林夜归镇\n2. 雨夜\n3. 断剑\n"
                                 "上一章「出镇」章纲：林夜离开青石镇");
  // A deleted chapter counts as not in the list.
  exec("UPDATE chapter SET deleted_at = datetime('now') WHERE id = ?1", c4);
  EXPECT_EQ(context(works::full_story_context(work, c4)), "【作品】《断剑》\n\n【前文脉络】\n1. 青石镇 — 林夜归镇\n2. 雨夜\n"
                                                   "上一章「断剑」结尾：\n他握住了剑。");
}

TEST_F(StoryContextTest, ChapterOfAnotherWorkGivesNoOutline) {
  const auto mine = add_project("我的书");
  add_chapter(mine, "第一章", "我的正文", 0);
  const auto other = add_project("别人的书");
  const auto foreign = add_chapter(other, "机密", "", 0, "别人的章纲");
  // The foreign id is not among this work's chapters, so the text falls back to the whole work,
  // and the other work's outline must not slip in.
  const auto text = context(works::full_story_context(mine, foreign));
  EXPECT_EQ(text, "【作品】《我的书》\n\n【前文脉络】上一章「第一章」结尾：\n我的正文");
  EXPECT_EQ(text.find("别人的章纲"), std::string::npos);
}

TEST_F(StoryContextTest, PreviousEndingWithinTheBudget) {
  EXPECT_EQ(works::text_ending_within(repeat("字", 1000), 1800), repeat("字", 1000));
  // A 字 costs one token and a Latin letter a quarter, so 1800 tokens hold 1800 of the first or
  // 7200 of the second. The leading dots are not charged to the budget.
  EXPECT_EQ(works::text_ending_within(repeat("字", 5000), 1800), "……" + repeat("字", 1800));
  EXPECT_EQ(works::text_ending_within(repeat("a", 10000), 1800), "……" + repeat("a", 7200));
  EXPECT_EQ(works::text_ending_within(repeat("a", 7201), 1800), "……" + repeat("a", 7200));
  EXPECT_EQ(works::text_ending_within(repeat("a", 7200), 1800), repeat("a", 7200));
  // 2.75 tokens in all: the tail "abc字" (1.75) fits in 2, the first "字" does not.
  EXPECT_EQ(works::text_ending_within("字abc字", 2), "……abc字");
  EXPECT_EQ(works::text_ending_within("全文", 0), "");
}

TEST_F(StoryContextTest, SoftLimitIsOnlyLogged) {
  test::LogCapture logs{std::string(works::kContextLogTarget)};
  // 8001 characters cost about 8001 tokens, just past the limit of 8000, yet the text must come
  // back uncut.
  const auto work = add_project("长书", "novel", "", repeat("简", 8001));
  const auto text = context(works::full_story_context(work, std::nullopt));
  EXPECT_EQ(text, "【作品】《长书》\n简介：" + repeat("简", 8001));
  EXPECT_TRUE(logs.contains(fmt::format("tokens，超过软上限 8000（作品 {}）", work)));
}

TEST(ClipTextMiddleTest, KeepsHeadAndTail) {
  EXPECT_EQ(works::clip_text_middle(repeat("字", 6000), 6000), repeat("字", 6000));
  // Lengths are characters, not bytes. Two thirds of the limit, rounded down, go to the head and
  // the rest to the tail: 6000 gives 4000 and 2000, 4 gives 2 and 2. The marker comes on top of
  // the limit.
  EXPECT_EQ(works::clip_text_middle(repeat("字", 6001), 6000),
            repeat("字", 4000) + "\n……（中间略）……\n" + repeat("字", 2000));
  EXPECT_EQ(works::clip_text_middle("abcdefg", 4), "ab\n……（中间略）……\nfg");
  EXPECT_EQ(works::clip_text_middle("", 0), "");
}

class ProjectPromptTest : public test::WritingTest {};

TEST_F(ProjectPromptTest, StyleTextsOfAWork) {
  works::ProjectInput input;
  input.title = "雾城";
  input.style_prompt = "  短句，冷峻 ";
  input.style_sample = "\n他推开门。\n";
  auto id = works::create_project_row(state().db, input).value();
  auto [style, sample] = works::load_project_for_prompt(state().db, id);
  EXPECT_EQ(style, "短句，冷峻");
  EXPECT_EQ(sample, "他推开门。");
  // An id without a row gives a pair of empty strings, so a caller gets no error to handle.
  auto missing = works::load_project_for_prompt(state().db, id + 100);
  EXPECT_EQ(missing, (std::pair<std::string, std::string>{}));
}

}  // namespace
}  // namespace scrivane::writing
