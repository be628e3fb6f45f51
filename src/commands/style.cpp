/*
 * Supplies an empty style_commands() table, so it adds no commands.
 */
#include "commands/dispatch.h"

namespace scrivane::commands {

std::span<const CommandSpec> style_commands() { return {}; }

}  // namespace scrivane::commands
