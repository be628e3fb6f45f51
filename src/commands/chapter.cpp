/*
 * Supplies an empty span, which adds nothing to the lookup table.
 */
#include "commands/dispatch.h"

namespace scrivane::commands {

std::span<const CommandSpec> chapter_commands() { return {}; }

}  // namespace scrivane::commands
