// A tool file's arms by name: each runs with the host and the call's arguments.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "services/mcp_host/host.h"
#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

using ToolArm = RpcResult<Json> (*)(const McpHost&, const Json&);

struct NamedArm {
  std::string_view name;
  ToolArm arm;
};

// The arm of the call's tool, run; nothing when the table has no such tool.
inline std::optional<RpcResult<Json>> run_named_arm(std::span<const NamedArm> arms, const McpHost& host,
                                                    const RpcReq& req) {
  for (const auto& a : arms)
    if (a.name == req.tool) return a.arm(host, req.args);
  return std::nullopt;
}

}  // namespace scrivane::mcp_host
