// The storyboard writing tools through the endpoint's request handler: shots
// made, edited, ordered and cleared one tool at a time, and drafts saved into
// a chapter all or nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mcp/mcp_support.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;

// Runs the storyboard tools as endpoint calls against two works and three chapters, then reads the
// rows back with SQL. data() gives a successful call's result and error_of() a refusal as text,
// while live() and shot() show what was really stored. Most refusals are followed by a look at the
// rows, because a refused call must leave them unchanged. Ids are literal and follow the insertion
// order in SetUp.
class McpStoryboard : public test_calls::EndpointCallTest {
 protected:
  void SetUp() override {
    EndpointCallTest::SetUp();
    // Two products with one selling point each: point 1 belongs to 杯, which work 1 is bound to,
    // and point 2 to 壶, which no work uses. The draft test needs a point of its own and a foreign
    // one.
    insert("INSERT INTO product (name) VALUES ('杯')");
    insert("INSERT INTO product_point (product_id, text) VALUES (1, '轻')");
    insert("INSERT INTO product (name) VALUES ('壶')");
    insert("INSERT INTO product_point (product_id, text) VALUES (2, '重')");
    insert("INSERT INTO project (title, product_id) VALUES ('甲', 1)");
    insert("INSERT INTO project (title) VALUES ('乙')");
    // Chapter 1 gets the two shots below, chapter 2 belongs to the other work, and chapter 3 stays
    // empty for tests that count from nothing.
    insert("INSERT INTO chapter (project_id, title) VALUES (1, '有分镜')");
    insert("INSERT INTO chapter (project_id, title) VALUES (2, '别的作品')");
    insert("INSERT INTO chapter (project_id, title) VALUES (1, '空章')");
    // The tools refuse "legacy" as a source, so a shot that already has it shows whether an edit
    // or a reorder leaves the stored source alone.
    add_test_shot({.project_id = 1, .chapter_id = 1, .scene = "海", .narration = "旁白", .video_prompt = "推镜", .source = "legacy"});
    add_test_shot({.project_id = 1, .chapter_id = 1, .order_index = 1, .scene = "岸", .source = "user"});
  }
  // The chapter's live shots as "no:scene:source" in order.
  std::string live(int chapter) {
    // The inner query sorts before group_concat joins the rows, with id deciding between equal
    // positions. coalesce turns the NULL of a chapter without live shots into an empty string,
    // which the tests compare with.
    return text_of("SELECT coalesce(group_concat(v, ' '), '') FROM (SELECT shot_no || ':' || scene || ':' || source AS v "
                   "FROM storyboard_shot WHERE chapter_id = ?1 AND deleted_at IS NULL ORDER BY order_index, id)",
                   chapter);
  }
  std::string shot(std::int64_t id, const std::string& columns) {
    // columns is placed in the query as an SQL expression, so callers can join several with ||.
    // One NULL among them makes the whole result NULL. Deleted shots are found too, since
    // deleted_at is not checked.
    return text_of("SELECT " + columns + " FROM storyboard_shot WHERE id = ?1", id);
  }
};

TEST_F(McpStoryboard, SingleShotsAreMadeEditedAndDeleted) {
  const auto first = data("create_storyboard_shot", R"({"projectId":1,"chapterId":3,"scene":"雾"})")["id"].get<std::int64_t>();
  // The first shot of an empty chapter gets position 0, number 1 and the source import when the
  // call names none of them.
  EXPECT_EQ(shot(first, "order_index || '|' || shot_no || '|' || source"), "0|1|import");
  const auto later = data("create_storyboard_shot",
                          R"({"projectId":1,"chapterId":3,"orderIndex":7,"source":" user ","characters":["阿青"]})")["id"]
                         .get<std::int64_t>();
  // The number follows the given position, 7 + 1 = 8, not the count of shots, and " user " is
  // stored trimmed.
  EXPECT_EQ(shot(later, "order_index || '|' || shot_no || '|' || source || '|' || characters"), R"(7|8|user|["阿青"])");
  // Shot 1 exists but lies in chapter 1, so asking to update it in chapter 3 is notfound. The pair
  // of id and chapterId has to match, not just the id.
  struct Case {
    std::string tool, args, want;
  } cases[] = {
      {"create_storyboard_shot", R"({"projectId":1,"chapterId":3,"source":"legacy"})",
       "error: 参数无效: 分镜来源「legacy」无效，只能是 ai / user / import"},
      {"create_storyboard_shot", R"({"projectId":1,"chapterId":2})",
       "error: 参数无效: 章节 2 不属于作品 1（它属于作品 2），请核对 projectId 与 chapterId"},
      {"create_storyboard_shot", R"({"projectId":1})", "error: 缺少参数 chapterId（整数）"},
      {"update_storyboard_shot", R"({"id":1,"chapterId":3})", "notfound: 分镜 1 不存在于章节 3"},
      {"delete_storyboard_shot", R"({"id":99})", "notfound: 未找到: 分镜 '99' 不存在"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.tool, c.args), c.want) << c.tool << " " << c.args;

  // An update overlays what it is given and keeps source, place and the rest;
  // neither the source nor the place is one of its fields, so a call that
  // sends one is refused rather than answered ok with it dropped.
  for (const char* key : {"source", "orderIndex"})
    EXPECT_TRUE(error_of("update_storyboard_shot",
                         fmt::format(R"({{"id":1,"chapterId":1,"action":"浪","{}":5}})", key))
                    .starts_with(fmt::format("error: unknown field `{}`, expected one of `id`, `chapterId`, `shotNo`, "
                                             "`scene`, ", key)))
        << key;
  // An empty string is a value and clears the narration, while fields left out, such as scene and
  // video_prompt, keep what they had.
  data("update_storyboard_shot", R"({"id":1,"chapterId":1,"narration":"","action":"浪"})");
  EXPECT_EQ(shot(1, "scene || '|' || narration || '|' || action || '|' || video_prompt || '|' || order_index || '|' || source"),
            "海||浪|推镜|0|legacy");
  // The same rule for lists: an empty array is stored as [] and does not count as left out.
  data("update_storyboard_shot", R"({"id":2,"chapterId":1,"shotNo":9,"characters":[]})");
  EXPECT_EQ(shot(2, "shot_no || '|' || scene || '|' || characters"), "9|岸|[]");

  EXPECT_EQ(data("delete_storyboard_shot", R"({"id":2})"), json({{"ok", true}}));
  // A deleted shot counts as one that does not exist, so a second delete is refused and not
  // answered ok.
  EXPECT_EQ(error_of("delete_storyboard_shot", R"({"id":2})"), "notfound: 未找到: 分镜 '2' 不存在");
}

TEST_F(McpStoryboard, ChaptersAreReorderedAndCleared) {
  // Text that looks like a list is not an array and is reported as a missing argument.
  EXPECT_EQ(error_of("reorder_storyboard_shots", R"({"chapterId":1,"ids":"2,1"})"), "error: 缺少参数 ids（分镜 id 数组）");
  // Ids it cannot apply are named and nothing changes: another chapter's
  // and another work's shots, a repeat, no shot at all.
  insert("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, scene, source) "
         "VALUES (2, 2, 1, 0, '远', 'user')");
  // The error names the first id that cannot be used, with its index when the type is wrong:
  // [2,1.5,1] stops at ids[1]. Shot 3 in [2,3,1] is the one just inserted into chapter 2, and
  // [1,1,1] names the repeated id once.
  const struct {
    std::string ids, want;
  } refused[] = {
      {R"(["x",null,{"id":4},[5]])", R"(error: ids[0]: invalid type: string "x", expected i64)"},
      {"[2,1.5,1]", "error: ids[1]: invalid type: floating point `1.5`, expected i64"},
      {"[999999]", "error: 参数无效: 分镜 999999 不是章节 1 的分镜，顺序未改"},
      {"[2,3,1]", "error: 参数无效: 分镜 3 不是章节 1 的分镜，顺序未改"},
      {"[1,1,1]", "error: 参数无效: ids 里有重复的分镜：1"},
      {"[]", "error: 参数无效: ids 为空：请按新顺序列出本章的分镜 id"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(error_of("reorder_storyboard_shots", R"({"chapterId":1,"ids":)" + r.ids + "}"), r.want) << r.ids;
  // Several refused lists began with usable ids, so this shows that no part of them was applied.
  EXPECT_EQ(live(1), "1:海:legacy 2:岸:user");
  EXPECT_EQ(data("reorder_storyboard_shots", R"({"chapterId":1,"ids":[2,1]})"), json({{"ok", true}}));
  // Reordering moves positions and leaves shot_no with its shot, which is why the numbers now read
  // 2 then 1.
  EXPECT_EQ(live(1), "2:岸:user 1:海:legacy");
  EXPECT_EQ(data("clear_chapter_storyboard", R"({"chapterId":1})"), json({{"cleared", 2}}));
  // The count covers live shots, so clearing again gives 0. An unknown chapter below gives 0 as
  // well, not notfound.
  EXPECT_EQ(data("clear_chapter_storyboard", R"({"chapterId":1})"), json({{"cleared", 0}}));
  EXPECT_EQ(data("clear_chapter_storyboard", R"({"chapterId":99})"), json({{"cleared", 0}}));
  EXPECT_EQ(live(1), "");
}

TEST_F(McpStoryboard, DraftsAreSavedAsImportsByDefault) {
  const std::string before = live(1);
  // An empty list is refused with replace true and also with replace left out, because leaving it
  // out means replacing. The string "false" is refused too and not read as either answer.
  struct Case {
    std::string args, want;
  } cases[] = {
      {R"({"projectId":1,"chapterId":1})", "error: 缺少参数 drafts（分镜草稿数组）"},
      {R"({"projectId":1,"chapterId":1,"drafts":[]})", "error: 参数无效: 没有可导入的分镜，已取消（替换本章不会清空现有分镜）"},
      {R"({"projectId":1,"chapterId":1,"drafts":[],"replace":true})",
       "error: 参数无效: 没有可导入的分镜，已取消（替换本章不会清空现有分镜）"},
      {R"({"projectId":1,"chapterId":1,"drafts":[{}],"replace":"false"})",
       "error: replace: invalid type: string \"false\", expected a boolean"},
      {R"({"projectId":1,"chapterId":2,"drafts":[{}]})",
       "error: 参数无效: 章节 2 不属于作品 1（它属于作品 2），请核对 projectId 与 chapterId"},
      {R"({"projectId":1,"chapterId":1,"drafts":[{}],"source":"legacy"})",
       "error: 参数无效: 分镜来源「legacy」无效，只能是 ai / user / import"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("save_storyboard_from_draft", c.args), c.want) << c.args;
  // Missing drafts have their own message above; these are drafts of the wrong type, and the error
  // has to point at the drafts argument.
  for (const char* drafts : {"null", R"([{"scene":null}])", R"([{"characters":"阿青"}])"})
    EXPECT_TRUE(error_of("save_storyboard_from_draft", std::string(R"({"projectId":1,"chapterId":1,"drafts":)") + drafts + "}")
                    .starts_with("error: drafts"))
        << drafts;
  EXPECT_EQ(live(1), before);

  // When nothing is replaced, an empty list can wipe nothing, so it is accepted and saves 0.
  EXPECT_EQ(data("save_storyboard_from_draft", R"({"projectId":1,"chapterId":1,"drafts":[],"replace":false})"),
            json({{"saved", 0}}));
  EXPECT_EQ(data("save_storyboard_from_draft",
                 R"({"projectId":1,"chapterId":1,"replace":false,"drafts":[{"scene":"滩"}]})"),
            json({{"saved", 1}}));
  // An added shot goes to the end and continues the numbering, so it becomes 3 after 1 and 2.
  EXPECT_EQ(live(1), "1:海:legacy 2:岸:user 3:滩:import");
  // Without replace the save replaces; the new shots count from 1.
  EXPECT_EQ(data("save_storyboard_from_draft", R"({"projectId":1,"chapterId":1,"source":" user ",
                 "drafts":[{"scene":"甲","notes":"记","video_prompt":"摇"},{"scene":"乙"}]})"),
            json({{"saved", 2}}));
  EXPECT_EQ(live(1), "1:甲:user 2:乙:user");
  // A user save keeps notes and video_prompt. The ai save in the next test drops both, so the
  // source decides more than a label.
  EXPECT_EQ(text_of("SELECT notes || '|' || video_prompt FROM storyboard_shot WHERE scene = '甲'"), "记|摇");
  // An AI save with nothing clears the chapter.
  EXPECT_EQ(data("save_storyboard_from_draft", R"({"projectId":1,"chapterId":1,"drafts":[],"source":"ai"})"),
            json({{"saved", 0}}));
  EXPECT_EQ(live(1), "");
}

TEST_F(McpStoryboard, DraftsLoseTheirPointNumbersAndForeignPoints) {
  // Draft a has the point of the work's own product and b a foreign one; both also send a
  // point_index. Drafts c, d and e try the bracketed kind at the start of image_prompt: filled,
  // blank, and next to a visual_kind already given.
  json saved = data("save_storyboard_from_draft", R"({"projectId":1,"chapterId":3,"source":"ai","drafts":[
      {"scene":"a","point_index":1,"point_id":1,"notes":"记","video_prompt":"摇"},
      {"scene":"b","point_index":2,"point_id":2},
      {"scene":"c","image_prompt":" 【 产品特写 】 杯身 "},
      {"scene":"d","image_prompt":"【  】 空"},
      {"scene":"e","visual_kind":"人物","image_prompt":"【产品】 杯"}]})");
  ASSERT_EQ(saved["saved"], 5);
  // One warning per kind of problem, each with its count of drafts: two sent a point_index, and
  // one had a foreign point_id. The save itself still keeps all five.
  ASSERT_EQ(saved["warnings"].size(), 2u);
  EXPECT_TRUE(saved["warnings"][0].get<std::string>().starts_with("2 个草稿带了 point_index（卖点编号），已忽略："));
  EXPECT_TRUE(saved["warnings"][1].get<std::string>().starts_with("1 个草稿的 point_id 不是作品当前所绑商品的卖点"));
  // Reading the result: a keeps point 1, b loses point 2 and shows "-". For c the bracket becomes
  // visual_kind 产品特写 and the prompt shrinks to 杯身. The blank bracket of d stays in the prompt, and
  // e keeps both its own kind and its full prompt. The last field is empty for a, although it sent
  // notes and a video prompt.
  EXPECT_EQ(text_of("SELECT group_concat(v, ' ') FROM (SELECT scene || ':' || coalesce(point_id, '-') || ':' || "
                    "visual_kind || ':' || image_prompt || ':' || notes || video_prompt AS v FROM storyboard_shot "
                    "WHERE chapter_id = 3 ORDER BY order_index)"),
            "a:1::: b:-::: c:-:产品特写:杯身: d:-::【  】 空: e:-:人物:【产品】 杯:");
  // With nothing to report, the warnings key is absent and not an empty list.
  EXPECT_FALSE(data("save_storyboard_from_draft", R"({"projectId":1,"chapterId":3,"replace":false,"drafts":[{}]})")
                   .contains("warnings"));
}

TEST_F(McpStoryboard, AFailedDraftSaveLeavesTheChapterAsItWas) {
  // Makes the database itself fail on one chosen scene. The bad draft comes third, after x and y
  // have gone in, so the failure strikes in the middle of the save.
  exec("CREATE TRIGGER boom BEFORE INSERT ON storyboard_shot WHEN NEW.scene = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  // Takes in deleted_at and the rows of every chapter, so it would show a leftover new shot as
  // well as an old one that stayed marked as deleted.
  const std::string rows = text_of("SELECT group_concat(id || scene || coalesce(deleted_at, '-'), ';') FROM storyboard_shot");
  // Both modes matter: with replace the old shots have to come back too, and without it the shots
  // added before the failure have to go.
  for (const char* replace : {"true", "false"}) {
    EXPECT_TRUE(error_of("save_storyboard_from_draft",
                         std::string(R"({"projectId":1,"chapterId":1,"drafts":[{"scene":"x"},{"scene":"y"},{"scene":"boom"}],"replace":)") +
                             replace + "}")
                    .starts_with("error: 数据库错误: "))
        << replace;
    EXPECT_EQ(text_of("SELECT group_concat(id || scene || coalesce(deleted_at, '-'), ';') FROM storyboard_shot"), rows);
  }
  EXPECT_EQ(live(1), "1:海:legacy 2:岸:user");
}

}  // namespace
}  // namespace scrivane::mcp
