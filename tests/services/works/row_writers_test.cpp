/*
 * Checks the functions that write project and chapter rows, and the text helpers used beside them.
 * The row tests call a writer on a locked connection, take the new id from its result, release the
 * lock at the end of the scope and read the stored columns back with SQL. The text tests need no
 * database and call their helpers directly.
 */
#include <gtest/gtest.h>

#include "services/works/row_writers.h"
#include "services/works/works_support.h"

namespace scrivane::test {
namespace {

using works::insert_chapter_row;
using works::insert_project_row;

using RowWriters = WorksTest;

TEST_F(RowWriters, ProjectRowTakesTheTableDefaults) {
  works::ProjectInput input;
  // The outer spaces must come back unchanged: the row writer itself does not trim.
  input.title = "  书  ";
  std::int64_t id = 0;
  {
    auto conn = db().lock();
    ASSERT_TRUE(conn);
    auto r = insert_project_row(**conn, input);
    ASSERT_TRUE(r) << error_text(r);
    id = *r;
  }
  EXPECT_EQ(text_of("SELECT title FROM project WHERE id = ?1", id), "  书  ");
  EXPECT_EQ(text_of("SELECT status FROM project WHERE id = ?1", id), "草稿");
  EXPECT_EQ(text_of("SELECT content_type FROM project WHERE id = ?1", id), "novel");
  EXPECT_EQ(text_of("SELECT cover_path FROM project WHERE id = ?1", id), "<null>");
  EXPECT_EQ(int_of("SELECT word_goal FROM project WHERE id = ?1", id), 0);
  // The comparison runs in SQL and yields 1 when true, so a fractional default can be checked
  // through the integer helper.
  EXPECT_EQ(int_of("SELECT bgm_volume = 0.2 FROM project WHERE id = ?1", id), 1);
}

TEST_F(RowWriters, ChapterGoesAfterTheLastLiveChapter) {
  // ASSERT_* cannot be used in a lambda that returns a value, so a failed insert is recorded with
  // EXPECT_TRUE and gives -1 as the id.
  auto insert = [&](std::optional<std::int64_t> order, std::int64_t project = 1) {
    works::ChapterInput input;
    input.project_id = project;
    input.title = "章";
    input.order_index = order;
    auto conn = db().lock();
    auto r = insert_chapter_row(**conn, input, 7);
    EXPECT_TRUE(r) << error_text(r);
    return r.value_or(-1);
  };
  auto first = insert(std::nullopt);
  insert(std::nullopt);
  auto third = insert(std::nullopt);
  EXPECT_EQ(int_of("SELECT order_index FROM chapter WHERE id = ?1", first), 0);
  EXPECT_EQ(int_of("SELECT order_index FROM chapter WHERE id = ?1", third), 2);
  EXPECT_EQ(int_of("SELECT word_count FROM chapter WHERE id = ?1", third), 7);
  // A deleted last chapter frees its position; another work starts at 0.
  exec("UPDATE chapter SET deleted_at = 'x' WHERE id = ?1", third);
  // Live positions are now 0 and 1, so the next chapter gets 1 + 1 = 2.
  EXPECT_EQ(int_of("SELECT order_index FROM chapter WHERE id = ?1", insert(std::nullopt)), 2);
  EXPECT_EQ(int_of("SELECT order_index FROM chapter WHERE id = ?1", insert(std::nullopt, 2)), 0);
  // An explicit index is written as given, even when taken.
  EXPECT_EQ(int_of("SELECT order_index FROM chapter WHERE id = ?1", insert(0)), 0);
}

TEST(RowWriterTexts, TruncateWithEllipsis) {
  const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
  // The limit counts characters, not bytes, and the ellipsis comes on top of it: 25 characters cut
  // at 20 give 20 plus "…". Outer spaces, control characters and zero-width spaces are dropped.
  struct Case {
    std::string in;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {twenty + "甲乙丙丁戊", 20, twenty + "…"},
      {twenty, 20, twenty},
      {"  a\x01" "b\u200B  ", 5, "ab"},
      {"abcdef", 3, "abc…"},
  };
  for (const auto& c : cases) EXPECT_EQ(works::truncate_with_ellipsis(c.in, c.limit), c.want) << c.in;
}

TEST(RowWriterTexts, StringListIsCompactJson) {
  EXPECT_EQ(works::write_string_list({}).value(), "[]");
  EXPECT_EQ(works::write_string_list({"a b", "中\"文"}).value(), R"(["a b","中\"文"])");
  // A lone 0xFF byte is not valid UTF-8; it must come back as a Json error, not as an exception or
  // altered text.
  auto bad = works::write_string_list({std::string("\xFF")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Json);
}

}  // namespace
}  // namespace scrivane::test
