// The compliance check and its lexicons: the check of a scope, what the check
// rests on, a work's ignores, and the user's own lexicon; the fact check, the
// AI rewrite of a hit's sentence and the AI fact review.
#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/compliance/custom_lexicon.h"
#include "services/compliance/ignores.h"
#include "services/compliance/mod.h"
#include "services/fact_check/mod.h"
#include "services/fact_check/review.h"
#include "services/fact_check/rewrite.h"
#include "services/writing/requests.h"
#include "shared/record_json.h"

namespace scrivane::commands {
namespace {

// A tagged union is read by its own reader, with the frame's argument error.
std::expected<compliance::ComplianceScope, Answer> scope_arg(Call& call) {
  auto raw = call.required<JsonValue>("scope");
  if (!raw) return std::unexpected(std::move(raw.error()));
  compliance::ComplianceScope scope;
  if (auto e = json_read::read_strict(Json::parse(raw->text), scope)) return std::unexpected(call.arg_error("scope", *e));
  return scope;
}

Reply check_compliance(Call& call) {
  auto scope = CMD_TRY(scope_arg(call));
  auto include_ignored = CMD_TRY(call.optional<bool>("includeIgnored")).value_or(false);
  // A serial's long chapters are scanned on the blocking pool beside the caller.
  const SpawnWork pool = [&app = call.app()](std::function<void()> work) { app.runtime().spawn_blocking(std::move(work)); };
  return CMD_TRY(compliance::run_compliance_check(call.db(), scope, include_ignored, pool)).to_json();
}

Reply check_facts(Call& call) {
  auto scope = CMD_TRY(scope_arg(call));
  return fact_check::serialize_fact_check_report(CMD_TRY(fact_check::run_fact_check(call.db(), scope)));
}

// Cancellable through the request id the page gives the call; the
// registration is released when the body returns, however the call ended.
template <class Request, auto Run>
Reply stoppable_ai_call(Call& call) {
  auto request = CMD_TRY(call.required<Request>("request"));
  const auto guard = CMD_TRY(request_guard(call));
  return CMD_TRY(Run(call.services(), request, guard.cancel())).to_json();
}

Reply list_compliance_ignores(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  Answer out = Answer::array();
  for (const auto& row : CMD_TRY(compliance::list_compliance_ignores(call.db(), project_id)))
    out.push_back(record_json::write(row));
  return out;
}

Reply get_custom_lexicon(Call& call) {
  auto stored = CMD_TRY(compliance::get_custom_lexicon(call.db()));
  return stored ? compliance::custom_lexicon_json(*stored) : Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"check_compliance", false, check_compliance},
    {"get_compliance_info", false, no_args<compliance::get_compliance_info>},
    {"list_compliance_ignores", false, list_compliance_ignores},
    {"add_compliance_ignore", false, create_from<compliance::ComplianceIgnoreInput, compliance::add_compliance_ignore>},
    {"remove_compliance_ignore", false, by_id<compliance::remove_compliance_ignore>},
    {"import_custom_lexicon", false,
     with_args<compliance::import_custom_lexicon, Req<compliance::LexiconImportRequest, "request">>},
    {"get_custom_lexicon_summary", false, no_args<compliance::get_custom_lexicon_summary>},
    {"get_custom_lexicon", false, get_custom_lexicon},
    {"clear_custom_lexicon", false, no_args<compliance::clear_custom_lexicon>},
    {"check_facts", false, check_facts},
    {"ai_suggest_compliance_rewrite", true,
     stoppable_ai_call<compliance::RewriteSuggestRequest, fact_check::suggest_compliance_rewrite>},
    {"ai_review_facts", true, stoppable_ai_call<compliance::FactReviewRequest, fact_check::review_facts>},
};

}  // namespace

std::span<const CommandSpec> compliance_commands() { return kCommands; }

}  // namespace scrivane::commands
