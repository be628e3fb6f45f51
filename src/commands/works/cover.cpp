// The work's cover made by the text-to-image provider; a background task,
// since the provider may take minutes.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/dispatch.h"
#include "services/works/cover_ai.h"

namespace scrivane::commands {
namespace {

Reply generate_project_cover(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto prompt = CMD_TRY(call.optional<std::string>("prompt"));
  return Answer(CMD_TRY(works::generate_project_cover(call.services(), project_id, prompt)));
}

constexpr CommandSpec kCommands[] = {
    {"generate_project_cover", true, generate_project_cover},
};

}  // namespace

std::span<const CommandSpec> cover_commands() { return kCommands; }

}  // namespace scrivane::commands
