// JSON replies: models wrap JSON in fences, surround it with prose or break
// its syntax. A reply is cleaned and parsed; when it does not parse, exactly
// one repair request in the same conversation asks for the JSON alone.
// Also the small prompt helpers that the AI operations share.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/ai/mod.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "tessel/client.h"

namespace scrivane::ai {

class CircuitBreaker;

// Sees every attempt of both requests: repair is false for the first request
// and true for the repair request; the rest as chat_with_retry reports it.
using JsonUsageObserver = std::function<void(bool repair, std::span<const ChatMessage> messages,
                                             const Result<std::string>& outcome, std::uint32_t attempt)>;

struct JsonReplyOptions {
  std::optional<float> temperature;  // of the first request; the repair uses 0.2
  std::string label;                 // names the operation in the log line and the final error
  JsonUsageObserver observer;        // may be empty
  CancelToken cancel;                // may be null
  bool object_expected = true;       // false: an array
  tessel::Clock* clock = nullptr;    // the back-off clock; null: the system clock
};

// Reads one cleaned reply; the error is the reader's text.
template <class T>
using JsonReplyReader = std::function<std::expected<T, std::string>(const std::string& cleaned)>;

// Parses a cleaned reply in place; nothing on success, else the parse error.
using JsonReplyAttempt = std::function<std::optional<std::string>(const std::string& cleaned)>;

// The first request, and the repair request when its reply does not parse.
// true: a reply parsed; false: cancelled.
Result<bool> generate_json_reply_with(const ChatProviderConfig& provider, CircuitBreaker& breaker,
                                      std::span<const ChatMessage> messages, const JsonReplyOptions& options,
                                      const JsonReplyAttempt& parse);

// The parsed value; nothing when cancelled; or the error of either request,
// or "{label}解析失败（已修复重试）: …" when the repaired reply still fails.
template <class T>
Result<std::optional<T>> generate_json_reply(const ChatProviderConfig& provider, CircuitBreaker& breaker,
                                             std::span<const ChatMessage> messages,
                                             const JsonReplyOptions& options, const JsonReplyReader<T>& read) {
  std::optional<T> value;
  const bool parsed = TRY(generate_json_reply_with(
      provider, breaker, messages, options, [&](const std::string& cleaned) -> std::optional<std::string> {
        auto r = read(cleaned);
        if (!r) return std::move(r).error();
        value = std::move(*r);
        return std::nullopt;
      }));
  if (!parsed) return std::optional<T>{};
  return value;
}

// The common case: no cancel flag and no usage observer, so a reply always
// comes back as the value or an error.
template <class T>
Result<T> generate_json(const ChatProviderConfig& provider, CircuitBreaker& breaker,
                        std::span<const ChatMessage> messages,
                        std::string_view label, bool object_expected, float temperature,
                        const JsonReplyReader<T>& read) {
  JsonReplyOptions options;
  options.temperature = temperature;
  options.label = std::string(label);
  options.object_expected = object_expected;
  auto value = TRY(generate_json_reply<T>(provider, breaker, messages, options, read));
  // Without a cancel flag this cannot happen; it is only a safeguard.
  if (!value) return fail(AppError::cancelled());
  return std::move(*value);
}

// Any JSON value (object or array as options.object_expected says).
Result<std::optional<nlohmann::json>> generate_json_value(const ChatProviderConfig& provider, CircuitBreaker& breaker,
                                                          std::span<const ChatMessage> messages,
                                                          const JsonReplyOptions& options);

// Trimmed, a leading ```json (or bare ```) fence and a trailing ``` removed,
// then cut to the span from the first "{" to the last "}" ("[" and "]" for
// an array) when both exist in that order.
std::string strip_code_fence(std::string_view text, bool object_expected);

// The user message of the repair request.
std::string json_repair_instruction(bool object_expected);

ChatMessage assistant_message(std::string content);

// "\n\n本次只需产出以下类别：角色、…；其余类别一律返回空数组 []。" for the kinds
// character, worldbuilding and timeline among `kinds` (others skipped);
// empty when none is given.
std::string extraction_kinds_instruction(const std::optional<std::vector<std::string>>& kinds);

// A field as text: missing or null "", booleans and numbers as their JSON
// text, strings as they are; arrays and objects give nothing.
std::optional<std::string> json_field_as_text(const nlohmann::json& object, std::string_view key);

// The trimmed story context and a blank line before `rest`; `rest` alone
// when the context is blank.
std::string after_story_context(std::string_view context, std::string_view rest);

// At most 60 characters, "…" marking a cut.
std::string clip_60_chars(std::string_view text);

// Appends the work's writing style and style sample (cut to 1500 characters)
// to a system message when `apply` is set; other roles stay unchanged.
void append_to_system_message(ChatMessage& message, bool apply, std::string_view style, std::string_view sample);

}  // namespace scrivane::ai
