/*
 * Contributes no commands: project_commands returns an empty span.
 */
#include "commands/dispatch.h"

namespace scrivane::commands {

std::span<const CommandSpec> project_commands() { return {}; }

}  // namespace scrivane::commands
