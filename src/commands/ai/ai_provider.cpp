// The provider settings: rows of the four kinds, their keys, the default and
// active flags, and the preset catalogue the settings page offers.
//
// reveal_provider_key hands a plain key to the page. It lives only in this
// front-end table; the RPC endpoint for AI assistants has no path to it.
#include "commands/dispatch.h"
#include "services/ai/crypto.h"
#include "services/ai/provider.h"
#include "tessel/preset/catalog.h"

namespace scrivane::commands {
namespace {

Reply list_provider_presets(Call&) {
  auto presets = tessel::list_provider_presets();
  if (!presets) return reject(AppError::custom(presets.error()));
  return std::move(*presets);
}

Reply create_provider(Call& call) {
  auto input = CMD_TRY(call.required<ai::ApiProviderInput>("input"));
  return Answer(CMD_TRY(ai::insert_api_provider(call.state().db, call.state().cipher, input)));
}

Reply reveal_provider_key(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto key = CMD_TRY(ai::decrypt_provider_api_key(call.state().db, call.state().cipher, id));
  return Answer(key.value_or(std::string()));
}

// The default and the active flag of a provider that exists.
template <Result<void> (*Set)(db::SharedDb&, std::int64_t)>
Reply set_provider_flag(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  CMD_TRY(ai::load_api_provider_by_id(call.state().db, id));
  CMD_TRY(Set(call.state().db, id));
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"list_provider_presets", false, list_provider_presets},
    {"list_providers", false, no_args<ai::list_api_providers>},
    {"get_provider", false, by_id<ai::load_api_provider_by_id>},
    {"create_provider", false, create_provider},
    {"update_provider", false, update_by_id<ai::ApiProviderInput, ai::update_api_provider>},
    {"set_provider_key", false, with_args<ai::set_provider_key, Req<std::int64_t, "id">, Req<std::string, "key">>},
    {"reveal_provider_key", false, reveal_provider_key},
    {"set_default_provider", false, set_provider_flag<ai::set_default_provider_row>},
    {"set_active_provider", false, set_provider_flag<ai::set_enabled_provider_row>},
    {"delete_provider", false, by_id<ai::delete_api_provider>},
};

}  // namespace

std::span<const CommandSpec> provider_commands() { return kCommands; }

}  // namespace scrivane::commands
