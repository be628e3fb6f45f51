// AI drafts for the story bible: character cards, worldbuilding and timeline
// entries, whole setting drafts, settings extracted from text, and character
// image prompts. Each answers the draft alone; storing it is the page's call
// through the story-bible commands. The drafts stop through the page's
// request id.
#include "commands/dispatch.h"
#include "commands/writing/request_run.h"
#include "services/writing/bible_ai.h"

namespace scrivane::commands {
namespace {

// The drafts of one named entry: a character card (by its name) and a
// worldbuilding entry (by its term).
template <class Request, auto Draft, std::string Request::*Subject>
Reply draft_entry(Call& call) {
  auto request = CMD_TRY(call.required<Request>("request"));
  const auto run = CMD_TRY(request_run(call));
  return CMD_TRY(Draft(call.services(), request.provider_id, request.project_id, request.*Subject, request.hint,
                       run.run.cancel))
      .to_json();
}

Reply ai_generate_timeline_event(Call& call) {
  auto request = CMD_TRY(call.required<writing::TimelineGenRequest>("request"));
  const auto run = CMD_TRY(request_run(call));
  return CMD_TRY(writing::draft_timeline_event(call.services(), request.provider_id, request.project_id,
                                               request.label, request.hint, run.run.cancel))
      .to_json();
}

// The drafts whose service takes the page's request record whole.
template <class Request, auto Draft>
Reply drafted(Call& call) {
  auto request = CMD_TRY(call.required<Request>("request"));
  const auto run = CMD_TRY(request_run(call));
  return CMD_TRY(Draft(call.services(), request, run.run.cancel)).to_json();
}

Reply ai_generate_character_prompt(Call& call) {
  auto request = CMD_TRY(call.required<writing::CharacterPromptRequest>("request"));
  const auto run = CMD_TRY(request_run(call));
  return Answer(CMD_TRY(writing::generate_character_image_prompt(call.db(), call.state().cipher, request,
                                                                 run.run.cancel)));
}

constexpr CommandSpec kCommands[] = {
    {"ai_generate_character", true,
     draft_entry<writing::CharacterGenRequest, writing::draft_character_card, &writing::CharacterGenRequest::name>},
    {"ai_generate_worldbuilding", true,
     draft_entry<writing::WorldGenRequest, writing::draft_worldbuilding_entry, &writing::WorldGenRequest::term>},
    {"ai_generate_timeline_event", true, ai_generate_timeline_event},
    {"ai_suggest_settings", true, drafted<writing::SettingGenRequest, writing::draft_settings>},
    {"ai_extract_settings", true, drafted<writing::ExtractRequest, writing::extract_settings>},
    {"ai_generate_character_prompt", true, ai_generate_character_prompt},
};

}  // namespace

std::span<const CommandSpec> ai_bible_commands() { return kCommands; }

}  // namespace scrivane::commands
