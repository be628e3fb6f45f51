// AI writing on the main road: the writing assistant's actions, outlines and
// whole chapters (streamed to the page as events), the review, consistency
// check and revision of a chapter, and the cancel of one-shot AI calls that
// carry a request id.
#include "commands/dispatch.h"
#include "commands/writing/request_run.h"
#include "services/content_type/requests.h"
#include "services/writing/review.h"

namespace scrivane::commands {
namespace {

// The generated text reaches the page through the event sink passed below, so the command's own
// answer is null and tells only that the run ended without an error.
Reply ai_generate(Call& call) {
  auto request = CMD_TRY(call.required<writing::GenerateRequest>("request"));
  // Must stay a named local until the service call returns, since it owns the guard that keeps the
  // request id registered. It is made after the request is read, so a malformed request registers
  // nothing.
  const auto arg = CMD_TRY(request_run(call));
  // The whole run is passed, not just its cancel token, because the stream events carry the
  // request id.
  CMD_TRY(writing::generate_assist_stream(call.state().db, call.state().cipher, request, call.app().events(),
                                          arg.run));
  return Answer(nullptr);
}

// Streams like ai_generate, but also answers the value the service returns, so the page gets a
// result from the command itself.
Reply ai_generate_outline(Call& call) {
  auto request = CMD_TRY(call.required<content_type::OutlineRequest>("request"));
  const auto arg = CMD_TRY(request_run(call));
  return Answer(CMD_TRY(writing::generate_outline_stream(call.state().db, call.state().cipher, request,
                                                    call.app().events(), arg.run)));
}

// The final text travels in the done event; the command answers null.
Reply ai_generate_chapter(Call& call) {
  auto request = CMD_TRY(call.required<writing::ChapterGenRequest>("request"));
  const auto arg = CMD_TRY(request_run(call));
  // No event sink is passed separately here, unlike in the two streams above; the service gets the
  // services context instead.
  CMD_TRY(writing::generate_chapter_stream(call.services(), request, arg.run));
  return Answer(nullptr);
}

// Only the cancel token is handed on, as no stream events are sent from this call. Without a
// "requestId" the run keeps its default value, and cancel_ai_request has no id to reach it by.
Reply ai_review_chapter(Call& call) {
  auto request = CMD_TRY(call.required<writing::ReviewRequest>("request"));
  const auto arg = CMD_TRY(request_run(call));
  return writing::to_json(CMD_TRY(writing::review_chapter(call.services(), request.provider_id,
                                                request.project_id, request.chapter_id, arg.run.cancel)));
}

// Reads the same ReviewRequest as ai_review_chapter, so a field added for one of them shows up in
// the other.
Reply ai_check_consistency(Call& call) {
  auto request = CMD_TRY(call.required<writing::ReviewRequest>("request"));
  const auto arg = CMD_TRY(request_run(call));
  return writing::to_json(CMD_TRY(writing::check_chapter_consistency(call.services(),
                                                           request.provider_id, request.project_id,
                                                           request.chapter_id, arg.run.cancel)));
}

// The conflicts to mend come from the page's request; no consistency check is run here first.
Reply ai_revise_chapter(Call& call) {
  auto request = CMD_TRY(call.required<writing::ReviseRequest>("request"));
  const auto arg = CMD_TRY(request_run(call));
  return Answer(CMD_TRY(writing::revise_chapter(call.services(), request.provider_id, request.project_id,
                                           request.chapter_id, request.conflicts, arg.run.cancel)));
}

// The id is required here though optional in the calls it stops. An error from the registry
// becomes the command's error.
Reply cancel_ai_request(Call& call) {
  auto request_id = CMD_TRY(call.required<std::string>("requestId"));
  CMD_TRY(call.state().ai_requests.cancel(request_id));
  return Answer(nullptr);
}

// The six calls that wait on the AI carry true; the cancel carries false, as it only signals a
// running request and returns.
constexpr CommandSpec kCommands[] = {
    {"ai_generate", true, ai_generate},
    {"ai_generate_outline", true, ai_generate_outline},
    {"ai_generate_chapter", true, ai_generate_chapter},
    {"ai_review_chapter", true, ai_review_chapter},
    {"ai_check_consistency", true, ai_check_consistency},
    {"ai_revise_chapter", true, ai_revise_chapter},
    {"cancel_ai_request", false, cancel_ai_request},
};

}  // namespace

std::span<const CommandSpec> ai_writing_commands() { return kCommands; }

}  // namespace scrivane::commands
