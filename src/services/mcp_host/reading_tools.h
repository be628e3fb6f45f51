// The arms of the 22 reading tools: each reads its arguments and calls the
// service that the page's command for it calls.
#pragma once

#include <optional>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// None when `tool` is not a reading tool of this build.
std::optional<RpcResult<Json>> run_reading_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

}  // namespace scrivane::mcp_host
