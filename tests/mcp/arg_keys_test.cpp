// The keys each tool's arm reads at the endpoint: every key the bridge sends
// is one of them, and a direct caller's snake_case spelling of one is read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "mcp/arg_keys.h"
#include "mcp/dispatch.h"
#include "mcp/mcp_support.h"

namespace scrivane::mcp {
namespace {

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
    for (const auto& [field, key] : tool["rpc"].items()) EXPECT_TRUE(taken.contains(key.get<std::string>())) << key;
    ++tools;
  }
  EXPECT_EQ(tools, 87u);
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
  McpHost host{state(), app().events(), app().runtime(), app().data_dir()};
  auto scoped = dispatch_mcp_tool(host, RpcReq{"list_chapters", json{{"project_id", project}}}, other);
  ASSERT_FALSE(scoped);
  EXPECT_EQ(scoped.error().kind, "denied");

  EXPECT_EQ(error_of("update_project", json{{"id", project}, {"word_goal", 1}, {"wordGoal", 2}}.dump()),
            "error: 参数 word_goal 与 wordGoal 是同一个参数，只能传一个");
  EXPECT_EQ(data("get_project", json{{"id", project}}.dump())["word_goal"], 5000);
  // A key that spells none of the tool's stays for the call record (peers mark their calls).
  EXPECT_EQ(data("list_projects", R"({"mark":"r0-c0-0"})").size(), 1u);
}

}  // namespace
}  // namespace scrivane::mcp
