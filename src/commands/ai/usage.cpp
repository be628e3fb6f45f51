// The usage page of the settings: the usage summary and per-provider prices.
#include "commands/dispatch.h"
#include "services/ai/usage.h"

namespace scrivane::commands {
namespace {

// Answers the usage summary and reads or sets a provider's price, all against the shared database.
// A summary request without a query falls back to a default-built one.
Reply get_usage_summary(Call& call) {
  auto query = CMD_TRY(call.optional<ai::UsageQuery>("query"));
  return CMD_TRY(ai::get_usage_summary(call.state().db, query.value_or(ai::UsageQuery{}))).to_json();
}

Reply get_usage_price(Call& call) {
  auto provider_id = CMD_TRY(call.required<std::int64_t>("providerId"));
  auto price = CMD_TRY(ai::load_usage_price(call.state().db, provider_id));
  // An empty price is a normal answer and goes out as null; only a failed load becomes an error.
  return price ? Answer(*price) : Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"get_usage_summary", false, get_usage_summary},
    {"get_usage_price", false, get_usage_price},
    {"set_usage_price", false,
     with_args<ai::set_usage_price, Req<std::int64_t, "providerId">, Opt<std::string, "price">>},
};

}  // namespace

std::span<const CommandSpec> usage_commands() { return kCommands; }

}  // namespace scrivane::commands
