#include "mcp/dispatch.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "mcp/arg_keys.h"

namespace scrivane::mcp {
namespace {

// A tool's row of the door's table: its rules and its arm, joined once by
// name, so that a call finds everything of its tool in one look-up.
struct ToolEntry {
  const ToolPolicy* rules = nullptr;
  const ToolArm* arm = nullptr;  // none: rules without an arm
};

const ToolEntry* find_tool(std::string_view name) {
  static const auto table = [] {
    std::unordered_map<std::string_view, ToolEntry> out;
    for (const auto& row : tool_policies()) out[row.name].rules = &row;
    for (auto area : arm_areas())
      for (const auto& arm : area)
        if (auto it = out.find(arm.tool); it != out.end()) it->second.arm = &arm;
    return out;
  }();
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

RpcResult<Json> run_arm(const McpHost& host, const ToolEntry& tool, const RpcReq& req, const McpCaller& caller) {
  // Rules without an arm: the table test and the layer check refuse such a build.
  if (!tool.arm) return rpc_error(fmt::format("工具「{}」在此版本中尚不可用", tool.rules->name));
  if (tool.rules->tool_class != ToolClass::Reading || !host.reads) return tool.arm->run(host, req.args, caller);
  // Reads beside the shared connection, whose lock the audit's commits hold
  // for the time of a disk sync.
  auto lease = host.reads->lease();
  McpHost reading = host;
  reading.reading_db = &lease.db();
  return tool.arm->run(reading, req.args, caller);
}

std::size_t longest_tool_name() {
  std::size_t n = 0;
  for (const auto& row : tool_policies()) n = std::max(n, row.name.size());
  return n;
}

}  // namespace

std::span<const std::span<const ToolArm>> arm_areas() {
  static const std::span<const ToolArm> areas[] = {reading_arms(), writing_arms(), storyboard_arms(), import_arms(),
                                                   product_arms(), ai_arms(),      media_arms(),      export_arms()};
  return areas;
}

RpcResult<Json> dispatch_mcp_tool(const McpHost& host, const RpcReq& sent, const McpCaller& caller) {
  const ToolEntry* tool = find_tool(sent.tool);
  const ToolPolicy* rules = tool ? tool->rules : nullptr;
  // Renamed before the policy, whose references read the camelCase keys.
  std::optional<RpcReq> renamed;
  if (auto args = TRY_RPC(camel_case_args(rules, sent.args))) renamed = RpcReq{sent.tool, std::move(*args)};
  const RpcReq& req = renamed ? *renamed : sent;
  TRY_RPC(check_arg_keys(rules, req.args));
  TRY_RPC(check_tool_policy(host.db(), rules, req, caller));  // refuses a tool of no row
  Json result = TRY_RPC(run_arm(host, *tool, req, caller));
  if (rules->rule.kind == ScopeRule::Kind::ProjectListFilter) result = filter_project_list(std::move(result), caller);
  return result;
}

const mcp_host::McpTools& mcp_tools() {
  static const mcp_host::McpTools tools{dispatch_mcp_tool, longest_tool_name()};
  return tools;
}

std::vector<std::string> tool_table_faults(std::span<const std::string> catalogue,
                                           std::span<const ToolPolicy> rules,
                                           std::span<const std::span<const ToolArm>> arms) {
  // Per name: how often the catalogue, the rules and the arms list it.
  std::map<std::string, std::array<int, 3>> seen;
  for (const auto& name : catalogue) ++seen[name][0];
  for (const auto& row : rules) ++seen[row.name][1];
  for (auto area : arms)
    for (const auto& arm : area) ++seen[std::string(arm.tool)][2];
  static constexpr const char* kWhere[] = {"the catalogue", "the tool rules", "the arms"};
  std::vector<std::string> faults;
  for (const auto& [name, counts] : seen) {
    if (counts[0] == 0) {
      faults.push_back(fmt::format("{}: not a tool of the catalogue", name));
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      if (counts[i] == 0) faults.push_back(fmt::format("{}: missing from {}", name, kWhere[i]));
      if (counts[i] > 1) faults.push_back(fmt::format("{}: listed {} times in {}", name, counts[i], kWhere[i]));
    }
  }
  return faults;
}

}  // namespace scrivane::mcp
