// AI help for product works: selling points drafted from a pasted detail
// page, cancellable through the request id the page gives the call.
#include "commands/dispatch.h"
#include "services/compliance/draft_risk.h"
#include "services/writing/extract_points.h"
#include "services/writing/requests.h"

namespace scrivane::commands {
namespace {

Reply ai_extract_product_points(Call& call) {
  auto request = CMD_TRY(call.required<product::ExtractPointsRequest>("request"));
  auto request_id = CMD_TRY(call.optional<std::string>("requestId"));
  // Released when the body returns, however the call ended.
  auto guard = CMD_TRY(call.state().ai_requests.begin(request_id));
  const CancelToken cancel = guard ? guard->cancel() : nullptr;
  return CMD_TRY(writing::extract_selling_points(call.services(), request, cancel, compliance::draft_risk_check()))
      .to_json();
}

constexpr CommandSpec kCommands[] = {
    {"ai_extract_product_points", true, ai_extract_product_points},
};

}  // namespace

std::span<const CommandSpec> ai_product_commands() { return kCommands; }

}  // namespace scrivane::commands
