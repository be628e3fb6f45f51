// The work's cover made by the text-to-image provider; a background task,
// since the provider may take minutes, stopped through the page's request id.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/works/cover_ai.h"
#include "services/writing/requests.h"

namespace scrivane::commands {
namespace {

// The optional "requestId" is registered while the cover is drawn, so that
// cancel_ai_request ends it and its transfer.
Reply generate_project_cover(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto prompt = CMD_TRY(call.optional<std::string>("prompt"));
  const auto guard = CMD_TRY(request_guard(call));
  return Answer(CMD_TRY(works::generate_project_cover(call.services(), project_id, prompt, guard.cancel())));
}

constexpr CommandSpec kCommands[] = {
    {"generate_project_cover", true, generate_project_cover},
};

}  // namespace

std::span<const CommandSpec> cover_commands() { return kCommands; }

}  // namespace scrivane::commands
