// The argument keys each tool's arm reads at the endpoint, in camelCase (the
// "keys" of its row in the tool rules): what the bridge sends, whose
// catalogue a test holds to them, and the few that only a direct caller of
// the endpoint can give. They are the tool's fields at the endpoint, which
// refuses any other key as the bridge does: an arm would drop it in silence
// and answer ok. A direct caller that spells a key in snake_case is
// understood.
#pragma once

#include <optional>
#include <string_view>

#include "mcp/call.h"
#include "mcp/policy.h"

namespace scrivane::mcp {

// The tool's keys separated by single spaces; none for an unknown tool.
std::optional<std::string_view> tool_arg_keys(std::string_view tool);

// The arguments with each snake_case key that spells one the tool reads in
// camelCase ("include_media" for "includeMedia") under that key; none when
// no key needs it. Kind "error" when both spellings are given. Other keys
// stay as they are, for check_arg_keys to refuse. `row` is the tool's rules
// row, null for an unknown tool.
RpcResult<std::optional<Json>> camel_case_args(const ToolPolicy* row, const Json& args);

// Kind "error" for an argument key that is none of the tool's, naming it and
// listing the tool's keys: "unknown field `x`, expected one of `a`, `b`" (or
// "..., this tool takes no arguments"). Nothing for an unknown tool (the
// policy refuses it) or arguments that are no object.
RpcResult<void> check_arg_keys(const ToolPolicy* row, const Json& args);

}  // namespace scrivane::mcp
