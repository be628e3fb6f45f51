// The arms of the three import tools: a novel file cut into chapters (as a
// preview or into a new work) and a project package brought in as a new work.
#pragma once

#include <optional>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// None when `tool` is not an import tool.
std::optional<RpcResult<Json>> run_import_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

}  // namespace scrivane::mcp_host
