/*
 * Gets JSON out of a chat model whose replies may carry fences, prose or syntax errors.
 * generate_json_reply_with sends the request, cleans the reply with strip_code_fence and hands it
 * to the caller's parser; if that refuses, it shows the model its own reply and asks once more.
 * generate_json_value supplies a parser for plain JSON values. The remaining functions prepare
 * prompt text and read loosely typed fields.
 */
#include "services/ai/json_repair.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/retry.h"
#include "shared/json_depth.h"
#include "shared/log.h"
#include "shared/reader_error.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "shared/lifetime.h"

namespace scrivane::ai {
namespace {

// Given to the first request and to the repair request separately, so the repair starts with a
// full allowance.
constexpr std::uint32_t kAttemptsPerRequest = 2;
// Replaces options.temperature for the repair, which should restate the same content in valid
// form, not write something new.
constexpr float kRepairTemperature = 0.2f;
constexpr std::size_t kReplyExcerptChars = 200;
constexpr std::size_t kStyleSampleChars = 1500;

std::string_view strip_prefix(std::string_view s SCRIVANE_LIFETIMEBOUND, std::string_view p) {
  return s.starts_with(p) ? s.substr(p.size()) : s;
}

}  // namespace

// Works in two passes: the fence goes first, then everything outside the outermost brackets of the
// expected kind. "```JSON [1,2] ```" loses the backticks in the first pass and the word JSON in
// the second, leaving "[1,2]". Without such a pair of brackets the trimmed text is returned as it
// is, and judging it is left to the parser.
std::string strip_code_fence(std::string_view text, bool object_expected) {
  std::string_view s = text::trim_whitespace(text);
  if (s.starts_with("```json")) s = s.substr(7);
  else s = strip_prefix(s, "```");
  if (s.ends_with("```")) s.remove_suffix(3);
  s = text::trim_whitespace(s);
  const char open = object_expected ? '{' : '[';
  const char close = object_expected ? '}' : ']';
  const auto first = s.find(open);
  const auto last = s.rfind(close);
  // The order test matters for text such as "] [", where last - first would wrap around.
  if (first != std::string_view::npos && last != std::string_view::npos && last >= first)
    s = s.substr(first, last - first + 1);
  return std::string(s);
}

// Takes the same flag as strip_code_fence, so the kind asked for matches the brackets that will be
// cut out.
std::string json_repair_instruction(bool object_expected) {
  const char* kind = object_expected ? "对象" : "数组";
  return fmt::format(
      "你上面的输出不是合法的 JSON{}，无法被程序解析。请严格只重新输出合法的 JSON{}，不要任何解释、前后缀文字或 "
      "Markdown 代码围栏。",
      kind, kind);
}

ChatMessage assistant_message(std::string content) { return ChatMessage{"assistant", std::move(content)}; }

// True means that parse accepted a reply, false that a request ended without any text. An error is
// either a failed request or a second reply that parse refused. parse returns the error text, or
// nothing on success, and may run twice, so a refused first run must not leave partial results
// behind.
Result<bool> generate_json_reply_with(const ChatProviderConfig& provider, CircuitBreaker& breaker,
                                      std::span<const ChatMessage> messages, const JsonReplyOptions& options,
                                      const JsonReplyAttempt& parse) {
  tessel::Clock& clock = options.clock ? *options.clock : tessel::system_clock();
  auto observer_for = [&](bool repair) -> AttemptObserver {
    if (!options.observer) return {};
    // repair is captured by value because the returned observer outlives this call of
    // observer_for; options is held by reference and belongs to the caller.
    return [&options, repair](std::span<const ChatMessage> sent, const Result<std::string>& outcome,
                              std::uint32_t attempt) { options.observer(repair, sent, outcome, attempt); };
  };

  auto first = TRY(chat_with_retry(options.temperature, std::nullopt, provider, messages, observer_for(false),
                                   options.cancel, kAttemptsPerRequest, breaker, clock));
  if (!first) return false;
  if (!parse(strip_code_fence(*first, options.object_expected))) return true;
  log::warn(kAiLogTarget, "{} JSON 解析失败，发起一次修复重试", options.label);

  // The conversation is copied and extended, so the caller's messages stay as they were: two
  // messages become four, ending with the refused reply and the instruction.
  std::vector<ChatMessage> repair(messages.begin(), messages.end());
  repair.push_back(assistant_message(*first));  // as received, before cleaning
  repair.push_back(ChatMessage{"user", json_repair_instruction(options.object_expected)});
  auto second = TRY(chat_with_retry(kRepairTemperature, std::nullopt, provider, repair, observer_for(true),
                                    options.cancel, kAttemptsPerRequest, breaker, clock));
  if (!second) return false;
  auto error = parse(strip_code_fence(*second, options.object_expected));
  if (!error) return true;
  // The writer reads the cause; the log keeps the reader's own words.
  log::warn(kAiLogTarget, "{} 修复重试后仍无法解析: {}", options.label, *error);
  // The reply quoted is the second one, cut to 200 characters; the first is not reported.
  return fail(AppError::custom(fmt::format("{}解析失败（已修复重试）: {}；模型原文: {}", options.label,
                                           reader_error_cause(*error),
                                           truncate_chars(*second, kReplyExcerptChars))));
}

Result<std::optional<nlohmann::json>> generate_json_value(const ChatProviderConfig& provider, CircuitBreaker& breaker,
                                                          std::span<const ChatMessage> messages,
                                                          const JsonReplyOptions& options) {
  JsonReplyReader<nlohmann::json> read = [](const std::string& cleaned) -> std::expected<nlohmann::json, std::string> {
    // Returned as a parse error like any syntax error, so a reply nested too deeply also gets its
    // one repair request.
    if (!json_depth_within(cleaned)) return std::unexpected(std::string(kJsonTooDeepMessage));
    try {
      return nlohmann::json::parse(cleaned);
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(utf8_whole_chars(e.what()));
    }
  };
  return generate_json_reply<nlohmann::json>(provider, breaker, messages, options, read);
}

// Unknown names are dropped, so "character", "x" and "timeline" give "角色、时间线". An empty list, or
// one with unknown names alone, gives no instruction at all, the same as no list: nothing is then
// restricted.
std::string extraction_kinds_instruction(const std::optional<std::vector<std::string>>& kinds) {
  if (!kinds) return {};
  std::string names;
  for (const auto& kind : *kinds) {
    const char* name = kind == "character"       ? "角色"
                       : kind == "worldbuilding" ? "世界观"
                       : kind == "timeline"      ? "时间线"
                                                 : nullptr;
    if (!name) continue;
    if (!names.empty()) names += "、";
    names += name;
  }
  if (names.empty()) return {};
  return fmt::format("\n\n本次只需产出以下类别：{}；其余类别一律返回空数组 []。", names);
}

// A missing or null field, or a value that is not an object, reads as empty text. An empty
// optional is kept for arrays and objects, so the caller can tell a wrong type from an absent
// value. The number 3 becomes "3".
std::optional<std::string> json_field_as_text(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::string();
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return std::string(it->get<bool>() ? "true" : "false");
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

// The context is trimmed and set off by a blank line; when it is blank, rest comes back unchanged,
// without leading line breaks.
std::string after_story_context(std::string_view context, std::string_view rest) {
  const auto ctx = text::trim_whitespace(context);
  if (ctx.empty()) return std::string(rest);
  std::string out;
  out.reserve(ctx.size() + 2 + rest.size());
  out.append(ctx).append("\n\n").append(rest);
  return out;
}

std::string clip_60_chars(std::string_view text) { return truncate_chars(text, 60); }

// Changes nothing unless apply is set, the message has the system role and at least one text is
// not blank. Both parts go after the existing content, because the style note refers to the rules
// above it. The sample is cut to kStyleSampleChars, the style is not. A second call would append
// the texts again.
void append_to_system_message(ChatMessage& message, bool apply, std::string_view style, std::string_view sample) {
  style = text::trim_whitespace(style);
  sample = text::trim_whitespace(sample);
  if (!apply || (style.empty() && sample.empty()) || message.role != "system") return;
  if (!style.empty())
    message.content += fmt::format("\n\n【本作品写作风格】{}\n（在不违反上述规则的前提下，全篇文风遵循此要求。）", style);
  if (!sample.empty())
    message.content += fmt::format(
        "\n\n【本作品文风样本】以下是本作品期望的文风范例，请模仿其句式节奏、用词习惯与叙述语气；只学文风，不要照搬其中的"
        "人物、情节或具体内容：\n---\n{}\n---",
        truncate_chars(sample, kStyleSampleChars));
}


}  // namespace scrivane::ai
