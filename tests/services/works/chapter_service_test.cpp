/*
 * Calls the chapter service directly, without the command layer: outline parsing, creating and
 * changing chapters, the length limit, and stored versions with their restore. The outline tests
 * are pure text in, entries out; the others run against a database and read back what was written.
 * Chapters leave the lists through a deleted_at mark, and several checks pin what a marked chapter
 * still allows. Failures are compared by their full display text, because that wording is what the
 * user gets.
 */
#include <gtest/gtest.h>

#include "services/works/chapter.h"
#include "services/works/row_writers.h"
#include "services/works/works_support.h"

namespace scrivane::test {
namespace {

namespace sv = works;
using Entry = sv::OutlineEntry;
using Entries = std::vector<Entry>;

// Fills in just the work and the title. Passed to an update as it is, it therefore also empties
// the text, since an update replaces the content.
works::ChapterInput chapter_input(std::int64_t project_id, const std::string& title) {
  works::ChapterInput input;
  input.project_id = project_id;
  input.title = title;
  return input;
}

// A volume heading is either a line starting with # or one of the form 第…卷, and it applies to the
// chapters below it until the next heading. Number prefixes are stripped, and the first bar parts
// title from outline; a later ｜ stays in the outline text.
TEST(Outline, TheExampleOutline) {
  const std::string outline =
      "# 第一卷 风起\n"
      "1. 少年出山 | 主角离开师门\n"
      "2、初入江湖\n"
      "第二卷 潮涌\n"
      "3) 夜探 | 潜入敌营｜失手被擒\n";
  EXPECT_EQ(sv::parse_outline(outline), (Entries{{"第一卷 风起", "少年出山", "主角离开师门"},
                                                  {"第一卷 风起", "初入江湖", ""},
                                                  {"第二卷 潮涌", "夜探", "潜入敌营｜失手被擒"}}));
}

// Each case isolates one rule. A bare # ends the current volume. A 第…卷 line of 20 characters is a
// heading, while one of 22 characters, or one with a bar, is a chapter. ASCII digits are stripped
// even without punctuation, so "2024年 春" becomes "年 春", but full-width digits and the full-width ＃
// are left as text.
TEST(Outline, LineRules) {
  struct Case {
    std::string outline;
    Entries want;
  } cases[] = {
      // Digits only, a leading bar, blank lines: nothing.
      {"12\n|只有大纲\n\n   \n", {}},
      {"# 卷一\r\n#\r\n1：开端\r\n", {{"", "开端", ""}}},
      {"第1卷 太长了太长了太长了太长了太长了太长了\n", {{"", "第1卷 太长了太长了太长了太长了太长了太长了", ""}}},
      {"第三卷一二三四五六七八九十一二三四五六七\n章\n", {{"第三卷一二三四五六七八九十一二三四五六七", "章", ""}}},
      {"第三卷 | 归来\n", {{"", "第三卷", "归来"}}},
      {"# 第1章 出发\n", {}},
      {"＃ 第1章 出发\n", {{"", "＃ 第1章 出发", ""}}},
      {"2024年 春\n", {{"", "年 春", ""}}},
      {"第一章 下山\n", {{"", "第一章 下山", ""}}},
      {"１. 全角数字\n", {{"", "１. 全角数字", ""}}},
      {"7 .、)）：: \t标题｜大纲 | 再分\n", {{"", "标题", "大纲 | 再分"}}},
      {"\u3000 3. 甲 \u3000\n", {{"", "甲", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(sv::parse_outline(c.outline), c.want) << c.outline;
}

using Chapters = WorksTest;

// Positions go on from the live chapters. The deleted one at 5 is ignored, so after the live
// chapter at 0 the new ones get 1 and 2, not 6 and 7.
TEST_F(Chapters, OutlineAppendsAfterTheLastLiveChapter) {
  auto project = add_project("书");
  add_chapter(project, "旧一", 0);
  auto dead = add_chapter(project, "旧二", 5);
  exec("UPDATE chapter SET deleted_at = 'x' WHERE id = ?1", dead);
  auto n = sv::create_chapters_from_outline(db(), project, "# 卷\n甲 | 一\n乙\n");
  ASSERT_TRUE(n) << error_text(n);
  // The volume heading is no chapter and is not counted.
  EXPECT_EQ(*n, 2);
  auto list = sv::query_chapters(db(), project).value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].title, "甲");
  EXPECT_EQ(list[1].order_index, 1);
  EXPECT_EQ(list[1].volume, "卷");
  EXPECT_EQ(list[1].outline, "一");
  EXPECT_EQ(list[2].order_index, 2);
  EXPECT_EQ(list[2].word_count, 0);
  // An outline of headings alone is an error, not a success with zero chapters, and it writes
  // nothing.
  EXPECT_EQ(error_text(sv::create_chapters_from_outline(db(), project, "# 卷一\n第二卷\n")),
            "参数无效: 未能从大纲解析出任何章节");
  EXPECT_EQ(sv::query_chapters(db(), project)->size(), 3u);
}

TEST_F(Chapters, EveryWriteOfAChaptersTextKeepsToTheEditorsLimit) {
  // Characters, as every limit in 字 counts: a character beyond the BMP (an
  // emoji) is one, as a title's 200 count it.
  auto repeat_text = [](std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  // One 字 is three bytes in UTF-8, so 200,000 of them make 600,000 bytes; a limit counted in bytes
  // would refuse them.
  auto hans = [&](std::size_t n) { return repeat_text("字", n); };
  // The exact count: one unit past the limit must not read as within it.
  const std::string limit = "参数无效: 本章将有 200,001 字，超过单章 200,000 字的上限，未保存；请分成几章，长篇全文可用「导入 / 导出」里的「导入小说」按章节切分";
  // The cases sit on both sides of the limit. The 100,001 emoji must fit although they take
  // 200,002 UTF-16 units, and 199,999 字 plus one emoji is exactly 200,000.
  struct Case {
    std::string text;
    bool fits;
  } cases[] = {
      {std::string(200'000, 'a'), true},  {std::string(200'001, 'a'), false}, {hans(200'000), true},
      {hans(200'001), false},            {hans(199'999) + "😀", true},       {hans(200'000) + "😀", false},
      {repeat_text("😀", 100'001), true}, {repeat_text("😀", 200'001), false},
  };
  // A failure prints the size in bytes, not the text, which would flood the log.
  for (const auto& c : cases) EXPECT_EQ(sv::check_chapter_length(c.text).has_value(), c.fits) << c.text.size();
  EXPECT_EQ(error_text(sv::check_chapter_length(hans(200'001))), limit);
  EXPECT_TRUE(error_text(sv::check_chapter_length(hans(1'254'999))).starts_with("参数无效: 本章将有 1,254,999 字，"));

  const auto project = add_project("书");
  const auto chapter = add_chapter(project, "一", 0, "旧");
  const std::string over = hans(200'001);
  auto input = chapter_input(project, "二");
  // The same over-long text now goes through each way of writing a chapter, and each has to give
  // the same message.
  input.content = over;
  EXPECT_EQ(error_text(sv::create_chapter(db(), input)), limit);
  input.title = "一";
  EXPECT_EQ(error_text(sv::update_chapter(db(), chapter, input)), limit);
  EXPECT_EQ(error_text(sv::update_chapter_content(db(), chapter, over)), limit);
  // The version table takes a text above the limit, so restoring has to check the length itself.
  const auto version = sv::insert_chapter_version(db(), chapter, "一", over, 200'001, "manual");
  ASSERT_TRUE(version);
  EXPECT_EQ(error_text(sv::restore_chapter_version(db(), *version)), limit);
  {
    // The writer works on a connection the caller holds. The block ends that hold before the calls
    // below use the database again.
    auto conn = db().lock().value();
    auto writer = sv::ChapterRowWriter::prepare(*conn, project);
    ASSERT_TRUE(writer);
    EXPECT_EQ(error_text(writer->insert("导入", over, 200'001, 1)), limit);
  }
  const auto chapters = sv::query_chapters(db(), project).value();
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].content, "旧");
  EXPECT_TRUE(sv::update_chapter_content(db(), chapter, hans(200'000)));
}

TEST_F(Chapters, CreateUpdateAndDelete) {
  for (const char* blank : {"", " \u3000\t"})
    EXPECT_EQ(error_text(sv::create_chapter(db(), chapter_input(1, blank))), "参数无效: 章节标题不能为空");
  auto input = chapter_input(1, " 第一章 ");
  // Counts five: a, b, c, 中 and 文. The space, tab and line break do not count.
  input.content = "a b\tc\n中文";
  auto id = sv::create_chapter(db(), input).value();
  auto c = sv::get_chapter_or_error(db(), id).value();
  EXPECT_EQ(c.title, " 第一章 ");
  EXPECT_EQ(c.word_count, 5);
  EXPECT_EQ(c.order_index, 0);
  EXPECT_EQ(c.volume, "");
  EXPECT_EQ(c.summary, "");

  // An explicit index may repeat another; the list then goes by id.
  auto second = chapter_input(1, "插入");
  second.order_index = 0;
  auto twin = sv::create_chapter(db(), second).value();
  auto list = sv::query_chapters(db(), 1).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, id);
  EXPECT_EQ(list[1].id, twin);

  exec("UPDATE chapter SET summary = '摘要' WHERE id = ?1", id);
  // Work 42 in the input is ignored, and no position is given, so the chapter keeps its own. The
  // summary is not part of the input and survives.
  auto update = chapter_input(42, "改");
  update.volume = "卷二";
  ASSERT_TRUE(sv::update_chapter(db(), id, update));
  c = sv::get_chapter_or_error(db(), id).value();
  EXPECT_EQ(c.title, "改");
  EXPECT_EQ(c.volume, "卷二");
  EXPECT_EQ(c.content, "");  // a full replacement: no content empties the text
  EXPECT_EQ(c.word_count, 0);
  EXPECT_EQ(c.order_index, 0);
  EXPECT_EQ(c.project_id, 1);  // never moves to another work
  EXPECT_EQ(c.summary, "摘要");
  update.order_index = 9;
  ASSERT_TRUE(sv::update_chapter(db(), id, update));
  EXPECT_EQ(sv::get_chapter_or_error(db(), id)->order_index, 9);
  EXPECT_EQ(error_text(sv::update_chapter(db(), id, chapter_input(1, " "))), "参数无效: 章节标题不能为空");

  // White space alone counts zero, U+3000 included, while punctuation counts: 你好，世界 is five.
  EXPECT_EQ(sv::update_chapter_content(db(), id, " \n\t\u3000 ").value(), 0);
  EXPECT_EQ(sv::update_chapter_content(db(), id, "你好，世界").value(), 5);
  EXPECT_EQ(sv::get_chapter_or_error(db(), id)->content, "你好，世界");

  ASSERT_TRUE(sv::delete_chapter(db(), id));
  const std::string gone = "未找到: 章节 '" + std::to_string(id) + "' 不存在";
  EXPECT_EQ(error_text(sv::delete_chapter(db(), id)), gone);
  EXPECT_EQ(error_text(sv::get_chapter_or_error(db(), id)), gone);
  EXPECT_EQ(error_text(sv::update_chapter(db(), id, update)), gone);
  EXPECT_EQ(error_text(sv::update_chapter_content(db(), id, "x")), gone);
  // load_chapter treats a missing chapter as a success without a value, where get_chapter_or_error
  // turns it into an error.
  EXPECT_EQ(sv::load_chapter(db(), id).value(), std::nullopt);
  EXPECT_EQ(sv::query_chapters(db(), 1)->size(), 1u);
  EXPECT_EQ(sv::query_chapters(db(), 404)->size(), 0u);
}

// The source label is stored as passed, even when empty. Listing does not ask whether the chapter
// exists: an unknown id gives an empty list.
TEST_F(Chapters, VersionsSnapshotListAndDelete) {
  auto chapter = add_chapter(1, "章", 0, "abc");
  auto first = sv::snapshot_chapter(db(), chapter, "auto").value();
  auto odd = sv::snapshot_chapter(db(), chapter, "").value();
  auto list = sv::list_chapter_versions(db(), chapter).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, odd);  // newest first
  EXPECT_EQ(list[0].source, "");
  EXPECT_EQ(list[1].source, "auto");
  auto v = sv::get_chapter_version(db(), first).value();
  EXPECT_EQ(v.content, "abc");
  EXPECT_EQ(v.title, "章");
  EXPECT_EQ(v.word_count, 3);

  // A deleted chapter keeps its versions readable but takes no snapshot.
  exec("UPDATE chapter SET deleted_at = 'x' WHERE id = ?1", chapter);
  EXPECT_EQ(sv::list_chapter_versions(db(), chapter)->size(), 2u);
  EXPECT_TRUE(sv::get_chapter_version(db(), first));
  EXPECT_EQ(error_text(sv::snapshot_chapter(db(), chapter, "manual")),
            "未找到: 章节 '" + std::to_string(chapter) + "' 不存在");
  // The chapter is gone but the version is not, so the error names the chapter. After the version
  // is deleted, the same call names the version.
  EXPECT_EQ(error_text(sv::restore_chapter_version(db(), first)),
            "未找到: 章节 '" + std::to_string(chapter) + "' 不存在");
  EXPECT_EQ(sv::list_chapter_versions(db(), chapter)->size(), 2u);  // no backup was written

  ASSERT_TRUE(sv::delete_chapter_version(db(), first));
  const std::string gone = "未找到: 版本 '" + std::to_string(first) + "' 不存在";
  EXPECT_EQ(error_text(sv::delete_chapter_version(db(), first)), gone);
  EXPECT_EQ(error_text(sv::get_chapter_version(db(), first)), gone);
  EXPECT_EQ(error_text(sv::restore_chapter_version(db(), first)), gone);
  EXPECT_EQ(sv::list_chapter_versions(db(), 404)->size(), 0u);
}

// Restoring first saves the present text as a "manual" version, so a restore can itself be undone.
// It brings back the text alone: title, outline and volume stay the chapter's own.
TEST_F(Chapters, RestoreKeepsTheCurrentTextFirst) {
  auto chapter = add_chapter(1, "章", 0, "当前正文");
  exec("UPDATE chapter SET word_count = 4, outline = '纲', volume = '卷' WHERE id = ?1", chapter);
  // A version whose stored count disagrees with its text.
  auto old = sv::insert_chapter_version(db(), chapter, "旧标题", "旧 的 文", 99, "ai_chapter").value();
  auto empty = sv::insert_chapter_version(db(), chapter, "空", "", 0, "manual").value();

  ASSERT_TRUE(sv::restore_chapter_version(db(), old));
  auto c = sv::get_chapter_or_error(db(), chapter).value();
  EXPECT_EQ(c.content, "旧 的 文");
  // Counted again from the text: three characters without the spaces, not the stored 99.
  EXPECT_EQ(c.word_count, 3);
  EXPECT_EQ(c.title, "章");
  EXPECT_EQ(c.outline, "纲");
  EXPECT_EQ(c.volume, "卷");
  auto list = sv::list_chapter_versions(db(), chapter).value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].source, "manual");
  EXPECT_EQ(sv::get_chapter_version(db(), list[0].id)->content, "当前正文");
  EXPECT_EQ(list[0].word_count, 4);

  // An empty version is a valid target. It blanks the chapter, and the text it replaces is saved
  // like any other.
  ASSERT_TRUE(sv::restore_chapter_version(db(), empty));
  c = sv::get_chapter_or_error(db(), chapter).value();
  EXPECT_EQ(c.content, "");
  EXPECT_EQ(c.word_count, 0);
  list = sv::list_chapter_versions(db(), chapter).value();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].source, "manual");
  EXPECT_EQ(sv::get_chapter_version(db(), list[0].id)->content, "旧 的 文");
}

}  // namespace
}  // namespace scrivane::test
