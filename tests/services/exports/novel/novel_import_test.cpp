/*
 * Imports a single text file as a novel and checks both the split preview and the rows that
 * result. One sample text is written as UTF-8, with a BOM and as GBK, then sent through
 * import_split_preview or import_novel. The other tests make the import fail, before its first
 * insert or in the middle of its chapters, and count rows to show that nothing remains.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/exports/exports_support.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;

std::string args(const OJson& j) { return j.dump(); }

using NovelImport = ExportsTest;

// 楔子 does not match the chapter pattern, so it becomes the leading 开头 chapter and the text yields
// three chapters. The last line is indented by a space and a full-width space.
const std::string kNovel = "楔子\n\n第一章 出发\n林轩拔剑。\n第二章 归来\n 　他回来了。\n";

TEST_F(NovelImport, GbkAndUtf8TwinsPreviewAlike) {
  auto utf8 = file("utf8.txt", kNovel);
  auto bom = file("bom.txt", "\xEF\xBB\xBF" + kNovel);
  auto gbk = file("gbk.txt", to_gbk(kNovel));
  auto want = ok("import_split_preview", args({{"path", utf8}, {"rule", "chapter"}}));
  // White space is not counted: 他回来了。 is 5 with its punctuation, in spite of the indent before it.
  EXPECT_EQ(want.dump(), R"([{"title":"开头","word_count":2},{"title":"第一章 出发","word_count":5},)"
                         R"({"title":"第二章 归来","word_count":5}])");
  for (const auto& p : {bom, gbk})
    EXPECT_EQ(ok("import_split_preview", args({{"path", p}, {"rule", "chapter"}})).dump(), want.dump()) << p;
}

TEST_F(NovelImport, ImportCreatesTheWorkAndNumberedChapters) {
  auto path = file("长夜.txt", to_gbk(kNovel));
  auto id = ok("import_novel", args({{"title", " 长夜 "}, {"genre", "玄幻"}, {"path", path}, {"rule", "chapter"}}));
  ASSERT_TRUE(id.is_number_integer());
  // The title is stored with its outer spaces, although a title of nothing but white space is
  // refused.
  EXPECT_EQ(text_of("SELECT title || '|' || genre || '|' || status FROM project WHERE id = ?1", id.get<std::int64_t>()),
            " 长夜 |玄幻|连载中");
  auto chapters = ok("list_chapters", args({{"projectId", id}}));
  ASSERT_EQ(chapters.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chapters[i]["order_index"], i);
  EXPECT_EQ(chapters[1]["title"], "第一章 出发");
  // The indent of the first body line survives, while the line break at the end goes.
  EXPECT_EQ(chapters[2]["content"], " 　他回来了。");
  EXPECT_EQ(chapters[2]["word_count"], 5);
  // The other texts are empty, as for a chapter made by hand (NULL would make the row NULL).
  EXPECT_EQ(text_of("SELECT group_concat('[' || volume || outline || summary || ']', '') FROM chapter "
                    "WHERE project_id = ?1",
                    id.get<std::int64_t>()),
            "[][][]");
}

TEST_F(NovelImport, RefusalsWriteNothing) {
  auto path = file("a.txt", kNovel);
  auto blank = file("blank.txt", "\n  \n");
  struct Case {
    OJson a;
    std::string message;
  };
  // The first case names a file that does not exist and still gets the title message, so the title
  // is checked before the file is read. Messages are compared by their start, because the regex
  // and IO cases go on with further detail.
  const Case cases[] = {
      {{{"title", "\u3000 "}, {"path", "/nonexistent"}, {"rule", "chapter"}}, "参数无效: 书名不能为空"},
      {{{"title", "书"}, {"path", blank}, {"rule", "blank"}}, "参数无效: 未能切分出任何章节"},
      {{{"title", "书"}, {"path", path}, {"rule", "regex"}, {"custom", "["}}, "参数无效: 正则无效: "},
      {{{"title", "书"}, {"path", path_of("missing.txt")}, {"rule", "chapter"}}, "IO 错误: "},
  };
  for (const auto& c : cases) {
    auto e = err("import_novel", args(c.a));
    EXPECT_TRUE(e["message"].get<std::string>().starts_with(c.message)) << e.dump();
  }
  EXPECT_EQ(err("import_split_preview", args({{"path", path}, {"rule", "regex"}, {"custom", "["}}))["code"],
            "INVALID_INPUT");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project"), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter"), 0);
}

TEST_F(NovelImport, AFailedChapterInsertLeavesNoWork) {
  // The refused chapter is the third, after 开头 and 第一章 出发, so the work and two chapters have been
  // inserted by then. The counts below include rows with deleted_at set, so the work must be gone
  // and not just in the recycle bin.
  exec("CREATE TRIGGER refuse AFTER INSERT ON chapter WHEN NEW.title = '第二章 归来' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto e = err("import_novel", args({{"title", "书"}, {"path", file("a.txt", kNovel)}, {"rule", "chapter"}}));
  EXPECT_EQ(e["code"], "DATABASE_ERROR");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project"), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter"), 0);
}

}  // namespace
}  // namespace scrivane::test
