// Moving providers between installations and tools: share strings (any
// kind) and tessel interchange documents (chat providers), with a preview
// before importing. Imports always create new rows.
#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/ai/interchange.h"
#include "services/ai/provider_test.h"
#include "services/ai/share.h"
#include "services/writing/requests.h"

namespace scrivane::commands {
namespace {

// Stopped like the other provider tests, through the page's optional "requestId".
Reply test_provider_share(Call& call) {
  auto share = CMD_TRY(call.required<std::string>("share"));
  auto endpoint = CMD_TRY(call.optional<std::string>("endpoint"));
  auto model = CMD_TRY(call.optional<std::string>("model"));
  auto protocol = CMD_TRY(call.optional<std::string>("protocol"));
  const auto guard = CMD_TRY(request_guard(call));
  CMD_TRY(ai::test_provider_share(share, endpoint, model, protocol, guard.cancel()));
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"export_provider_config", false,
     with_args<ai::export_provider_config, Req<std::int64_t, "id">, Opt<std::string, "passphrase">>},
    {"import_provider_config", false,
     with_args<ai::import_provider_config, Req<std::string, "share">, Opt<std::string, "passphrase">>},
    {"preview_provider_share", false, with_args<ai::preview_provider_share, Req<std::string, "share">>},
    {"import_provider_share", false,
     with_args<ai::import_provider_share, Req<std::string, "share">, Req<std::string, "name">, Req<std::string, "endpoint">,
               Req<std::string, "model">, Req<std::string, "protocol">>},
    {"test_provider_share", true, test_provider_share},
    {"export_provider_tessel", false, by_id<ai::export_provider_tessel>},
    {"import_provider_bundle", false, with_args<ai::import_provider_bundle, Req<std::string, "share">>},
};

}  // namespace

std::span<const CommandSpec> provider_share_commands() { return kCommands; }

}  // namespace scrivane::commands
