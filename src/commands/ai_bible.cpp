// AI drafts for the story bible: character cards, worldbuilding and timeline entries, whole setting drafts, settings extracted from text, and character image prompts.
#include "commands/dispatch.h"

namespace scrivane::commands {

std::span<const CommandSpec> ai_bible_commands() { return {}; }

}  // namespace scrivane::commands
