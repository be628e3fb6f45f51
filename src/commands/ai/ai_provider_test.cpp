// Checking a provider against its service and listing an endpoint's models;
// each talks to the outside service and runs as a task.
#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/ai/provider_test.h"
#include "services/writing/requests.h"

namespace scrivane::commands {
namespace {

// The page's optional "requestId" registers a test while it runs, so that
// cancel_ai_request drops a test that a silent service holds.
Reply test_provider_connection(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  const auto guard = CMD_TRY(request_guard(call));
  CMD_TRY(ai::test_provider_connection(call.db(), call.state().cipher, id, guard.cancel()));
  return Answer(nullptr);
}

Reply test_provider_config(Call& call) {
  auto endpoint = CMD_TRY(call.required<std::string>("endpoint"));
  auto model = CMD_TRY(call.required<std::string>("model"));
  auto api_key = CMD_TRY(call.required<std::string>("apiKey"));
  auto kind = CMD_TRY(call.required<std::string>("kind"));
  const auto guard = CMD_TRY(request_guard(call));
  CMD_TRY(ai::test_provider_config(endpoint, model, api_key, kind, guard.cancel()));
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"fetch_provider_models", true,
     with_args<ai::fetch_provider_models, Opt<std::int64_t, "id">, Opt<std::string, "endpoint">, Opt<std::string, "apiKey">,
               Opt<std::string, "kind">, Opt<std::string, "protocol">>},
    {"test_provider_connection", true, test_provider_connection},
    {"test_provider_config", true, test_provider_config},
};

}  // namespace

std::span<const CommandSpec> provider_test_commands() { return kCommands; }

}  // namespace scrivane::commands
