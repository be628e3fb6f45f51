// The bounds of the lists that arguments carry, through both doors (the
// page's commands and the assistants' endpoint): a list just past its bound
// is refused, naming the limit, before anything is written.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "mcp/mcp_support.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;

constexpr std::string_view kReaderBound = "invalid length 10001, expected a sequence of at most 10000 elements";

json repeated(const json& item, std::size_t n) { return json(std::vector<json>(n, item)); }

std::string lines(std::string_view line, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.append(line).append("\n");
  return out;
}

class ListBounds : public test_calls::DoorCaseTest {
 protected:
  void SetUp() override {
    DoorCaseTest::SetUp();
    product_ = insert("INSERT INTO product (name) VALUES ('水杯')");
  }
  // Every row the cases could write.
  std::string rows() {
    return text_of("SELECT COUNT(*) || '/' || group_concat(order_index) FROM storyboard_shot") + "|" +
           std::to_string(int_of("SELECT COUNT(*) FROM chapter")) + "|" +
           std::to_string(int_of("SELECT COUNT(*) FROM character")) + "|" +
           text_of("SELECT COUNT(*) || group_concat(hashtags || specs) FROM product");
  }

  std::int64_t product_ = 0;
};

TEST_F(ListBounds, AListJustPastItsBoundIsRefusedAtEachDoorAndNothingIsWritten) {
  const std::string drafts = "一次最多保存 1000 个分镜，当前 1001 个；请分批保存";
  const std::string outline = "大纲里有 10001 章，超过一次上限 10000 章，未创建；请分批创建";
  const json shot_input = {{"project_id", work_}, {"chapter_id", chapter_}};
  const test_calls::DoorCase cases[] = {
      // The save's own bound, at the import's 1000 shots.
      {true, "save_storyboard_from_draft",
       {{"projectId", work_}, {"chapterId", chapter_}, {"shots", repeated(json::object(), 1001)}, {"replace", false}},
       drafts},
      {false, "save_storyboard_from_draft",
       {{"projectId", work_}, {"chapterId", chapter_}, {"drafts", repeated(json::object(), 1001)}}, drafts},
      // Every other list: the reader's bound, at any depth.
      {false, "save_storyboard_from_draft",
       {{"projectId", work_}, {"chapterId", chapter_}, {"drafts", repeated(json::object(), 10'001)}},
       std::string(kReaderBound)},
      {false, "save_storyboard_from_draft",
       {{"projectId", work_},
        {"chapterId", chapter_},
        {"drafts", json::array({{{"characters", repeated("阿青", 10'001)}}})}},
       "drafts[0].characters: " + std::string(kReaderBound)},
      {true, "reorder_storyboard_shots", {{"chapterId", chapter_}, {"ids", repeated(shot_, 10'001)}},
       std::string(kReaderBound)},
      {false, "reorder_storyboard_shots", {{"chapterId", chapter_}, {"ids", repeated(shot_, 10'001)}},
       std::string(kReaderBound)},
      {true, "create_storyboard_shot",
       {{"input", [&] {
          json in = shot_input;
          in["characters"] = repeated("阿青", 10'001);
          return in;
        }()}},
       "characters: " + std::string(kReaderBound)},
      {false, "create_storyboard_shot",
       {{"projectId", work_}, {"chapterId", chapter_}, {"characters", repeated("阿青", 10'001)}},
       std::string(kReaderBound)},
      {false, "parse_storyboard_import",
       {{"text", "a,b"}, {"columnMap", repeated({{"header", "a"}, {"field", "scene"}}, 10'001)}},
       std::string(kReaderBound)},
      {true, "create_character",
       {{"input", {{"project_id", work_}, {"name", "阿"}, {"traits", repeated("勇", 10'001)}}}},
       "traits: " + std::string(kReaderBound)},
      {false, "create_character", {{"projectId", work_}, {"name", "阿"}, {"traits", repeated("勇", 101)}},
       "特征标签太多（101 项，上限 100 项）"},
      // The outline's chapters and the story-bible draft's entries.
      {true, "create_chapters_from_outline", {{"projectId", work_}, {"outline", lines("1. 章", 10'001)}}, outline},
      {false, "create_chapters_from_outline", {{"projectId", work_}, {"outline", lines("1. 章", 10'001)}}, outline},
      {true, "create_bible_from_draft",
       {{"projectId", work_}, {"draft", {{"characters", repeated({{"name", "阿"}}, 3001)}}}},
       "设定草稿的条目过多（3001 条，上限 3000 条），未导入"},
      // The product card's lists, whose bounds are the card's.
      {false, "upsert_product", {{"productId", product_}, {"name", "水杯"}, {"hashtags", repeated("夏", 51)}},
       "话题太多（51 项，上限 50 项）"},
      {false, "upsert_product",
       {{"productId", product_}, {"name", "水杯"}, {"specs", repeated({{"key", "k"}, {"value", "v"}}, 51)}},
       "商品参数太多（51 项，上限 50 项）"},
  };
  const std::string before = rows();
  for (const auto& c : cases) {
    SCOPED_TRACE((c.page ? "page " : "tool ") + c.name + " " + c.args.dump().substr(0, 120));
    const std::string got = refusal(c);
    EXPECT_TRUE(got.ends_with(c.refusal)) << got;
  }
  EXPECT_EQ(rows(), before);
  // At the bound a save goes through.
  data("save_storyboard_from_draft", json{{"projectId", work_}, {"chapterId", chapter_},
                                          {"drafts", repeated(json::object(), 1000)}, {"replace", false}}
                                         .dump());
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM storyboard_shot WHERE deleted_at IS NULL"), 1001);
}

}  // namespace
}  // namespace scrivane::mcp
