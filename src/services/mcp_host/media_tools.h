// The arms of the media tools: shot pictures and their candidates, character
// portraits, clips, dubbing, the user's own files and the chapter film.
#pragma once

#include <optional>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// None when `tool` is not a media tool.
std::optional<RpcResult<Json>> run_media_tool(const McpHost& host, const RpcReq& req, const McpCaller& caller);

}  // namespace scrivane::mcp_host
