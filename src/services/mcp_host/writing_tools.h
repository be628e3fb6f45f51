// The arms of the writing tools for works, chapters and the story bible:
// each reads its arguments and calls the operation that the page's command
// for it calls. Updates overlay the given arguments onto the stored record.
#pragma once

#include <optional>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// None when `tool` is not one of these writing tools.
std::optional<RpcResult<Json>> run_writing_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

}  // namespace scrivane::mcp_host
