// Chat transport: the two wire protocols that chat providers speak
// (OpenAI-compatible chat completions and Anthropic messages), their request
// bodies, URLs and headers, one complete chat call, and the mapping of HTTP
// statuses and transport failures onto provider errors with the texts users
// see. Calls block the calling thread; run them inside async commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/cancel.h"
#include "shared/error.h"
#include "tessel/client.h"

namespace scrivane::ai {

inline constexpr std::string_view kAiLogTarget = "scrivane_lib::services::ai";
inline constexpr std::string_view kProviderLogTarget = "scrivane_lib::services::ai::provider";

struct ChatMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

// A chat provider resolved from its row, with the decrypted key. The key
// travels only as the credential of a request; never log this record.
struct ChatProviderConfig {
  std::string endpoint;  // as stored
  std::string model;     // as stored; trimmed only for the output-limit lookup
  std::string api_key;
  bool is_anthropic = false;
  tessel::HttpClient client;
};

// The OpenAI-compatible body. Keys in order: model, messages, stream, then
// temperature and max_tokens only when given.
struct ChatRequest {
  std::string_view model;
  std::span<const ChatMessage> messages;
  bool stream = false;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;

  nlohmann::ordered_json to_json() const;
};

// Whether a chat provider speaks the Anthropic messages protocol: an explicit
// "protocol" in its extra settings decides, else an endpoint naming anthropic.
bool is_anthropic_provider(std::string_view extra, std::string_view endpoint);

// The output limit a request carries: the caller's, capped by what the
// provider's preset lists for the model; without one, the listed limit (at
// most 8192) for Anthropic providers only.
std::optional<std::uint32_t> preset_max_output_tokens(const ChatProviderConfig& provider,
                                                      std::optional<std::uint32_t> max_tokens);

std::string openai_chat_url(std::string_view endpoint);
std::string anthropic_messages_url(std::string_view endpoint);

// model, max_tokens (8192 when no limit applies), messages (system ones left
// out), stream, and "system" (the system contents joined by a blank line)
// only when that text is not empty. No temperature.
nlohmann::ordered_json build_anthropic_body(std::string_view model, std::span<const ChatMessage> messages,
                                            std::optional<std::uint32_t> limit, bool stream);

void add_anthropic_key_header(tessel::HttpRequest& request, std::string_view key);

// The complete HTTP request of one chat call, streamed or not: URL, key
// header (bearer or x-api-key), protocol headers and body.
tessel::HttpRequest build_chat_http_request(const ChatProviderConfig& provider,
                                            std::span<const ChatMessage> messages,
                                            std::optional<float> temperature,
                                            std::optional<std::uint32_t> max_tokens, bool stream);

// The chat client (connect 15 s, 240 s per read), or one with the defaults
// when it cannot be built.
tessel::HttpClient build_chat_client();

// One chat call, not streamed: the reply text, or a Provider error. A cancel
// flag that turns true drops the transfer wherever it is (Cancelled).
Result<std::string> chat_complete(std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                  const ChatProviderConfig& provider, std::span<const ChatMessage> messages,
                                  const CancelToken& cancel = nullptr);

// A streamed reply whose head said 2xx, with what its reader needs: the URL
// it was requested from, the dialect, and the key to keep out of error texts.
struct ChatStreamReply {
  tessel::HttpResponse response;
  std::string url;
  bool openai_compatible = true;
  std::string secret;
};

// Sends the streamed form of the chat call; transport failures and statuses
// outside 2xx come back as the same Provider errors as chat_complete's. Read
// the reply with read_chat_stream (services/ai/stream.h). The cancel flag
// reaches the transfer while it is opened and while its body is read; a
// cancelled one comes back as Cancelled.
Result<ChatStreamReply> open_chat_stream(std::optional<float> temperature,
                                         std::optional<std::uint32_t> max_tokens,
                                         const ChatProviderConfig& provider,
                                         std::span<const ChatMessage> messages,
                                         const CancelToken& cancel = nullptr);

// "{word}（HTTP {status}）: {text}" or "{word}: {text}".
AppError new_provider_error(ProviderErrorKind kind, std::optional<std::uint16_t> status, std::string_view text);
// 429 rate limited, 5xx server error, else client error; context-window
// overflows get their own explanation in front of the cut body.
AppError provider_error_from_status(std::uint16_t status, std::string_view body);
// Timeout or network error: "{context}: {error}[ —— 底层原因: {causes}]";
// Cancelled for a transfer its caller stopped.
AppError provider_error_from_transport(const tessel::HttpError& error, std::string_view context);
// The causes of a transport failure are written by tessel::describe_error_chain.
// error.message of a JSON body, else the body cut to 200 characters.
std::string extract_error_message(std::string_view body);
// At most max_chars characters, "…" marking a cut.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// The error with every occurrence of the key in its text masked: services
// may echo a rejected key, and error texts reach logs and the page.
AppError without_secret(AppError error, std::string_view secret);

// For callers that store a reply over existing data: an empty (or blank)
// reply is refused rather than written. Replies shown without storing need
// no such check.
Result<std::string> require_non_empty_reply(std::string reply);

}  // namespace scrivane::ai
