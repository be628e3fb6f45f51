// The endpoint takes exactly the keys each tool's arm reads: every key the
// bridge sends arrives, and any other key fails the call before it runs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "services/mcp_host/arg_keys.h"
#include "services/mcp_host/mcp_support.h"

namespace scrivane::mcp_host {
namespace {

// Checks the argument keys of the tools from two sides. The catalogue test walks the bridge's
// tools.json and looks each key it sends up in what tool_arg_keys gives for that tool, with
// key_set turning the space-separated list into a set. The fixture test sends calls with one key
// too many, compares the whole refusal text and then reads the project and chapter back to see
// that neither changed.
std::set<std::string> key_set(std::string_view keys) {
  std::set<std::string> out;
  std::istringstream in{std::string(keys)};
  for (std::string k; in >> k;) out.insert(k);
  return out;
}

TEST(ArgKeys, EveryKeyTheBridgeSendsIsTakenByItsTool) {
  std::ifstream in(std::string(SCRIVANE_SOURCE_DIR) + "/bridge/catalogue/tools.json");
  ASSERT_TRUE(in);
  const auto catalogue = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  std::size_t tools = 0;
  for (const auto& tool : catalogue["tools"]) {
    const std::string name = tool["name"];
    SCOPED_TRACE(name);
    const auto keys = tool_arg_keys(name);
    ASSERT_TRUE(keys);
    const auto taken = key_set(*keys);
    // The rpc object maps a field to the key that is sent for it, so the value is looked up and
    // not the field's name.
    for (const auto& [field, key] : tool["rpc"].items()) EXPECT_TRUE(taken.contains(key.get<std::string>())) << key;
    ++tools;
  }
  // Pins the catalogue's size, so that an empty tools array cannot pass by looping over nothing.
  EXPECT_EQ(tools, 87u);
}

class EndpointArgKeys : public test_calls::EndpointCallTest {};

TEST_F(EndpointArgKeys, AKeyNoArmReadsFailsTheCallBeforeItRuns) {
  const auto project = data("create_project", R"({"title":"长夜"})")["id"].get<std::int64_t>();
  const auto chapter = data("create_chapter", json{{"projectId", project}, {"title", "第一章"}}.dump())["id"];
  // The last case sends a key of 300 letters, of which the message repeats 80 and an ellipsis.
  struct Case {
    std::string tool;
    json args;
    std::string want;
  } cases[] = {
      {"delete_chapter", {{"id", chapter}, {"chapter_id", chapter}}, "error: 工具 delete_chapter 没有参数 chapter_id（可用参数：id）"},
      {"ffmpeg_status", {{"verbose", true}}, "error: 工具 ffmpeg_status 不带参数，收到未知参数 verbose"},
      {"export_project_package", {{"projectId", project}, {"dest", "/tmp/x.zip"}, {"include_media", false}},
       "error: 工具 export_project_package 没有参数 include_media（可用参数：projectId / dest / overwrite / includeMedia）"},
      {"update_project", {{"id", project}, {"title", "新"}, {std::string(300, 'k'), 1}},
       "error: 工具 update_project 没有参数 " + std::string(80, 'k') + "…（可用参数：id / title / genre / summary / wordGoal / "
       "status / artStyle / stylePrompt / productId / coverPath / styleSample）"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.tool, c.args.dump()), c.want) << c.tool;
  // Nothing of a refused call was done.
  EXPECT_EQ(data("get_chapter", json{{"id", chapter}}.dump())["title"], "第一章");
  // The refused update also carried a valid new title, so the old one shows that no part of it was
  // applied.
  EXPECT_EQ(data("get_project", json{{"id", project}}.dump())["title"], "长夜");
  // Keys only a direct caller gives are taken.
  EXPECT_EQ(data("list_projects", R"({"search":"长"})").size(), 1u);
}

}  // namespace
}  // namespace scrivane::mcp_host
