// The argument keys each tool's arm reads at the endpoint, in camelCase. The
// bridge sends no other key of its fields (a test holds its catalogue to
// this table) and refuses unknown keys itself; a direct caller that spells a
// key in snake_case is understood rather than dropped in silence.
#pragma once

#include <optional>
#include <string_view>

#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

// The tool's keys separated by single spaces; none for an unknown tool.
std::optional<std::string_view> tool_arg_keys(std::string_view tool);

// The arguments with each snake_case key that spells one the tool reads in
// camelCase ("include_media" for "includeMedia") under that key; none when
// no key needs it. Kind "error" when both spellings are given. Other keys
// stay as they are: the arm does not read them, and the call record keeps
// them (peers mark their calls so).
RpcResult<std::optional<Json>> camel_case_args(const RpcReq& req);

}  // namespace scrivane::mcp_host
