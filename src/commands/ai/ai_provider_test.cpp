// Checking a provider against its service and listing an endpoint's models;
// each talks to the outside service and runs as a task.
#include "commands/dispatch.h"
#include "services/ai/provider_test.h"

namespace scrivane::commands {
namespace {

constexpr CommandSpec kCommands[] = {
    {"fetch_provider_models", true,
     with_args<ai::fetch_provider_models, Opt<std::int64_t, "id">, Opt<std::string, "endpoint">, Opt<std::string, "apiKey">,
               Opt<std::string, "kind">, Opt<std::string, "protocol">>},
    {"test_provider_connection", true, by_id<ai::test_provider_connection>},
    {"test_provider_config", true,
     with_args<ai::test_provider_config, Req<std::string, "endpoint">, Req<std::string, "model">, Req<std::string, "apiKey">,
               Req<std::string, "kind">>},
};

}  // namespace

std::span<const CommandSpec> provider_test_commands() { return kCommands; }

}  // namespace scrivane::commands
