// What every part of the assistants' door works with: the running program as
// the endpoint reaches it, the caller, the request and the result of a tool.
// They belong to the endpoint's service (services/mcp_host/rpc.h), which
// carries a call to this door and knows no tool itself.
#pragma once

#include "services/mcp_host/host.h"
#include "services/mcp_host/rpc.h"

namespace scrivane::mcp {

using mcp_host::Json;
using mcp_host::McpCaller;
using mcp_host::McpHost;
using mcp_host::RpcError;
using mcp_host::RpcReq;
using mcp_host::RpcResult;
using mcp_host::rpc_denied;
using mcp_host::rpc_error;
using mcp_host::rpc_fail;
using mcp_host::to_mcp_error;
using mcp_host::to_rpc_result;

}  // namespace scrivane::mcp
