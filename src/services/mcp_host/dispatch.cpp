#include "services/mcp_host/dispatch.h"

#include <fmt/format.h>

namespace scrivane::mcp_host {

RpcResult<Json> dispatch_mcp_tool(const McpHost&, const RpcReq& req, const McpCaller&) {
  return rpc_error(fmt::format("未知工具 {}", req.tool));
}

}  // namespace scrivane::mcp_host
