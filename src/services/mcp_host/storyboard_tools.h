// The arms of the storyboard writing tools: single shots created, updated
// and deleted, a chapter's shots reordered or cleared, and shot drafts saved
// into a chapter, each through the operation the page's command calls.
#pragma once

#include <optional>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// None when `tool` is not a storyboard writing tool.
std::optional<RpcResult<Json>> run_storyboard_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

}  // namespace scrivane::mcp_host
