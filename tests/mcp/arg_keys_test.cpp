// The keys each tool's arm reads at the endpoint: every key the bridge sends
// is one of them, a direct caller's snake_case spelling of one is read, and
// any other key is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "mcp/arg_keys.h"
#include "mcp/args.h"
#include "mcp/dispatch.h"
#include "mcp/mcp_support.h"
#include "services/content_type/requests.h"
#include "services/exports/io_records.h"
#include "services/shots/records.h"
#include "services/works/records.h"
#include "services/writing/records.h"

namespace scrivane::mcp {
namespace {

std::set<std::string> key_set(std::string_view keys) {
  std::set<std::string> out;
  std::istringstream in{std::string(keys)};
  for (std::string k; in >> k;) out.insert(k);
  return out;
}

// Each catalogue field is sent under the key its `rpc` names; the tool rules
// take those and, beyond them, only the few keys of direct callers below
// (the endpoint refuses every other key, so a key of the rules that the
// catalogue spells otherwise would refuse what the bridge sends).
TEST(ArgKeys, TheKeysOfEveryToolAreTheCatalogueFieldsAndTheKeysOfDirectCallers) {
  const auto catalogue = catalogue_file();
  const std::map<std::string, std::set<std::string>> direct = {
      {"create_project", {"coverPath", "styleSample"}},
      {"update_project", {"coverPath", "styleSample"}},
      {"ai_suggest_topics", {"contentType"}},
      {"generate_shot_video", {"lastFrameShotId"}},
      {"generate_chapter_videos", {"linkNext"}},
      {"ai_generate_outline", {"projectId", "contentMode", "contentType"}},
  };
  std::size_t tools = 0;
  for (const auto& tool : catalogue["tools"]) {
    const std::string name = tool["name"];
    SCOPED_TRACE(name);
    const auto keys = tool_arg_keys(name);
    ASSERT_TRUE(keys);
    const auto& fields = catalogue["records"][tool["record"].get<std::string>()]["fields"];
    std::set<std::string> sent;
    for (const auto& field : fields) {
      const std::string field_name = field["name"];
      ASSERT_TRUE(tool["rpc"].contains(field_name)) << field_name;
      sent.insert(tool["rpc"][field_name].get<std::string>());
    }
    EXPECT_EQ(sent.size(), tool["rpc"].size());
    auto expected = sent;
    if (auto more = direct.find(name); more != direct.end()) expected.insert(more->second.begin(), more->second.end());
    EXPECT_EQ(key_set(*keys), expected);
    ++tools;
  }
  EXPECT_EQ(tools, tool_policies().size());
}

// The tools whose arms read the page's request record: the record's keys
// (less those the arm leaves unread) are the tool's keys, or, where the arm
// reads more beside the record, among them. A record that grows a field
// fails here until its tool takes the key or leaves it unread.
TEST(ArgKeys, TheToolsThatReadAPageRecordTakeItsKeys) {
  struct Row {
    std::string_view tool;
    std::vector<std::string> keys;
    bool whole = true;  // the record is all the tool reads
  } rows[] = {
      {"ai_review_chapter", tool_record_keys<writing::ReviewRequest>()},
      {"ai_check_consistency", tool_record_keys<writing::ReviewRequest>()},
      {"ai_suggest_topics", tool_record_keys<content_type::TopicRequest>()},
      {"ai_generate_character", tool_record_keys<writing::CharacterGenRequest>()},
      {"ai_suggest_settings", tool_record_keys<writing::SettingGenRequest>({"outline"})},
      {"ai_generate_worldbuilding", tool_record_keys<writing::WorldGenRequest>()},
      {"ai_generate_timeline_event", tool_record_keys<writing::TimelineGenRequest>()},
      {"ai_extract_settings", tool_record_keys<writing::ExtractRequest>()},
      {"ai_suggest_blurb", tool_record_keys<writing::BlurbRequest>()},
      {"ai_generate_storyboard", tool_record_keys<shots::StoryboardGenRequest>({"duration_secs"})},
      {"ai_generate_character_prompt", tool_record_keys<writing::CharacterPromptRequest>()},
      {"ai_generate_outline", tool_record_keys<content_type::OutlineRequest>()},
      {"create_chapter", tool_record_keys<works::ChapterInput>({"order_index"})},
      {"create_character", tool_record_keys<works::CharacterInput>()},
      {"create_worldbuilding", tool_record_keys<works::WorldbuildingInput>()},
      {"create_timeline", tool_record_keys<works::TimelineInput>()},
      {"create_storyboard_shot", tool_record_keys<shots::StoryboardShotInput>({"point_id"})},
      {"export_novel", tool_record_keys<exports::ExportOptions>(), false},
      // The updates overlay the record on the stored row, found by its id.
      {"update_project",
       tool_record_keys<works::ProjectInput>({"cover_path", "art_style", "style_prompt", "style_sample", "content_type"}),
       false},
      {"update_chapter", tool_record_keys<works::ChapterInput>({"project_id", "content"}), false},
      {"update_character", tool_record_keys<works::CharacterInput>({"project_id"}), false},
      {"update_worldbuilding", tool_record_keys<works::WorldbuildingInput>({"project_id"}), false},
      {"update_timeline", tool_record_keys<works::TimelineInput>({"project_id", "related_chapter_id"}), false},
      {"update_storyboard_shot",
       tool_record_keys<shots::StoryboardShotInput>({"project_id", "chapter_id", "order_index", "source", "point_id"}),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tool);
    const auto keys = tool_arg_keys(row.tool);
    ASSERT_TRUE(keys);
    const auto taken = key_set(*keys);
    const std::set<std::string> read(row.keys.begin(), row.keys.end());
    for (const auto& key : read) EXPECT_TRUE(taken.contains(key)) << key;
    if (row.whole) EXPECT_EQ(read, taken);
  }
}

class EndpointArgKeys : public test_calls::EndpointCallTest {};

TEST_F(EndpointArgKeys, ASnakeCaseSpellingOfAKeyIsUnderstoodAndBothSpellingsAreRefused) {
  const auto project = data("create_project", R"({"title":"长夜"})")["id"].get<std::int64_t>();
  EXPECT_EQ(data("update_project", json{{"id", project}, {"word_goal", 5000}, {"art_style", "水墨"}}.dump()), json({{"ok", true}}));
  const auto stored = data("get_project", json{{"id", project}}.dump());
  EXPECT_EQ(stored["word_goal"], 5000);
  EXPECT_EQ(stored["art_style"], "水墨");
  // The policy reads the renamed key: a token limited to another work is refused.
  McpCaller other;
  other.kind = McpCaller::Kind::Token;
  other.project_ids = std::set<std::int64_t>{project + 1};
  McpHost host = app().mcp_host();
  auto scoped = dispatch_mcp_tool(host, RpcReq{"list_chapters", json{{"project_id", project}}}, other);
  ASSERT_FALSE(scoped);
  EXPECT_EQ(scoped.error().kind, "denied");

  EXPECT_EQ(error_of("update_project", json{{"id", project}, {"word_goal", 1}, {"wordGoal", 2}}.dump()),
            "error: 参数 word_goal 与 wordGoal 是同一个参数，只能传一个");
  EXPECT_EQ(data("get_project", json{{"id", project}}.dump())["word_goal"], 5000);
}

// The endpoint is a door of its own: a key that is no field of the tool is
// refused as the bridge refuses it, the key named and the tool's fields
// listed, before anything is read or written. Arms used to drop such a key
// and answer ok: update_chapter changed the title and lost the text.
TEST_F(EndpointArgKeys, AKeyThatIsNoFieldOfTheToolIsRefusedBeforeTheToolRuns) {
  const auto project = data("create_project", R"({"title":"长夜"})")["id"].get<std::int64_t>();
  const auto chapter =
      data("create_chapter", json{{"projectId", project}, {"title", "t1"}, {"content", "旧文"}}.dump())["id"];
  const std::string long_key(200, 'k');
  const struct {
    std::string tool;
    json args;
    std::string error;
  } cases[] = {
      {"update_chapter", {{"id", chapter}, {"title", "t3"}, {"content", "新文"}},
       "error: unknown field `content`, expected one of `id`, `volume`, `title`, `outline`, `orderIndex`"},
      {"list_chapters", {{"projectId", project}, {"bogus", 1}},
       "error: unknown field `bogus`, expected one of `projectId`"},
      // Null is no exception, nor a snake_case key that spells none of the tool's.
      {"list_chapters", {{"projectId", project}, {"bogus", nullptr}},
       "error: unknown field `bogus`, expected one of `projectId`"},
      {"list_chapters", {{"project_id", project}, {"order_by", "title"}},
       "error: unknown field `order_by`, expected one of `projectId`"},
      {"list_tts_voices", {{"mark", "r0"}}, "error: unknown field `mark`, this tool takes no arguments"},
      {"get_chapter", {{"id", chapter}, {long_key, 1}},
       "error: unknown field `" + std::string(80, 'k') + "…`, expected one of `id`"},
      // Nor is the chapter deleted.
      {"delete_chapter", {{"id", chapter}, {"force", true}}, "error: unknown field `force`, expected one of `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.tool, c.args.dump()), c.error) << c.tool << " " << c.args.dump();
  const auto stored = data("get_chapter", json{{"id", chapter}}.dump());
  EXPECT_EQ(stored["title"], "t1");
  EXPECT_EQ(stored["content"], "旧文");
  // Where a tool takes the key, a peer's mark rides on it.
  EXPECT_EQ(data("list_projects", R"({"search":"r0-c0-0"})").size(), 0u);
  EXPECT_EQ(data("update_chapter", json{{"id", chapter}, {"title", "t3"}}.dump()), json({{"ok", true}}));
  EXPECT_EQ(data("get_chapter", json{{"id", chapter}}.dump())["title"], "t3");
}

}  // namespace
}  // namespace scrivane::mcp
