// The door's one table: the bridge's catalogue, the tool rules and the arms
// name the same tools, each once.
#include <gtest/gtest.h>

#include "mcp/dispatch.h"
#include "mcp/mcp_support.h"

namespace scrivane::mcp {
namespace {

// Compares three lists of tool names, the catalogue, the policies and the arms, through
// tool_table_faults. The real lists must give no fault. A small made-up set must give one line for
// each name that is absent, repeated or unknown somewhere. The second test is what shows that an
// empty answer in the first one means agreement.
TEST(ToolTable, TheCatalogueTheRulesAndTheArmsNameTheSameToolsEachOnce) {
  const auto names = catalogue_tools();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(tool_table_faults(names, tool_policies(), arm_areas()), std::vector<std::string>{});
  // The longest name has 28 characters; a longer tool name changes this expectation.
  EXPECT_EQ(mcp_tools().longest_name, std::string_view("create_chapters_from_outline").size());
}

// Gives the made-up arms a function of the right signature; the faults below concern names.
RpcResult<Json> nothing(const McpHost&, const Json&, const McpCaller&) { return Json(); }

TEST(ToolTable, EveryDisagreementIsNamed) {
  const std::vector<std::string> catalogue = {"a", "b", "c", "d"};
  std::vector<ToolPolicy> rules(4);
  rules[0].name = "a";
  rules[1].name = "b";
  rules[2].name = "d";
  rules[3].name = "d";
  static constexpr ToolArm first[] = {{"a", nothing}, {"c", nothing}, {"d", nothing}};
  static constexpr ToolArm second[] = {{"a", nothing}, {"e", nothing}};
  // "a" stands once in each span, so its count of 2 comes from adding up across spans.
  const std::span<const ToolArm> arms[] = {first, second};
  EXPECT_EQ(tool_table_faults(catalogue, rules, arms), (std::vector<std::string>{
                                                           "a: listed 2 times in the arms",
                                                           "b: missing from the arms",
                                                           "c: missing from the tool rules",
                                                           "d: listed 2 times in the tool rules",
                                                           "e: not a tool of the catalogue",
                                                       }));
}

}  // namespace
}  // namespace scrivane::mcp
