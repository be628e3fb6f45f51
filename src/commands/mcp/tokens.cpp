// The MCP page's access tokens, the audit log and the endpoint's address.
#include "commands/dispatch.h"
#include "services/mcp_host/endpoint_address.h"
#include "services/mcp_host/tokens.h"

namespace scrivane::commands {
namespace {

Reply create_mcp_token(Call& call) {
  auto name = CMD_TRY(call.required<std::string>("name"));
  auto read_only = CMD_TRY(call.required<bool>("readOnly"));
  auto project_ids = CMD_TRY(call.optional<std::vector<std::int64_t>>("projectIds"));
  return CMD_TRY(mcp_host::create_mcp_token_record(call.db(), name, read_only, project_ids)).to_json();
}

Reply list_mcp_tokens(Call& call) { return json_list(CMD_TRY(mcp_host::query_mcp_tokens(call.db()))); }

Reply revoke_mcp_token(Call& call) {
  auto id = CMD_TRY(call.required<std::string>("id"));
  CMD_TRY(mcp_host::revoke_mcp_token_row(call.db(), id));
  return Answer(nullptr);
}

Reply delete_mcp_token(Call& call) {
  auto id = CMD_TRY(call.required<std::string>("id"));
  CMD_TRY(mcp_host::delete_mcp_token_row(call.db(), id));
  return Answer(nullptr);
}

Reply list_mcp_audit(Call& call) {
  auto limit = CMD_TRY(call.optional<std::int64_t>("limit"));
  return json_list(CMD_TRY(mcp_host::query_mcp_audit(call.db(), limit.value_or(50))));
}

Reply mcp_endpoint_info(Call& call) { return mcp_host::mcp_endpoint_info_json(call.state().mcp_endpoint.get()); }

constexpr CommandSpec kCommands[] = {
    {"create_mcp_token", false, create_mcp_token}, {"list_mcp_tokens", false, list_mcp_tokens},
    {"revoke_mcp_token", false, revoke_mcp_token}, {"delete_mcp_token", false, delete_mcp_token},
    {"list_mcp_audit", false, list_mcp_audit},     {"mcp_endpoint_info", false, mcp_endpoint_info},
};

}  // namespace

std::span<const CommandSpec> mcp_token_commands() { return kCommands; }

}  // namespace scrivane::commands
