// A story-bible draft from the AI drafting operations, stored in one call.
#include <fmt/format.h>

#include "commands/dispatch.h"
#include "services/writing/bible_draft.h"

namespace scrivane::commands {
namespace {

Reply create_bible_from_draft(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto raw = CMD_TRY(call.required<JsonValue>("draft"));
  // The draft is read with the lenient draft rules; a draft that cannot be
  // read is refused as an argument, before any entry is created.
  auto draft = writing::setting_draft_from_value(Json::parse(raw.text));
  if (!draft)
    return reject(Answer(
        fmt::format("invalid args `draft` for command `{}`: {}", call.name(), draft.error())));
  return CMD_TRY(writing::create_bible_from_draft(call.state().db, project_id, *draft)).to_json();
}

constexpr CommandSpec kCommands[] = {
    {"create_bible_from_draft", false, create_bible_from_draft},
};

}  // namespace

std::span<const CommandSpec> bible_draft_commands() { return kCommands; }

}  // namespace scrivane::commands
