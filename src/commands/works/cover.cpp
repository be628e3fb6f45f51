// The work's cover made by the text-to-image provider; a background task,
// since the provider may take minutes.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/dispatch.h"
#include "services/works/cover_ai.h"

namespace scrivane::commands {
namespace {

constexpr CommandSpec kCommands[] = {
    {"generate_project_cover", true,
     with_args<works::generate_project_cover, Req<std::int64_t, "projectId">, Opt<std::string, "prompt">>},
};

}  // namespace

std::span<const CommandSpec> cover_commands() { return kCommands; }

}  // namespace scrivane::commands
