// The argument records of assistant set-up: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/record.h"

namespace scrivane::mcp_host {

struct SetupInput {
  SCRIVANE_RECORD(SetupInput);
  std::string client;
  std::optional<std::string> scope, projectPath, configPath, tokenName;
  template <class V> void visit(V& v) {
    v.req("client", client); v.opt("scope", scope); v.opt("projectPath", projectPath);
    v.opt("configPath", configPath); v.opt("tokenName", tokenName);
  }
};

}  // namespace scrivane::mcp_host
