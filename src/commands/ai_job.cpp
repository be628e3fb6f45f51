// Background AI jobs over a whole work: chapter summaries one by one or all at once, and whole-book writing.
#include "commands/dispatch.h"

namespace scrivane::commands {

std::span<const CommandSpec> ai_job_commands() { return {}; }

}  // namespace scrivane::commands
