// Streamed chat replies to the end: the reader feeds the reply's bytes to the
// stream decoder, hands every item to a callback (which reports progress to
// the page) and turns the way the stream ended into the text or an error.
// Also the stream event payload and its emitters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "services/ai/mod.h"
#include "shared/error.h"
#include "shared/events.h"
#include "tessel/stream.h"

namespace scrivane::ai {

inline constexpr std::string_view kOutlineStreamEvent = "ai://outline-stream";
inline constexpr std::string_view kStoryboardProgressEvent = "ai://storyboard-progress";

// {kind: "delta" | "done" | "error", text[, requestId]}: the request id of
// the run, when its caller gave one, lets each page take only its own run's
// events.
struct StreamEvent {
  std::string kind;
  std::string text;
  std::optional<std::string> request_id;
  nlohmann::ordered_json to_json() const;
};

StreamEvent stream_delta_event(std::string text, std::optional<std::string> request_id = std::nullopt);
StreamEvent stream_done_event(std::string text, std::optional<std::string> request_id = std::nullopt);
StreamEvent stream_error_event(std::string message, std::optional<std::string> request_id = std::nullopt);

// Emission never fails the caller; a sink that throws is ignored.
void emit_stream_event(EventSink& sink, std::string_view name, const StreamEvent& event);
void emit_storyboard_progress(EventSink& sink, const nlohmann::ordered_json& payload);

// What a callback answers for one item.
enum class StreamControl {
  Continue,
  StopAndFinish,  // stop reading the bytes; the decoder's outcome decides
  StopWithText,   // end at once with the text collected so far
};

// Sees every decoded item with the reader's collected text, which it may
// append to.
using StreamItemCallback = std::function<StreamControl(const tessel::ChatStreamItem& item, std::string& collected)>;

// Reads the reply to its end: the collected text on a complete stream, else
// a Provider error (a stream cut before its end marker is a network error).
Result<std::string> read_chat_stream(ChatStreamReply reply, const StreamItemCallback& on_item);

// Outline generation: text pieces go to the page as "ai://outline-stream"
// delta events (carrying the run's request id when it has one).
Result<std::string> read_outline_stream(ChatStreamReply reply, EventSink& sink,
                                        const std::optional<std::string>& request_id = std::nullopt);

// Splitting a chapter into shots: text pieces also go to `buffer`; with a
// sink, a changed count of "image_prompt" keys in the buffer is reported as
// "ai://storyboard-progress" {chapterId, shots, done: false}.
Result<std::string> read_storyboard_stream(ChatStreamReply reply, std::string& buffer, EventSink* sink,
                                           std::uint64_t& last_shots, std::int64_t chapter_id);

// The Network error of a stream that stopped before its end marker.
AppError stream_interrupted_notice();

// The same call as chat_complete, streamed, read to its end with `on_item`.
Result<std::string> chat_stream(std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                const ChatProviderConfig& provider, std::span<const ChatMessage> messages,
                                const StreamItemCallback& on_item);

}  // namespace scrivane::ai
