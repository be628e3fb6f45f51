// The arms of the AI tools: each awaits one of the page's AI writing
// operations and answers its result.
#pragma once

#include <optional>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// None when `tool` is not an AI tool.
std::optional<RpcResult<Json>> run_ai_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

}  // namespace scrivane::mcp_host
