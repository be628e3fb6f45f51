/*
 * Runs a bible draft through the application's commands and reads the stored rows back, then
 * checks how export options and novel metadata are read from JSON and YAML. The draft tests share
 * one fixture project: a draft is applied by command, the reply gives the rows written per
 * section, and the list commands show what was stored. The record tests at the end need no fixture
 * and call the readers directly, covering defaults, scalar conversion and refused input.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/json_read.h"
#include "services/writing/bible_draft.h"
#include "services/exports/io_records.h"
#include "support/app_fixture.h"

namespace scrivane::writing {
namespace {

using nlohmann::json;

// Gives each test a new project, whose id goes into every command the helpers build. The base
// SetUp has to run first, because creating the project is itself a command.
class BibleDraftTest : public test::AppTest {
 protected:
  std::int64_t project = 0;
  void SetUp() override {
    AppTest::SetUp();
    project = ok("create_project", R"({"input":{"title":"书"}})").get<std::int64_t>();
  }
  // The draft is pasted in as raw JSON, not as a quoted string, so it must be valid JSON itself.
  // Doubled braces are fmt's escape for a literal brace.
  nlohmann::ordered_json apply(const std::string& draft) {
    return ok("create_bible_from_draft", fmt::format(R"({{"projectId":{},"draft":{}}})", project, draft));
  }
  nlohmann::ordered_json list(const char* command) {
    return ok(command, fmt::format(R"({{"projectId":{}}})", project));
  }
};

// Mixes usable seeds with blank ones. The second character, the second term and the middle event
// are blank and must be skipped, which leaves 1, 1 and 2 rows. The padding around the other values
// shows which fields get trimmed.
constexpr const char* kDraft = R"({
  "characters": [{"name":"  林夜 ","role":" 主角 ","traits":"冷静、果断"}, {"name":"  "}],
  "worldbuilding": [{"category":"","term":" 云鹤山 ","description":"积雪"}, {"term":""}],
  "timeline": [{"time_label":" 序章 ","event":" 入山 "}, {"event":" "}, {"time_label":"第一卷","event":"拜师"}]
})";

TEST_F(BibleDraftTest, AppliedTwiceDoublesTheRowsInOrder) {
  // This row exists before any draft, so it holds order_index 0 and the draft's events have to be
  // appended after it.
  ok("create_timeline", fmt::format(R"({{"input":{{"project_id":{},"time_label":"前史","event":"立派"}}}})", project));

  EXPECT_EQ(apply(kDraft).dump(), R"({"characters":1,"worldbuilding":1,"timeline":2})");
  EXPECT_EQ(apply(kDraft).dump(), R"({"characters":1,"worldbuilding":1,"timeline":2})");

  auto characters = list("list_characters");
  ASSERT_EQ(characters.size(), 2u);
  EXPECT_EQ(characters[0]["name"], "林夜");
  EXPECT_EQ(characters[0]["role"], " 主角 ");  // only the name is trimmed
  // One traits string becomes an array, split at the 、 mark.
  EXPECT_EQ(characters[0]["traits"], json::parse(R"(["冷静","果断"])"));
  EXPECT_EQ(characters[1]["name"], "林夜");

  auto world = list("list_worldbuilding");
  ASSERT_EQ(world.size(), 2u);
  EXPECT_EQ(world[0]["category"], "");  // given empty, so not the default
  EXPECT_EQ(world[0]["term"], "云鹤山");

  auto timeline = list("list_timeline");
  // One row made by hand plus two from each of the two applications: 1 + 2 + 2 = 5.
  ASSERT_EQ(timeline.size(), 5u);
  std::vector<std::string> events;
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    // Indexes must run on without gaps or repeats across both applications: 0 for the existing
    // row, 1 and 2 for the first draft, 3 and 4 for the second.
    EXPECT_EQ(timeline[i]["order_index"], static_cast<std::int64_t>(i));
    events.push_back(timeline[i]["event"].get<std::string>());
  }
  EXPECT_EQ(events, (std::vector<std::string>{"立派", "入山", "拜师", "入山", "拜师"}));
  EXPECT_EQ(timeline[1]["time_label"], "序章");
}

TEST_F(BibleDraftTest, BlankSeedsWriteNothingAndBadDraftsAreRefused) {
  // A blank name, a missing term and an empty event all count as blank seeds: they are skipped
  // without an error.
  EXPECT_EQ(apply(R"({"characters":[{"name":" "}],"worldbuilding":[{}],"timeline":[{"event":""}]})").dump(),
            R"({"characters":0,"worldbuilding":0,"timeline":0})");
  EXPECT_EQ(apply(R"({})").dump(), R"({"characters":0,"worldbuilding":0,"timeline":0})");

  // The first character is valid and the second is a bare string. The list must still be empty
  // afterwards, so one malformed entry refuses the whole draft and nothing of it is kept.
  auto refused = err("create_bible_from_draft",
                     fmt::format(R"({{"projectId":{},"draft":{{"characters":[{{"name":"甲"}},"乙"]}}}})", project));
  EXPECT_TRUE(refused.get<std::string>().starts_with("invalid args `draft` for command `create_bible_from_draft`: "))
      << refused;
  EXPECT_TRUE(list("list_characters").empty());
}

TEST(IoRecords, ExportOptionsAndMeta) {
  exports::ExportOptions none;
  // The reader returns an error only on failure, so false here means success. Missing keys leave
  // the options off.
  EXPECT_FALSE(json_read::read(json::object(), none));
  EXPECT_FALSE(none.normalize_titles || none.append_word_count || none.strip_ai_marks);
  exports::ExportOptions strip;
  EXPECT_FALSE(json_read::read(json::parse(R"({"strip_ai_marks":true,"other":1})"), strip));
  EXPECT_TRUE(strip.strip_ai_marks);
  EXPECT_FALSE(strip.normalize_titles || strip.append_word_count);
  exports::ExportOptions wrong;
  EXPECT_EQ(json_read::read(json("x"), wrong), "invalid type: string \"x\", expected struct ExportOptions");

  auto title_only = exports::novel_meta_from_yaml_value(json::parse(R"({"title":"长夜","unknown":[1]})"));
  ASSERT_TRUE(title_only) << title_only.error();
  EXPECT_EQ(title_only->title, "长夜");
  EXPECT_EQ(title_only->genre, "");
  EXPECT_TRUE(title_only->characters.empty() && title_only->worldbuilding.empty() && title_only->timeline.empty());

  // A null document is read as metadata with empty fields, not as an error.
  auto empty = exports::novel_meta_from_yaml_value(json(nullptr));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title, "");

  // A number is turned into text and null counts as absent, but a list in place of the title, or
  // as the whole document, is refused.
  auto scalars = exports::novel_meta_from_yaml_value(json::parse(R"({"title":2024,"summary":null,"characters":null})"));
  ASSERT_TRUE(scalars) << scalars.error();
  EXPECT_EQ(scalars->title, "2024");
  EXPECT_FALSE(exports::novel_meta_from_yaml_value(json::parse(R"({"title":["a"]})")));
  EXPECT_FALSE(exports::novel_meta_from_yaml_value(json::parse(R"(["a"])")));

  struct YamlCase {
    const char* text;
    bool ok;
    const char* title;
    std::size_t characters;
  };
  // The bare dash in the third case is a null list item and still counts as a character, hence 2.
  // Repeated keys are refused both at the top level and inside a list item.
  const YamlCase yaml_cases[] = {
      {"title: 长夜\n", true, "长夜", 0},
      {"", true, "", 0},
      {"title: '2024'\ncharacters:\n  - name: 林夜\n    traits: 冷静、果断\n  -\n", true, "2024", 2},
      {"title: 2024\n", true, "2024", 0},
      {"title: a\ntitle: b\n", false, "", 0},
      {"characters:\n  - name: x\n    name: y\n", false, "", 0},
      {"title: [unclosed\n", false, "", 0},
      {"- just\n- a list\n", false, "", 0},
  };
  for (const auto& c : yaml_cases) {
    SCOPED_TRACE(c.text);
    auto meta = exports::novel_meta_from_yaml_text(c.text);
    ASSERT_EQ(meta.has_value(), c.ok) << (meta ? "" : meta.error());
    if (!c.ok) continue;
    EXPECT_EQ(meta->title, c.title);
    EXPECT_EQ(meta->characters.size(), c.characters);
  }

  exports::ChapterPreview preview{"第一章", 3200};
  EXPECT_EQ(preview.to_json().dump(), R"({"title":"第一章","word_count":3200})");
}

}  // namespace
}  // namespace scrivane::writing
