// The page's optional "requestId" of a call that waits on an outside service:
// registered while the call runs, so that cancel_ai_request ends it and drops
// its transfer; released when the guard goes, however the call ended.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands/dispatch.h"
#include "services/writing/requests.h"

namespace scrivane::commands {

struct RequestGuard {
  std::optional<writing::AiRequestGuard> registered;

  // The call's stop; none for a call without a request id.
  CancelToken cancel() const { return registered ? registered->cancel() : nullptr; }
};

inline std::expected<RequestGuard, Answer> request_guard(Call& call) {
  auto request_id = CMD_TRY(call.optional<std::string>("requestId"));
  return RequestGuard{CMD_TRY(call.state().ai_requests.begin(request_id))};
}

}  // namespace scrivane::commands
