/*
 * Appends shots to one chapter through append_storyboard_shot and reads the stored columns back as
 * the fixture's plain queries see them. The cases build on each other: each row stays in the
 * table, and the next free position depends on those before it, so their order matters.
 */
#include <gtest/gtest.h>

#include "services/shots/shot_rows.h"
#include "services/works/works_support.h"

namespace scrivane::test {
namespace {

using shots::append_storyboard_shot;
using RowWriters = WorksTest;

TEST_F(RowWriters, ShotNumbersSourcesAndCharacters) {
  struct Case {
    std::optional<std::int64_t> order_index, shot_no;
    std::optional<std::string> source;
    std::optional<std::vector<std::string>> characters;
    std::int64_t want_order, want_no;
    std::string want_source, want_characters;
  };
  // An empty chapter starts at position 0 with number 1. Position 4 without a number gives 4 + 1 =
  // 5. The last case takes the position after 4 but keeps its own number 12, and its empty source
  // becomes "ai".
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 1, "ai", "[]"},
      {4, std::nullopt, " user ", std::vector<std::string>{"甲", "乙"}, 4, 5, "user", R"(["甲","乙"])"},
      {std::nullopt, 12, "", std::nullopt, 5, 12, "ai", "[]"},
  };
  for (const auto& c : cases) {
    shots::StoryboardShotInput input;
    input.project_id = 1;
    input.chapter_id = 3;
    input.order_index = c.order_index;
    input.shot_no = c.shot_no;
    input.source = c.source;
    input.characters = c.characters;
    std::int64_t id = 0;
    {
      // The connection is held just for this block, so it is released before the queries below.
      auto conn = db().lock();
      auto r = append_storyboard_shot(**conn, input);
      ASSERT_TRUE(r) << error_text(r);
      id = *r;
    }
    EXPECT_EQ(int_of("SELECT order_index FROM storyboard_shot WHERE id = ?1", id), c.want_order);
    EXPECT_EQ(int_of("SELECT shot_no FROM storyboard_shot WHERE id = ?1", id), c.want_no);
    EXPECT_EQ(text_of("SELECT source FROM storyboard_shot WHERE id = ?1", id), c.want_source);
    EXPECT_EQ(text_of("SELECT characters FROM storyboard_shot WHERE id = ?1", id), c.want_characters);
    EXPECT_EQ(text_of("SELECT point_id FROM storyboard_shot WHERE id = ?1", id), "<null>");
  }
}

}  // namespace
}  // namespace scrivane::test
