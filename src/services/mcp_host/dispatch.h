// The tool dispatcher: the access policy, then the tool's arm.
#pragma once

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

RpcResult<Json> dispatch_mcp_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

}  // namespace scrivane::mcp_host
