// AI suggestions for a work: topics for a new work and a title, genre and
// blurb for an existing one; both stop through the page's request id.
#include "commands/dispatch.h"
#include "commands/writing/request_run.h"
#include "services/content_type/requests.h"
#include "services/writing/suggest.h"

namespace scrivane::commands {
namespace {

Reply ai_suggest_topics(Call& call) {
  auto request = CMD_TRY(call.required<content_type::TopicRequest>("request"));
  const auto run = CMD_TRY(request_run(call));
  return writing::write_topic_suggestions(CMD_TRY(writing::suggest_topics(call.services(), request, run.run.cancel)));
}

Reply ai_suggest_blurb(Call& call) {
  auto request = CMD_TRY(call.required<writing::BlurbRequest>("request"));
  const auto run = CMD_TRY(request_run(call));
  return CMD_TRY(writing::suggest_blurb(call.services(), request, run.run.cancel)).to_json();
}

constexpr CommandSpec kCommands[] = {
    {"ai_suggest_topics", true, ai_suggest_topics},
    {"ai_suggest_blurb", true, ai_suggest_blurb},
};

}  // namespace

std::span<const CommandSpec> ai_suggest_commands() { return kCommands; }

}  // namespace scrivane::commands
