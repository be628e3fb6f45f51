// AI suggestions for a work: topics for a new work and a title, genre and blurb for an existing one.
#include "commands/dispatch.h"
#include "services/content_type/requests.h"
#include "services/writing/suggest.h"

namespace scrivane::commands {
namespace {

Reply ai_suggest_topics(Call& call) {
  auto request = CMD_TRY(call.required<content_type::TopicRequest>("request"));
  return writing::write_topic_suggestions(CMD_TRY(writing::suggest_topics(call.services(), request)));
}

constexpr CommandSpec kCommands[] = {
    {"ai_suggest_topics", true, ai_suggest_topics},
    {"ai_suggest_blurb", true, with_args<writing::suggest_blurb, Req<writing::BlurbRequest, "request">>},
};

}  // namespace

std::span<const CommandSpec> ai_suggest_commands() { return kCommands; }

}  // namespace scrivane::commands
