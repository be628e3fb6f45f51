// Moving providers between installations and tools: share strings (any
// kind) and tessel interchange documents (chat providers), with a preview
// before importing. Imports always create new rows.
#include "commands/dispatch.h"
#include "services/ai/interchange.h"
#include "services/ai/provider_test.h"
#include "services/ai/share.h"

namespace scrivane::commands {
namespace {

Reply export_provider_config(Call& call) {
  auto& s = call.state();
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto passphrase = CMD_TRY(call.optional<std::string>("passphrase"));
  return CMD_TRY(ai::export_provider_config(s.db, s.cipher, id, passphrase)).to_json();
}

Reply import_provider_config(Call& call) {
  auto& s = call.state();
  auto share = CMD_TRY(call.required<std::string>("share"));
  auto passphrase = CMD_TRY(call.optional<std::string>("passphrase"));
  return CMD_TRY(ai::import_provider_config(s.db, s.cipher, share, passphrase)).to_json();
}

Reply preview_provider_share(Call& call) {
  auto share = CMD_TRY(call.required<std::string>("share"));
  return CMD_TRY(ai::preview_provider_share(share)).to_json();
}

Reply import_provider_share(Call& call) {
  auto& s = call.state();
  auto share = CMD_TRY(call.required<std::string>("share"));
  auto name = CMD_TRY(call.required<std::string>("name"));
  auto endpoint = CMD_TRY(call.required<std::string>("endpoint"));
  auto model = CMD_TRY(call.required<std::string>("model"));
  auto protocol = CMD_TRY(call.required<std::string>("protocol"));
  return CMD_TRY(ai::import_provider_share(s.db, s.cipher, share, name, endpoint, model, protocol)).to_json();
}

Reply test_provider_share(Call& call) {
  auto share = CMD_TRY(call.required<std::string>("share"));
  auto endpoint = CMD_TRY(call.optional<std::string>("endpoint"));
  auto model = CMD_TRY(call.optional<std::string>("model"));
  auto protocol = CMD_TRY(call.optional<std::string>("protocol"));
  CMD_TRY(ai::test_provider_share(share, endpoint, model, protocol));
  return Answer(nullptr);
}

Reply export_provider_tessel(Call& call) {
  auto& s = call.state();
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  return Answer(CMD_TRY(ai::export_provider_tessel(s.db, s.cipher, id)));
}

Reply import_provider_bundle(Call& call) {
  auto& s = call.state();
  auto share = CMD_TRY(call.required<std::string>("share"));
  return json_list(CMD_TRY(ai::import_provider_bundle(s.db, s.cipher, share)));
}

constexpr CommandSpec kCommands[] = {
    {"export_provider_config", false, export_provider_config},
    {"import_provider_config", false, import_provider_config},
    {"preview_provider_share", false, preview_provider_share},
    {"import_provider_share", false, import_provider_share},
    {"test_provider_share", true, test_provider_share},
    {"export_provider_tessel", false, export_provider_tessel},
    {"import_provider_bundle", false, import_provider_bundle},
};

}  // namespace

std::span<const CommandSpec> provider_share_commands() { return kCommands; }

}  // namespace scrivane::commands
