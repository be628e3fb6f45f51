/*
 * Takes one tool call from its raw arguments to its result: keys are renamed, the policy is
 * checked, the tool's arm runs, and a project list is cut down to what the caller may see. A
 * refusal at any step ends the call there, so no arm runs before the policy has passed.
 */
#include "services/mcp_host/dispatch.h"

#include <fmt/format.h>

#include "services/mcp_host/ai_tools.h"
#include "services/mcp_host/arg_keys.h"
#include "services/mcp_host/export_tools.h"
#include "services/mcp_host/import_tools.h"
#include "services/mcp_host/media_tools.h"
#include "services/mcp_host/policy.h"
#include "services/mcp_host/product_tools.h"
#include "services/mcp_host/reading_tools.h"
#include "services/mcp_host/storyboard_tools.h"
#include "services/mcp_host/writing_tools.h"

namespace scrivane::mcp_host {
namespace {

RpcResult<Json> run_arm(const McpHost& host, const ToolPolicy& row, const RpcReq& req, const McpCaller& caller) {
  // Picked by name ahead of the class switch, so this row's class does not matter here.
  if (row.name == "upsert_product") return run_product_tool(host.state, req.args);
  std::optional<RpcResult<Json>> done;
  switch (row.tool_class) {
    case ToolClass::Reading: done = run_reading_tool(host, req, caller); break;
    case ToolClass::Writing:
      // Each arm answers none for a tool it does not know, and only then is the next tried. An
      // arm's error is an answer as well and ends the search.
      if (!(done = run_writing_tool(host, req, caller)))
        if (!(done = run_storyboard_tool(host, req, caller))) done = run_import_tool(host, req, caller);
      break;
    case ToolClass::Ai: done = run_ai_tool(host, req, caller); break;
    case ToolClass::Media: done = run_media_tool(host, req, caller); break;
    case ToolClass::Export: done = run_export_tool(host, req, caller); break;
  }
  if (done) return std::move(*done);
  // A policy row whose arm this build does not carry.
  return rpc_error(fmt::format("工具「{}」在此版本中尚不可用", row.name));
}

}  // namespace

RpcResult<Json> dispatch_mcp_tool(const McpHost& host, const RpcReq& sent, const McpCaller& caller) {
  // Renamed before the policy, whose references read the camelCase keys.
  std::optional<RpcReq> renamed;
  if (auto args = TRY_RPC(camel_case_args(sent))) renamed = RpcReq{sent.tool, std::move(*args)};
  // Refers to `renamed` or `sent`, both of which outlive the call to the arm.
  const RpcReq& req = renamed ? *renamed : sent;
  const ToolPolicy* row = TRY_RPC(check_tool_policy(host.state, req, caller));
  Json result = TRY_RPC(run_arm(host, *row, req, caller));
  if (row->rule.kind == ScopeRule::Kind::ProjectListFilter) result = filter_project_list(std::move(result), caller);
  return result;
}

}  // namespace scrivane::mcp_host
