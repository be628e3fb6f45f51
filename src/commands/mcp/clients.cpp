// The MCP page's AI assistant set-up: the entry in each assistant's
// configuration file, and the bridge program the entry starts.
#include <filesystem>

#include "commands/dispatch.h"
#include "services/mcp_host/client_integration.h"

namespace scrivane::commands {
namespace {

namespace fs = std::filesystem;

// On Linux /proc/self/exe is a link to the running executable, so the result does not depend on
// the working directory or on how the program was started.
fs::path own_program() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // The error_code overload reports a failed read without throwing; callers then get an empty path
  // and have to cope with it.
  return ec ? fs::path() : self;
}

Reply resolve_sidecar_info(Call&) { return mcp_host::resolve_sidecar_info(own_program()).to_json(); }

Reply discover_mcp_targets(Call& call) {
  auto client = CMD_TRY(call.required<std::string>("client"));
  // The client folders are worked out from the environment again on each request, so no handler
  // here relies on an earlier one having run.
  return json_list(CMD_TRY(mcp_host::discover_client_targets(call.db(), mcp_host::ClientFolders::from_environment(), client)));
}

Reply mcp_client_status(Call& call) {
  return json_list(CMD_TRY(mcp_host::mcp_client_status(call.db(), mcp_host::ClientFolders::from_environment())));
}

// Setting up needs the database, this program's own path and the data directory as well as the
// folders; removal below works from the folders and the two arguments alone.
Reply setup_mcp_for_client(Call& call) {
  auto input = CMD_TRY(call.required<mcp_host::SetupInput>("input"));
  return CMD_TRY(mcp_host::setup_mcp_for_client(call.db(), mcp_host::ClientFolders::from_environment(), own_program(),
                                                call.app().data_dir(), input))
      .to_json();
}

Reply remove_mcp_from_client(Call& call) {
  auto client = CMD_TRY(call.required<std::string>("client"));
  // When configPath is absent the empty optional is passed on, leaving the choice of file to the
  // service.
  auto config_path = CMD_TRY(call.optional<std::string>("configPath"));
  return CMD_TRY(mcp_host::remove_mcp_from_client(mcp_host::ClientFolders::from_environment(), client, config_path))
      .to_json();
}

constexpr CommandSpec kCommands[] = {
    {"resolve_sidecar_info", false, resolve_sidecar_info},
    {"discover_mcp_targets", false, discover_mcp_targets},
    {"mcp_client_status", false, mcp_client_status},
    {"setup_mcp_for_client", false, setup_mcp_for_client},
    {"remove_mcp_from_client", false, remove_mcp_from_client},
};

}  // namespace

std::span<const CommandSpec> mcp_client_commands() { return kCommands; }

}  // namespace scrivane::commands
