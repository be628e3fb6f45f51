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
// The file given, if it names one of the targets (as text, or as the same
// file once links and ".." are resolved), as that target's path; the global
// file when none is given. A set-up writes a token there, so nothing else
// passes; a removal also takes a Claude Code project's .mcp.json by name,
// through the checks of project_file.
Result<std::filesystem::path> target_file(const ClientFolders& folders, const Client& c,
                                          const std::optional<std::string>& given, bool project_file_too = false);
// The project file .mcp.json in `folder`, an existing folder named by an
// absolute path (none is made), in the folder it really is. Refused when that
// folder, or the one the file lands in through a link, is hidden, a system
// folder or one of the root's own: no assistant's project lives there, and
// the entry would tell an assistant started there to reach the program.
Result<std::filesystem::path> project_file(const ClientFolders& folders, std::string_view folder);

}  // namespace scrivane::mcp_host
