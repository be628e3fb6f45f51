// AI suggestions for a work: topics for a new work and a title, genre and blurb for an existing one.
#include "commands/dispatch.h"

namespace scrivane::commands {

std::span<const CommandSpec> ai_suggest_commands() { return {}; }

}  // namespace scrivane::commands
