// Checking a provider against its service and listing an endpoint's models;
// each talks to the outside service and runs as a task.
#include "commands/dispatch.h"
#include "services/ai/provider_test.h"

namespace scrivane::commands {
namespace {

Reply fetch_provider_models(Call& call) {
  auto& s = call.state();
  auto id = CMD_TRY(call.optional<std::int64_t>("id"));
  auto endpoint = CMD_TRY(call.optional<std::string>("endpoint"));
  auto api_key = CMD_TRY(call.optional<std::string>("apiKey"));
  auto kind = CMD_TRY(call.optional<std::string>("kind"));
  auto protocol = CMD_TRY(call.optional<std::string>("protocol"));
  return CMD_TRY(ai::fetch_provider_models(s.db, s.cipher, id, endpoint, api_key, kind, protocol)).to_json();
}

Reply test_provider_connection(Call& call) {
  auto& s = call.state();
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  CMD_TRY(ai::test_provider_connection(s.db, s.cipher, id));
  return Answer(nullptr);
}

Reply test_provider_config(Call& call) {
  auto endpoint = CMD_TRY(call.required<std::string>("endpoint"));
  auto model = CMD_TRY(call.required<std::string>("model"));
  auto api_key = CMD_TRY(call.required<std::string>("apiKey"));
  auto kind = CMD_TRY(call.required<std::string>("kind"));
  CMD_TRY(ai::test_provider_config(endpoint, model, api_key, kind));
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"fetch_provider_models", true, fetch_provider_models},
    {"test_provider_connection", true, test_provider_connection},
    {"test_provider_config", true, test_provider_config},
};

}  // namespace

std::span<const CommandSpec> provider_test_commands() { return kCommands; }

}  // namespace scrivane::commands
