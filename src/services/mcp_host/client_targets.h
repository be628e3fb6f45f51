// The assistant applications the entry goes into, and which of their files
// a set-up or removal may touch: the global file and, for the assistants
// that run several instances, each instance's file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/mcp_host/client_integration.h"

namespace scrivane::mcp_host {

struct Client {
  std::string_view id, label;
  bool toml, multi_instance;
  std::string_view instance_prefix;
};

std::span<const Client> known_clients();
Result<const Client*> find_client(std::string_view id);

Result<std::filesystem::path> global_file(const ClientFolders& folders, const Client& c);
// The global file, then the instances in ascending number.
Result<std::vector<InstanceTarget>> target_paths(const ClientFolders& folders, const Client& c);
// The file given, if it is one of the targets (or a project's .mcp.json for
// Claude Code); the global file when none is given.
Result<std::filesystem::path> target_file(const ClientFolders& folders, const Client& c,
                                          const std::optional<std::string>& given);

}  // namespace scrivane::mcp_host
