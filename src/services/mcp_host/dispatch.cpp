#include "services/mcp_host/dispatch.h"

#include <fmt/format.h>

#include "services/mcp_host/ai_tools.h"
#include "services/mcp_host/export_tools.h"
#include "services/mcp_host/import_tools.h"
#include "services/mcp_host/media_tools.h"
#include "services/mcp_host/policy.h"
#include "services/mcp_host/reading_tools.h"

namespace scrivane::mcp_host {
namespace {

RpcResult<Json> run_arm(const McpHost& host, const ToolPolicy& row, const RpcReq& req, const McpCaller& caller) {
  if (row.tool_class == ToolClass::Reading)
    if (auto done = run_reading_tool(host, req, caller)) return std::move(*done);
  if (row.tool_class == ToolClass::Writing)
    if (auto done = run_import_tool(host, req, caller)) return std::move(*done);
  if (row.tool_class == ToolClass::Ai)
    if (auto done = run_ai_tool(host, req, caller)) return std::move(*done);
  if (row.tool_class == ToolClass::Media)
    if (auto done = run_media_tool(host, req, caller)) return std::move(*done);
  if (row.tool_class == ToolClass::Export)
    if (auto done = run_export_tool(host, req, caller)) return std::move(*done);
  // Tools of the policy table whose arm this build does not carry yet.
  return rpc_error(fmt::format("工具「{}」在此版本中尚不可用", row.name));
}

}  // namespace

RpcResult<Json> dispatch_mcp_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller) {
  const ToolPolicy* row = TRY_RPC(check_tool_policy(host.state, req, caller));
  Json result = TRY_RPC(run_arm(host, *row, req, caller));
  if (row->rule.kind == ScopeRule::Kind::ProjectListFilter) result = filter_project_list(std::move(result), caller);
  return result;
}

}  // namespace scrivane::mcp_host
