/*
 * Reads a streamed chat reply chunk by chunk, decodes it into items and lets a callback decide
 * after each one whether to go on. The public readers share one loop and differ only in their
 * callback: the outline reader forwards text to the page, the storyboard reader counts finished
 * keys, and chat_stream opens the reply itself and takes the caller's callback. The loop collects
 * no text of its own, so a callback that appends nothing yields an empty result. Errors leave
 * through read_chat_stream, which strips the provider's secret from them.
 */
#include "services/ai/stream.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/log.h"
#include "shared/text.h"
#include "tessel/protocol.h"
#include "tessel/secret.h"

namespace scrivane::ai {
namespace {

constexpr std::size_t kBodyExcerptChars = 200;
// The quotes are part of the search, so a longer key such as "image_prompt_2" is not counted.
constexpr std::string_view kImagePromptKey = "\"image_prompt\"";

// Matches do not overlap, as the search resumes behind each hit. The needle must not be empty: the
// search would then never move forward.
std::uint64_t count_occurrences(std::string_view haystack, std::string_view needle) {
  std::uint64_t n = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// Null for an item of another type and for a delta without text, so callers emit no empty events.
// The pointer refers into the item and lives no longer than it.
const tessel::TextDelta* text_piece(const tessel::ChatStreamItem& item) {
  const auto* delta = std::get_if<tessel::TextDelta>(&item);
  return delta && !delta->text.empty() ? delta : nullptr;
}

// Maps the way a stream ended to the error the user sees. Callers handle Complete themselves;
// should it arrive here, it gets the same notice as a cut stream.
AppError outcome_error(const tessel::ChatStreamSummary& summary, std::string_view url, std::size_t chars,
                       std::string_view secret) {
  using Kind = tessel::StreamOutcomeKind;
  const auto& outcome = summary.outcome;
  switch (outcome.kind) {
    case Kind::Complete: break;
    case Kind::Truncated:
      log::warn(kProviderLogTarget, "模型流在结束标记前断开（已收 {} 字，跳过 {} 个解析失败的帧）", chars,
                summary.malformed);
      return stream_interrupted_notice();
    case Kind::Cancelled:
      return new_provider_error(ProviderErrorKind::Decode, std::nullopt, "模型流式响应异常结束: Cancelled");
    case Kind::Failed:
      return new_provider_error(ProviderErrorKind::ServerError, std::nullopt,
                                fmt::format("模型流式响应中途报错: {}", tessel::mask_secret(outcome.text, secret)));
    case Kind::NotEventStream: {
      const char* label = tessel::looks_like_html(outcome.text) ? "返回的是网页，接口地址的路径可能不对"
                                                                 : "返回的不是事件流（网关可能忽略了流式参数）";
      // The secret is masked before the excerpt is cut to 200 characters. In the other order the
      // cut could split the secret, and the remaining half would no longer match.
      return new_provider_error(ProviderErrorKind::Decode, std::nullopt,
                                fmt::format("模型{}（请求地址 {}），响应开头：{}", label, url,
                                            truncate_chars(tessel::mask_secret(outcome.text, secret),
                                                           kBodyExcerptChars)));
    }
  }
  return stream_interrupted_notice();
}

Result<std::string> read_to_end(ChatStreamReply& reply, const StreamItemCallback& on_item) {
  auto decoder = tessel::new_sse_decoder(reply.openai_compatible);
  std::string collected;
  bool stop = false;
  while (!stop) {
    auto chunk = reply.response.next_chunk();
    if (!chunk) return fail(provider_error_from_transport(chunk.error(), "流读取失败"));
    // A chunk without a value is the regular end of the body, unlike the transport error above.
    if (!*chunk) break;
    for (const auto& item : tessel::feed_sse_bytes(decoder, **chunk)) {
      const auto control = on_item(item, collected);
      if (control == StreamControl::StopWithText) return collected;
      if (control == StreamControl::StopAndFinish) {
        // The break leaves only the loop over items; the flag ends the reading loop as well.
        stop = true;  // the rest of the reply is dropped with it
        break;
      }
    }
  }
  // Finishing the decoder can release items it still held back, so these go through the callback
  // too. Only StopWithText matters now, since there is nothing left to stop reading.
  auto summary = tessel::finish_chat_stream(std::move(decoder));
  for (const auto& item : summary.items) {
    if (on_item(item, collected) == StreamControl::StopWithText) return collected;
  }
  // Text collected before a failed ending is not returned; only its length reaches the error
  // handling, for the log.
  if (summary.outcome.kind == tessel::StreamOutcomeKind::Complete) return collected;
  return fail(outcome_error(summary, reply.url, text::char_count(collected), reply.secret));
}

}  // namespace

nlohmann::ordered_json StreamEvent::to_json() const {
  nlohmann::ordered_json out{{"kind", kind}, {"text", text}};
  // The key is left out, not set to null, when the run has no request id.
  if (request_id) out["requestId"] = *request_id;
  return out;
}

StreamEvent stream_delta_event(std::string text, std::optional<std::string> request_id) {
  return {"delta", std::move(text), std::move(request_id)};
}
StreamEvent stream_done_event(std::string text, std::optional<std::string> request_id) {
  return {"done", std::move(text), std::move(request_id)};
}
StreamEvent stream_error_event(std::string message, std::optional<std::string> request_id) {
  return {"error", std::move(message), std::move(request_id)};
}

void emit_stream_event(EventSink& sink, std::string_view name, const StreamEvent& event) {
  emit_quietly(sink, name, event.to_json());
}

void emit_storyboard_progress(EventSink& sink, const nlohmann::ordered_json& payload) {
  emit_quietly(sink, kStoryboardProgressEvent, payload);
}

AppError stream_interrupted_notice() {
  return AppError::provider(std::nullopt, ProviderErrorKind::Network,
                            "网络错误: 模型流式响应在结束前中断，内容可能不完整");
}

// Keeps ownership of the reply while the loop borrows it, so the secret is still at hand when an
// error has to be cleaned.
Result<std::string> read_chat_stream(ChatStreamReply reply, const StreamItemCallback& on_item) {
  auto text = read_to_end(reply, on_item);
  if (!text) return fail(without_secret(std::move(text).error(), reply.secret));
  return text;
}

Result<std::string> read_outline_stream(ChatStreamReply reply, EventSink& sink,
                                        const std::optional<std::string>& request_id) {
  return read_chat_stream(std::move(reply), [&](const tessel::ChatStreamItem& item, std::string& collected) {
    if (const auto* delta = text_piece(item)) {
      collected += delta->text;
      emit_stream_event(sink, kOutlineStreamEvent, stream_delta_event(delta->text, request_id));
      return StreamControl::Continue;
    }
    // An error item carries no text to show. Reading stops and the decoder's outcome decides which
    // error the caller gets.
    if (std::holds_alternative<tessel::Error>(item)) return StreamControl::StopAndFinish;
    return StreamControl::Continue;
  });
}

// The buffer and last_shots belong to the caller and are not reset here: text already in the
// buffer counts towards the shots, while the returned text holds only what this reply brought.
Result<std::string> read_storyboard_stream(ChatStreamReply reply, std::string& buffer, EventSink* sink,
                                           std::uint64_t& last_shots, std::int64_t chapter_id) {
  return read_chat_stream(std::move(reply), [&](const tessel::ChatStreamItem& item, std::string& collected) {
    if (const auto* delta = text_piece(item)) {
      collected += delta->text;
      buffer += delta->text;
      if (sink) {
        // Over the whole buffer, so a key split across pieces is counted
        // once its second half arrives.
        const std::uint64_t shots = count_occurrences(buffer, kImagePromptKey);
        // With last_shots at 0, the pieces "image_ and prompt": give counts of 0 and 1, so one
        // event is sent, after the second. Further text without a new key leaves the count at 1
        // and sends nothing.
        if (shots != last_shots) {
          last_shots = shots;
          emit_storyboard_progress(*sink, nlohmann::ordered_json{
                                              {"chapterId", chapter_id}, {"shots", shots}, {"done", false}});
        }
      }
      return StreamControl::Continue;
    }
    if (std::holds_alternative<tessel::Error>(item)) return StreamControl::StopAndFinish;
    return StreamControl::Continue;
  });
}

Result<std::string> chat_stream(std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                const ChatProviderConfig& provider, std::span<const ChatMessage> messages,
                                const StreamItemCallback& on_item) {
  // When opening fails, the error is returned at once and the callback is never called.
  auto reply = TRY(open_chat_stream(temperature, max_tokens, provider, messages));
  return read_chat_stream(std::move(reply), on_item);
}

}  // namespace scrivane::ai
