/*
 * Contributes an empty table, so no command name resolves through it.
 */
#include "commands/dispatch.h"

namespace scrivane::commands {

std::span<const CommandSpec> bible_commands() { return {}; }

}  // namespace scrivane::commands
