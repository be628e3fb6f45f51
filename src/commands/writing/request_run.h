// The page's optional "requestId" of a one-shot AI call: registered while the
// call runs (so that cancel_ai_request stops it and drops its transfer) and
// carried on the call's stream events.
#pragma once

#include <expected>
#include <optional>

#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/writing/requests.h"
#include "services/writing/writing.h"

namespace scrivane::commands {

struct RequestRun {
  std::optional<writing::AiRequestGuard> guard;
  writing::StreamRun run;
};

inline std::expected<RequestRun, Answer> request_run(Call& call) {
  RequestRun out{CMD_TRY(request_guard(call)).registered, {}};
  if (out.guard) out.run = {out.guard->request_id(), out.guard->cancel()};
  return out;
}

}  // namespace scrivane::commands
