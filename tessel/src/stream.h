// Incremental decoding of streamed chat replies (server-sent events) in the
// OpenAI-compatible and the Anthropic dialects. The decoder does no I/O and
// never fails: feed it the body bytes as they arrive, in any split, act on the
// items it completes, and finish it once when the body has ended.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

enum class StopReasonKind : std::uint8_t {
  EndTurn,
  ToolUse,
  MaxTokens,
  StopSequence,
  Refusal,
  PauseTurn,
  Other,
};

struct StopReason {
  StopReasonKind kind = StopReasonKind::EndTurn;
  std::string other;  // the service's own text, for Other

  bool operator==(const StopReason&) const = default;
};

// "end_turn" → EndTurn, ..., anything else → Other with the text.
StopReason parse_stop_reason(std::string_view text);

// One decoded item.
struct TextDelta {
  std::string text;
  std::uint32_t index = 0;  // content block; always 0 in the OpenAI-compatible dialect
  bool operator==(const TextDelta&) const = default;
};
struct ReasoningDelta {
  std::string text;
  bool operator==(const ReasoningDelta&) const = default;
};
struct ToolCallStart {
  std::string id;
  std::string name;
  std::uint32_t index = 0;
  bool operator==(const ToolCallStart&) const = default;
};
struct ToolCallDelta {
  std::string text;  // a piece of the call's JSON arguments
  std::uint32_t index = 0;
  bool operator==(const ToolCallDelta&) const = default;
};
struct Usage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const Usage&) const = default;
};
// Only from the finisher: the stream ended normally.
struct Finished {
  StopReason stop_reason;
  bool operator==(const Finished&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

// Error: the service reported an error inside the stream.
using ChatStreamItem =
    std::variant<TextDelta, ReasoningDelta, ToolCallStart, ToolCallDelta, Usage, Finished, Error>;

// How the stream ended, as the finisher sees it. Cancelled is set only by a
// consumer that stopped reading.
enum class StreamOutcomeKind : std::uint8_t { Complete, Truncated, Cancelled, Failed, NotEventStream };

struct StreamOutcome {
  StreamOutcomeKind kind = StreamOutcomeKind::Truncated;
  std::string text;  // Failed: the message; NotEventStream: the body text

  bool operator==(const StreamOutcome&) const = default;
};

// One block of the assembled reply.
struct ContentBlock {
  enum class Type : std::uint8_t { Text, ToolUse };
  Type type = Type::Text;
  std::string text;   // Text
  std::string id;     // ToolUse
  std::string name;   // ToolUse
  std::string input;  // ToolUse: compact JSON of the arguments, "{}" when none parse

  // {"type":"text","text":...} or {"type":"tool_use","id","name","input"}.
  nlohmann::ordered_json to_json() const;
  bool operator==(const ContentBlock&) const = default;
};

struct TokenUsage {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  std::uint32_t cache_creation = 0;
  std::uint32_t cache_read = 0;
  bool operator==(const TokenUsage&) const = default;
};

struct ChatStreamSummary {
  std::vector<ChatStreamItem> items;  // produced by the finisher
  StreamOutcome outcome;
  std::optional<std::string> model;
  std::string reasoning;
  std::vector<ContentBlock> content;
  std::optional<StopReason> stop_reason;  // only on Complete
  TokenUsage usage;
  std::uint32_t malformed = 0;  // event payloads that were not JSON
};

// The decoder of one streamed request; used by one thread at a time.
class ChatStreamDecoder {
 public:
  ChatStreamDecoder(ChatStreamDecoder&&) noexcept;
  ChatStreamDecoder& operator=(ChatStreamDecoder&&) noexcept;
  ~ChatStreamDecoder();

  // The decimal text of this decoder's number in the process.
  const std::string& stream_id() const;

  struct State;

 private:
  friend ChatStreamDecoder new_sse_decoder(bool openai_compatible);
  friend std::vector<ChatStreamItem> feed_sse_bytes(ChatStreamDecoder& decoder,
                                                    std::string_view bytes);
  friend ChatStreamSummary finish_chat_stream(ChatStreamDecoder&& decoder);
  explicit ChatStreamDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A fresh decoder (false: the Anthropic dialect) with the next stream id.
ChatStreamDecoder new_sse_decoder(bool openai_compatible);

// The items that these bytes completed, in order (often none).
std::vector<ChatStreamItem> feed_sse_bytes(ChatStreamDecoder& decoder, std::string_view bytes);

// Ends the stream once the body is over; the decoder is spent afterwards.
ChatStreamSummary finish_chat_stream(ChatStreamDecoder&& decoder);

}  // namespace tessel
