// The MCP entry "scrivane" in the configuration files of the AI assistant
// applications, and the bridge program that the entry starts. Its stages:
// client_targets (which files), config_file (their bytes), json_config and
// codex_config (the entry in each format), sidecar (the bridge).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "shared/error.h"
#include "services/mcp_host/codex_config.h"
#include "services/mcp_host/records.h"

namespace scrivane::mcp_host {

inline constexpr std::string_view kEntryName = "scrivane";

struct InstanceTarget {
  std::string config_path;
  bool is_global = false;
  std::uint32_t instance_number = 0;
  bool integrated = false;
  // Whether the token that the file's entry carries still opens the
  // endpoint; none when the entry carries no token (or there is none).
  std::optional<bool> token_live;
  nlohmann::ordered_json to_json() const;
};

struct ClientStatus {
  std::string client, label;
  bool connected = false;
  std::string config_path;
  bool multi_instance = false;
  std::vector<InstanceTarget> targets;
  nlohmann::ordered_json to_json() const;
};

struct SidecarInfo {
  std::optional<std::string> path;
  std::string kind;
  bool exists = false;
  nlohmann::ordered_json to_json() const;
};


struct SetupResult {
  std::string config_path, token_id, token_name;
  std::uint64_t replaced_count = 0;
  nlohmann::ordered_json to_json() const;
};

struct RemoveResult {
  std::string config_path;
  bool removed = false;
  nlohmann::ordered_json to_json() const;
};

// The folders the files live in: the home folder ($HOME) and the per-user
// configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty when unknown.
struct ClientFolders {
  std::filesystem::path home, config;
  static ClientFolders from_environment();
};

// The bridge beside `program` (the running executable), else in the folder
// "binaries" beside it or two levels above it.
std::optional<std::filesystem::path> resolve_sidecar_path(const std::filesystem::path& program);
// How the program at `program` is installed ("dev", "release", "installed",
// "other"); an empty path is "other".
std::string install_kind(const std::filesystem::path& program);
SidecarInfo resolve_sidecar_info(const std::filesystem::path& program);

Result<std::vector<InstanceTarget>> discover_client_targets(db::SharedDb& db, const ClientFolders& folders,
                                                            std::string_view client);
Result<std::vector<ClientStatus>> mcp_client_status(db::SharedDb& db, const ClientFolders& folders);

// Writes the entry. The new token is made before the file is written and the
// token that the file's entry carried is deleted only after it was: a failed
// write deletes the new token and leaves the old entry working. Tokens that
// other targets' files carry stay, whatever their names. A project file
// (often shared through version control) gets no token at all; the bridge
// then reads the endpoint file's.
Result<SetupResult> setup_mcp_for_client(db::SharedDb& db, const ClientFolders& folders,
                                         const std::filesystem::path& program,
                                         const std::filesystem::path& data_dir, const SetupInput& input);
// Tokens stay: the writer revokes the entry's token on the MCP page.
Result<RemoveResult> remove_mcp_from_client(const ClientFolders& folders, std::string_view client,
                                            const std::optional<std::string>& config_path);

}  // namespace scrivane::mcp_host
