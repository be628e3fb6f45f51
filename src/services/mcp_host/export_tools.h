// The arms of the four export tools and the check every destination that an
// AI assistant names goes through before anything is written.
#pragma once

#include <optional>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// None when `tool` is not an export tool.
std::optional<RpcResult<Json>> run_export_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

}  // namespace scrivane::mcp_host
