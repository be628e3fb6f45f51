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
#include "services/mcp_host/config_file.h"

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
// A configuration file that a set-up or removal touches.
struct ConfigTarget {
  std::filesystem::path path;
  bool project = false;  // a Claude Code project's .mcp.json
};

// The file given, if it names one of the targets (as text, or as the same
// file once links and ".." are resolved), as that target's path; the global
// file when none is given. A set-up writes a token there, so nothing else
// passes; a removal also takes a Claude Code project's .mcp.json by name,
// through the checks of project_file, or as it is when its folder does not
// exist (there is nothing to remove there).
Result<ConfigTarget> target_file(const ClientFolders& folders, const Client& c,
                                 const std::optional<std::string>& given, bool project_file_too = false);
// The project file .mcp.json in `folder`, an existing folder named by an
// absolute path (none is made), in the folder it really is. Refused when that
// folder, or the one the file lands in through a link, is hidden, a system
// folder or one of the root's own: no assistant's project lives there, and
// the entry would tell an assistant started there to reach the program.
Result<std::filesystem::path> project_file(const ClientFolders& folders, std::string_view folder);

// Where the target's file may really lie, judged on the real path of what
// is opened: a project file where project_file allows; an assistant's own
// file at its place or in the assistant's own folder, else only where the
// file fence lets a door write (no hidden entry of the home, no system
// folder, none of `protected_dirs`).
ConfigJudge config_judge(const ClientFolders& folders, const Client& c, const ConfigTarget& target,
                         std::vector<std::filesystem::path> protected_dirs);

}  // namespace scrivane::mcp_host
