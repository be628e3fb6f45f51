/*
 * Asks the model for conflicts between a text and its story context and turns the reply into
 * ConflictItem records. The reply goes through three stages: a parse that refuses repeated keys, a
 * check that the value is an array of objects or arrays, and the reading of the fields. A value
 * that is already parsed enters at the second stage. A failure in any stage gives an error text
 * instead of a partial list.
 */
#include "services/writing/consistency.h"

#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/json_read.h"
#include "prompts/texts.h"
#include "services/ai/json_repair.h"
#include "shared/json_depth.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::writing {
namespace {

constexpr float kCheckTemperature = 0.2f;
constexpr std::string_view kCheckLabel = "一致性检查";

// The parsed value, refusing an object that names a key twice (the plain
// parser would keep the last one silently).
std::expected<nlohmann::json, std::string> parse_without_duplicate_keys(std::string_view text) {
  // Checked on the raw text, so input nested too deeply is refused before the parser builds
  // anything from it.
  if (!json_depth_within(text)) return std::unexpected(std::string(kJsonTooDeepMessage));
  // One key set per object still open, innermost last. A key may therefore recur in sibling or
  // nested objects: [{"a":1},{"a":2}] passes, {"a":1,"a":2} does not.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == Event::key && !open_objects.empty() && !duplicate) {
      auto key = parsed.get<std::string>();
      // Only the first repeated key is kept for the message; once it is set, later keys are no
      // longer looked at.
      if (!open_objects.back().insert(key).second) duplicate = std::move(key);
    }
    // False would make the parser drop the value, so the callback only watches and the result
    // stays complete.
    return true;
  };
  try {
    auto value = nlohmann::json::parse(text.begin(), text.end(), watch);
    // Looked at only after a full parse, so a syntax error later in the text is reported in
    // preference to the repeated key.
    if (duplicate) return std::unexpected(fmt::format("duplicate field `{}`", *duplicate));
    return value;
  } catch (const nlohmann::json::exception& e) {
    // The parser quotes the bytes it last read, which may stop inside a character.
    return std::unexpected(utf8_whole_chars(e.what()));
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_record_array(std::string_view text, std::string_view record) {
  auto value = parse_without_duplicate_keys(text);
  if (!value) return std::unexpected(std::move(value).error());
  if (auto error = check_record_array(*value, record)) return std::unexpected(std::move(*error));
  return std::move(*value);
}

// Checks the outer shape only; the types of the fields are left to json_read::read. No value
// returned means the shape is right, and an empty array passes.
json_read::ReadError check_record_array(const nlohmann::json& value, std::string_view record) {
  if (!value.is_array()) return json_read::invalid_type(value, "a sequence");
  for (const auto& item : value)
    if (!item.is_object() && !item.is_array()) return json_read::invalid_type(item, fmt::format("struct {}", record));
  return std::nullopt;
}

std::expected<std::vector<ConflictItem>, std::string> conflict_items_from_value(const nlohmann::json& value) {
  // Needed for callers that come with a parsed value. On the text path parse_record_array has made
  // the same check already, and repeating it changes nothing.
  if (auto error = check_record_array(value, ConflictItem::kRecordName)) return std::unexpected(std::move(*error));
  std::vector<ConflictItem> items;
  if (auto error = json_read::read(value, items)) return std::unexpected(std::move(*error));
  return items;
}

std::expected<std::vector<ConflictItem>, std::string> deserialize_conflict_items(std::string_view text) {
  auto value = parse_record_array(text, ConflictItem::kRecordName);
  if (!value) return std::unexpected(std::move(value).error());
  return conflict_items_from_value(*value);
}

std::vector<ai::ChatMessage> build_consistency_messages(std::string_view story_context, std::string_view text) {
  return {{"system", std::string(prompts::consistency::system())},
          {"user", ai::after_story_context(story_context, "【待检正文】\n" + std::string(text::trim_whitespace(text)))}};
}

Result<std::vector<ConflictItem>> check_consistency(const ai::ChatProviderConfig& provider, ai::CircuitBreaker& breaker,
                                                    std::string_view story_context, std::string_view text,
                                                    const CancelToken& cancel) {
  const auto messages = build_consistency_messages(story_context, text);
  const ai::JsonReplyReader<std::vector<ConflictItem>> read = [](const std::string& cleaned) {
    return deserialize_conflict_items(cleaned);
  };
  // Without a token the shorter call is enough. The branch below sends the same label, temperature
  // and array expectation, so a change to one must be made in both.
  if (!cancel) return ai::generate_json(provider, breaker, messages, kCheckLabel, false, kCheckTemperature, read);
  ai::JsonReplyOptions options;
  options.temperature = kCheckTemperature;
  options.label = std::string(kCheckLabel);
  options.object_expected = false;
  options.cancel = cancel;
  auto items = TRY(ai::generate_json_reply<std::vector<ConflictItem>>(provider, breaker, messages, options, read));
  // No error and no items means the request was cancelled. An empty list is different: the check
  // ran and found no conflicts.
  if (!items) return fail(AppError::cancelled());
  return std::move(*items);
}

}  // namespace scrivane::writing
