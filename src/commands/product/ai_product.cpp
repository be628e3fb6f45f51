// AI help for product works: selling points drafted from a pasted detail
// page, cancellable through the request id the page gives the call.
#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/compliance/draft_risk.h"
#include "services/writing/extract_points.h"
#include "services/writing/requests.h"

namespace scrivane::commands {
namespace {

Reply ai_extract_product_points(Call& call) {
  auto request = CMD_TRY(call.required<product::ExtractPointsRequest>("request"));
  const auto guard = CMD_TRY(request_guard(call));
  return CMD_TRY(writing::extract_selling_points(call.services(), request, guard.cancel(), compliance::draft_risk_check()))
      .to_json();
}

constexpr CommandSpec kCommands[] = {
    {"ai_extract_product_points", true, ai_extract_product_points},
};

}  // namespace

std::span<const CommandSpec> ai_product_commands() { return kCommands; }

}  // namespace scrivane::commands
