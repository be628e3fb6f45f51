// The MCP page's access tokens, the audit log and the endpoint's address.
#include "commands/dispatch.h"
#include "services/mcp_host/endpoint_address.h"
#include "services/mcp_host/tokens.h"

namespace scrivane::commands {
namespace {

Reply list_mcp_audit(Call& call) {
  auto limit = CMD_TRY(call.optional<std::int64_t>("limit"));
  // Without a limit the query gets 50; a given limit, 200 for example, is passed on unchanged.
  return json_list(CMD_TRY(mcp_host::query_mcp_audit(call.db(), limit.value_or(50))));
}

// The endpoint is read from the state at the moment of the call, so the page has to ask again to
// see a change.
Reply mcp_endpoint_info(Call& call) { return mcp_host::mcp_endpoint_info_json(call.state().mcp_endpoint.get()); }

// Revoking and deleting name std::string as the id type because token ids arrive as text, unlike
// the integer ids of the works commands.
constexpr CommandSpec kCommands[] = {
    {"create_mcp_token", false,
     with_args<mcp_host::create_mcp_token_record, Req<std::string, "name">, Req<bool, "readOnly">,
               Opt<std::vector<std::int64_t>, "projectIds">>}, {"list_mcp_tokens", false, no_args<mcp_host::query_mcp_tokens>},
    {"revoke_mcp_token", false, by_id<mcp_host::revoke_mcp_token_row, "id", std::string>}, {"delete_mcp_token", false, by_id<mcp_host::delete_mcp_token_row, "id", std::string>},
    {"list_mcp_audit", false, list_mcp_audit},     {"mcp_endpoint_info", false, mcp_endpoint_info},
};

}  // namespace

std::span<const CommandSpec> mcp_token_commands() { return kCommands; }

}  // namespace scrivane::commands
