/*
 * Checks how chapter text is cut down for the summary request and how a finished summary is saved.
 * The first test only builds messages and needs no back end. The second runs on a started app:
 * SetUp creates a project and a chapter by command, save_chapter_summary works on the database
 * handle, and stored() reads the outcome back through get_chapter.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/writing/summary.h"
#include "support/app_fixture.h"

namespace scrivane::writing {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SummaryMessages, LongTextsKeepHeadAndTail) {
  // The limit counts characters, not bytes: of these 10000 the first 2666 and the last 1334 stay,
  // 4000 together, with the marker between them.
  const std::string text = repeat("甲", 5000) + repeat("乙", 5000);
  auto messages = build_summary_messages("  第一章 入山 ", text);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].role, "system");
  EXPECT_TRUE(messages[0].content.starts_with("你是网文编辑。"));
  EXPECT_EQ(messages[1].role, "user");
  EXPECT_EQ(messages[1].content, "章节标题：第一章 入山\n正文：\n" + repeat("甲", 2666) + "\n……（中间略）……\n" +
                                     repeat("乙", 1334));

  // Text of exactly 4000 characters passes whole and without the marker.
  const std::string exact = repeat("丙", 4000);
  EXPECT_EQ(build_summary_messages("t", exact)[1].content, "章节标题：t\n正文：\n" + exact);
}

class SummaryStoreTest : public test::AppTest {
 protected:
  std::int64_t chapter_id = 0;
  void SetUp() override {
    AppTest::SetUp();
    auto project = ok("create_project", R"({"input":{"title":"书"}})").get<std::int64_t>();
    chapter_id = ok("create_chapter", fmt::format(R"({{"input":{{"project_id":{},"title":"一"}}}})", project))
                     .get<std::int64_t>();
  }
  std::string stored() {
    return ok("get_chapter", fmt::format(R"({{"id":{}}})", chapter_id))["summary"].get<std::string>();
  }
};

TEST_F(SummaryStoreTest, BlankSummaryNeverWipesTheStoredOne) {
  auto& db = state().db;
  EXPECT_EQ(save_chapter_summary(db, chapter_id, "林夜入山拜师。"), true);
  EXPECT_EQ(stored(), "林夜入山拜师。");

  for (std::string_view blank : {"", " \n\t", "　"}) {
    auto r = save_chapter_summary(db, chapter_id, blank);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Provider);
    EXPECT_EQ(stored(), "林夜入山拜师。");
  }

  // False means that no chapter took the text, whether its id never existed or was deleted; blank
  // text is an error instead.
  EXPECT_EQ(save_chapter_summary(db, 9999, "无此章"), false);
  ok("delete_chapter", fmt::format(R"({{"id":{}}})", chapter_id));
  EXPECT_EQ(save_chapter_summary(db, chapter_id, "已删除"), false);
}

}  // namespace
}  // namespace scrivane::writing
