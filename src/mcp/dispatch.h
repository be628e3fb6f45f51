// The assistants' door: one table of the tools, each tool's rules (class,
// scope rule, argument keys; see policy.h) joined by name with its one arm.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "mcp/call.h"
#include "mcp/policy.h"
#include "mcp/tool_arms.h"

namespace scrivane::mcp {

// The call's snake_case keys renamed, a key that is none of the tool's
// refused, the values below the top level read as the bridge reads them, the
// access policy, then the tool's arm (a reading tool's on one of
// the endpoint's read-only connections).
RpcResult<Json> dispatch_mcp_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

// The door as the endpoint's service runs it.
const mcp_host::McpTools& mcp_tools();

// Where the catalogue's tools, the rules and the arms disagree, one line
// each: a tool without its rules or its arm, rules or an arm of no tool, a
// tool listed twice anywhere.
std::vector<std::string> tool_table_faults(std::span<const std::string> catalogue,
                                           std::span<const ToolPolicy> rules,
                                           std::span<const std::span<const ToolArm>> arms);

}  // namespace scrivane::mcp
