// The argument keys each tool's arm reads at the endpoint, in camelCase (the
// "keys" of its row in the tool rules): what the bridge sends, whose
// catalogue a test holds to them, and the few that only a direct caller of
// the endpoint can give. The bridge refuses unknown keys itself; a direct
// caller that spells a key in snake_case is understood rather than dropped
// in silence.
#pragma once

#include <optional>
#include <string_view>

#include "mcp/call.h"

namespace scrivane::mcp {

// The tool's keys separated by single spaces; none for an unknown tool.
std::optional<std::string_view> tool_arg_keys(std::string_view tool);

// The arguments with each snake_case key that spells one the tool reads in
// camelCase ("include_media" for "includeMedia") under that key; none when
// no key needs it. Kind "error" when both spellings are given. Other keys
// stay as they are: the arm does not read them, and the call record keeps
// them (peers mark their calls so).
RpcResult<std::optional<Json>> camel_case_args(const RpcReq& req);

}  // namespace scrivane::mcp
