// AI drafts for the story bible: character cards, worldbuilding and timeline
// entries, whole setting drafts, settings extracted from text, and character
// image prompts. Each answers the draft alone; storing it is the page's call
// through the story-bible commands.
#include "commands/dispatch.h"
#include "services/writing/bible_ai.h"
#include "services/writing/requests.h"

namespace scrivane::commands {
namespace {

// The drafts of one named entry: a character card (by its name) and a
// worldbuilding entry (by its term).
template <class Request, auto Draft, std::string Request::*Subject>
Reply draft_entry(Call& call) {
  auto request = CMD_TRY(call.required<Request>("request"));
  return CMD_TRY(Draft(call.services(), request.provider_id, request.project_id, request.*Subject, request.hint))
      .to_json();
}

// The page's optional "requestId" registers the extraction while it runs, so
// that cancel_ai_request drops its transfer.
Reply ai_extract_settings(Call& call) {
  auto request = CMD_TRY(call.required<writing::ExtractRequest>("request"));
  auto request_id = CMD_TRY(call.optional<std::string>("requestId"));
  const auto guard = CMD_TRY(call.state().ai_requests.begin(request_id));
  return CMD_TRY(writing::extract_settings(call.services(), request, guard ? guard->cancel() : nullptr)).to_json();
}

Reply ai_generate_timeline_event(Call& call) {
  auto request = CMD_TRY(call.required<writing::TimelineGenRequest>("request"));
  return CMD_TRY(writing::draft_timeline_event(call.services(), request.provider_id,
                                          request.project_id, request.label, request.hint))
      .to_json();
}

constexpr CommandSpec kCommands[] = {
    {"ai_generate_character", true,
     draft_entry<writing::CharacterGenRequest, writing::draft_character_card, &writing::CharacterGenRequest::name>},
    {"ai_generate_worldbuilding", true,
     draft_entry<writing::WorldGenRequest, writing::draft_worldbuilding_entry, &writing::WorldGenRequest::term>},
    {"ai_generate_timeline_event", true, ai_generate_timeline_event},
    {"ai_suggest_settings", true, with_args<writing::draft_settings, Req<writing::SettingGenRequest, "request">>},
    {"ai_extract_settings", true, ai_extract_settings},
    {"ai_generate_character_prompt", true,
     with_args<writing::generate_character_image_prompt, Req<writing::CharacterPromptRequest, "request">>},
};

}  // namespace

std::span<const CommandSpec> ai_bible_commands() { return kCommands; }

}  // namespace scrivane::commands
