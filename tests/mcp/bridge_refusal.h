// The bridge's own reading of a call's arguments, so that a test can hold the
// endpoint's refusal to the bridge's.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "catalogue.h"

namespace scrivane::mcp {

// The bridge's refusal of the call, "accepted", or "no tool <name>".
inline std::string bridge_refusal(const std::string& tool, const nlohmann::json& args) {
  const auto& catalogue = scrivane_mcp::Catalogue::builtin();
  const auto* found = catalogue.find(tool);
  if (!found) return "no tool " + tool;
  const auto read = catalogue.rpc_arguments(*found, &args);
  return read ? "accepted" : read.error();
}

}  // namespace scrivane::mcp
