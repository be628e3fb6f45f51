// The JSON-reply generator as the stoppable writing calls use it: the page
// may stop any of them through its request id, and a stop that dropped the
// transfer ends the call as Cancelled.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "services/ai/json_repair.h"
#include "shared/cancel.h"
#include "shared/error.h"

namespace scrivane::writing {

inline ai::JsonReplyOptions json_options(std::string_view label, bool object_expected, float temperature,
                                         const CancelToken& cancel) {
  ai::JsonReplyOptions options;
  options.temperature = temperature;
  options.label = std::string(label);
  options.object_expected = object_expected;
  options.cancel = cancel;
  return options;
}

template <class T>
Result<T> ask_json(const ai::ChatProviderConfig& provider, ai::CircuitBreaker& breaker,
                   std::span<const ai::ChatMessage> messages, const ai::JsonReplyOptions& options,
                   const ai::JsonReplyReader<T>& read) {
  auto value = TRY(ai::generate_json_reply<T>(provider, breaker, messages, options, read));
  if (!value) return fail(AppError::cancelled());
  return std::move(*value);
}

}  // namespace scrivane::writing
