// The argument keys each tool takes at the endpoint. A key that no tool arm
// reads would be dropped in silence while the call is answered as done, so
// it fails the call instead, for every caller of the endpoint.
#pragma once

#include <optional>
#include <string_view>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// The tool's keys separated by single spaces; none for an unknown tool.
std::optional<std::string_view> tool_arg_keys(std::string_view tool);

// Kind "error" naming the first key that the tool does not take, with the
// keys it does take.
RpcResult<void> check_arg_keys(const RpcReq& req);

}  // namespace scrivane::mcp_host
