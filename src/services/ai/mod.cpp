/*
 * Turns a list of messages into one HTTP request, sends it, and reduces the answer to reply text
 * or to an AppError whose text users can read. chat_complete and open_chat_stream share the path
 * through build_chat_http_request, which settles the token limit and the dialect, and send_chat,
 * which lets only 2xx responses pass. After that they part: the first reads and parses the body,
 * the second hands the open response on. provider.is_anthropic selects the URL, headers, body
 * shape and reply reader alike, so these must stay in step. Both entry points pass their errors
 * through without_secret last, and nothing is remembered between calls.
 */
#include "services/ai/mod.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/log.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "tessel/preset/catalog.h"
#include "tessel/protocol.h"
#include "tessel/secret.h"

namespace scrivane::ai {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Serves twice: it caps a listed limit when the caller gives none, and it fills max_tokens when no
// limit is known, because the Anthropic protocol requires that field.
constexpr std::uint32_t kAnthropicDefaultMaxTokens = 8192;
constexpr std::size_t kErrorExcerptChars = 200;
constexpr std::size_t kLoggedBodyChars = 2000;

const char* kind_word(ProviderErrorKind kind, std::optional<std::uint16_t> status) {
  // A 404 refused nothing: the address or the model does not exist there.
  if (kind == ProviderErrorKind::ClientError && status == 404) return "端点不存在";
  switch (kind) {
    case ProviderErrorKind::Network: return "网络错误";
    case ProviderErrorKind::Timeout: return "请求超时";
    case ProviderErrorKind::RateLimited: return "供应商限流";
    case ProviderErrorKind::ServerError: return "供应商服务端错误";
    case ProviderErrorKind::ClientError: return "请求被拒绝";
    case ProviderErrorKind::Decode: return "响应解析失败";
  }
  // Reached only by a value outside the enumerators above, so that every path returns a valid
  // string.
  return "网络错误";
}

// The client's explanation of a failed transfer without its own label
// ("超时：", "连接失败：" …), which the provider error's kind word says again.
std::string transport_reason(const tessel::HttpError& error) {
  std::string text = tessel::transport_failure_text(error);
  // The separator is the full-width colon, three bytes in UTF-8, so the cut advances by its size
  // and not by one. Only the first one counts: "超时：a：b" becomes "a：b", and text without one is
  // kept whole.
  const auto colon = text.find("：");
  return colon == std::string::npos ? text : text.substr(colon + std::string_view("：").size());
}

// Messages can hold text that is not valid UTF-8 (pasted from anywhere);
// the body carries it replaced rather than failing the call.
std::string dump_body(const OJson& body) {
  // The indent of -1 keeps the body on one line. With the default strict handler, dump would throw
  // on the first invalid byte.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Keeps the order of the conversation. skip_system is set for Anthropic bodies, where
// build_anthropic_body carries the system text in a field of its own.
OJson messages_json(std::span<const ChatMessage> messages, bool skip_system) {
  OJson out = OJson::array();
  for (const auto& m : messages) {
    if (skip_system && m.role == "system") continue;
    out.push_back(OJson{{"role", m.role}, {"content", m.content}});
  }
  return out;
}

// 0.7f as 0.7 on the wire, not as the widened 0.699999988.
double temperature_value(float t) {
  double d = t;
  try {
    // fmt writes the shortest decimal that reads back as the same float, and parsing that gives
    // the double nearest to it. If stod throws, d keeps the plainly widened value.
    d = std::stod(fmt::format("{}", t));
  } catch (const std::exception&) {
  }
  return d;
}

// Searched for in a lower-cased body, so ASCII phrases must be written in lower case here.
constexpr std::array<std::string_view, 18> kContextOverflowPhrases = {
    "context_length_exceeded", "maximum context length", "context length", "context window",
    "prompt is too long", "prompt too long", "too many tokens", "exceeds the maximum number of tokens",
    "exceeded model token limit", "input is too long", "input length", "input tokens exceed",
    "请求内容过长", "超长", "输入长度", "超过最大长度", "上下文长度", "超出模型",
};

// Status 413 is enough by itself, while 400 and 422 also need a known phrase in the body. Any
// other status is never an overflow, whatever its text says.
bool is_context_overflow(std::uint16_t status, std::string_view body) {
  if (status == 413) return true;
  if (status != 400 && status != 422) return false;
  const std::string lower = text::ascii_lower(body);
  // A refusal of the requested output size can use the same wording as an overflow. "max_tokens
  // exceeds the maximum number of tokens" matches a phrase but names no context, prompt or input,
  // so it is not an overflow. Both spellings are tested because "max_completion_tokens" does not
  // contain "max_tokens".
  const bool names_output_limit = text::contains(lower, "max_tokens") || text::contains(lower, "max_completion_tokens");
  const bool names_input = text::contains(lower, "context") || text::contains(lower, "prompt") || text::contains(lower, "input");
  if (names_output_limit && !names_input) return false;
  return std::any_of(kContextOverflowPhrases.begin(), kContextOverflowPhrases.end(),
                     [&](std::string_view p) { return text::contains(lower, p); });
}

AppError decode_error(std::string_view message) {
  // The kind's word already says that the reply could not be read.
  return new_provider_error(ProviderErrorKind::Decode, std::nullopt, message);
}
std::unexpected<AppError> fail_decode(std::string_view message) { return fail(decode_error(message)); }

// The three number types of the library share the default branch. The names appear only in decode
// error texts.
const char* json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "number";
  }
}

// The OpenAI-compatible reply: choices[].message.content, strictly typed.
Result<std::string> read_chat_response(const Json& reply) {
  if (!reply.is_object())
    return fail_decode(fmt::format("invalid type: {}, expected struct ChatResponse", json_type_name(reply)));
  auto choices = reply.find("choices");
  if (choices == reply.end()) return fail_decode("missing field `choices`");
  if (!choices->is_array())
    return fail_decode(fmt::format("invalid type: {}, expected a sequence", json_type_name(*choices)));
  // first_seen is separate from first because the first choice may have no content. With contents
  // null and "b" the result is empty, not "b". The loop still runs to the end, so a malformed
  // later choice fails the whole reply.
  std::optional<std::string> first;
  bool first_seen = false;
  for (const auto& choice : *choices) {
    if (!choice.is_object())
      return fail_decode(fmt::format("invalid type: {}, expected struct ChatChoice", json_type_name(choice)));
    auto message = choice.find("message");
    if (message == choice.end()) return fail_decode("missing field `message`");
    if (!message->is_object())
      return fail_decode(
          fmt::format("invalid type: {}, expected struct ChatRespMessage", json_type_name(*message)));
    std::optional<std::string> content;
    auto c = message->find("content");
    // Missing and null content both count as no text; any other type that is not a string is an
    // error.
    if (c != message->end() && !c->is_null()) {
      if (!c->is_string())
        return fail_decode(fmt::format("invalid type: {}, expected a string", json_type_name(*c)));
      content = c->get<std::string>();
    }
    if (!first_seen) {
      first = std::move(content);
      first_seen = true;
    }
  }
  // An empty choices array also ends here, as a successful empty reply. Callers that must not
  // store one use require_non_empty_reply.
  return first.value_or(std::string());
}

// The texts of the "text" blocks of an Anthropic reply, joined directly.
std::string anthropic_reply_text(const Json& reply) {
  // Unlike read_chat_response this never fails: a reply of another shape gives an empty string,
  // and unfit blocks are skipped. Text blocks "a" and "b" with a different block between them give
  // "ab".
  std::string out;
  if (!reply.is_object()) return out;
  auto content = reply.find("content");
  if (content == reply.end() || !content->is_array()) return out;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    auto text = block.find("text");
    if (type != block.end() && type->is_string() && *type == "text" && text != block.end() && text->is_string())
      out += text->get_ref<const std::string&>();
  }
  return out;
}

// On success the body is left unread, which lets open_chat_stream pass the response to a reader
// that consumes it piece by piece.
Result<tessel::HttpResponse> send_chat(const ChatProviderConfig& provider, const tessel::HttpRequest& request) {
  auto sent = provider.client.send(request);
  if (!sent) return fail(provider_error_from_transport(sent.error(), "请求失败"));
  tessel::HttpResponse response = std::move(*sent);
  if (response.is_success()) return response;
  // The body of a refusal may itself fail to arrive. It then counts as empty, and the status alone
  // determines the error.
  auto body = response.text();
  // Masked before the excerpt is cut, so that no piece of an echoed key stays.
  std::string text = body ? tessel::mask_secret(*body, provider.api_key) : std::string();
  const auto status = static_cast<std::uint16_t>(response.status());
  // The reply as it came is for whoever reads the log; the writer reads what
  // to do, with the service's own words when it said something readable.
  log::warn(kProviderLogTarget, "供应商回复 HTTP {}: {}", status, truncate_chars(text, kLoggedBodyChars));
  // The decoded message is masked again: the body may spell the key in escapes.
  if (provider.is_anthropic)
    return fail(provider_error_from_status(status, tessel::mask_secret(extract_error_message(text), provider.api_key)));
  // The whole body goes in here, since service_words must parse it as JSON to find the message. In
  // the Anthropic branch the message is already extracted, so service_words usually sees plain
  // text there.
  return fail(provider_error_from_status(status, text));
}

}  // namespace

// Reads through views into the caller's model and messages, so both must still be alive. System
// messages keep their place in the list, unlike in the Anthropic body.
OJson ChatRequest::to_json() const {
  OJson out;
  out["model"] = model;
  out["messages"] = messages_json(messages, false);
  out["stream"] = stream;
  if (temperature) out["temperature"] = temperature_value(*temperature);
  if (max_tokens) out["max_tokens"] = *max_tokens;
  return out;
}

bool is_anthropic_provider(std::string_view extra, std::string_view endpoint) {
  // Invalid or empty settings give a discarded value instead of an exception. That is no object,
  // so the endpoint decides, as it does for an unrecognised protocol name. An explicit "openai"
  // wins even over an endpoint that contains "anthropic".
  auto parsed = Json::parse(extra, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    auto it = parsed.find("protocol");
    if (it != parsed.end() && it->is_string()) {
      const auto& p = it->get_ref<const std::string&>();
      if (p == "anthropic") return true;
      if (p == "openai" || p == "openai_compatible") return false;
    }
  }
  return text::contains(text::ascii_lower(endpoint), "anthropic");
}

std::optional<std::uint32_t> preset_max_output_tokens(const ChatProviderConfig& provider,
                                                      std::optional<std::uint32_t> max_tokens) {
  const std::string endpoint = text::ascii_lower(text::trim_whitespace(provider.endpoint));
  const tessel::ProviderPreset* preset = nullptr;
  if (provider.is_anthropic) {
    // The "://" ties the match to the start of the host, so a longer host name that merely ends in
    // the official one does not count. An empty endpoint counts as official.
    const bool official = endpoint.empty() || text::contains(endpoint, fmt::format("://{}", tessel::kAnthropicApiHost));
    preset = tessel::find_provider_preset(official ? "anthropic_official" : "claude_code");
  } else {
    if (!endpoint.empty()) {
      for (const auto& p : tessel::provider_presets()) {
        if (p.kind != "chat" || p.protocol != tessel::ChatProtocol::OpenAiCompatible) continue;
        // The first matching preset in catalog order wins. Empty hosts are skipped because an
        // empty string is found in every endpoint.
        if (std::any_of(p.match_hosts.begin(), p.match_hosts.end(),
                        [&](const std::string& h) { return !h.empty() && text::contains(endpoint, h); })) {
          preset = &p;
          break;
        }
      }
    }
    if (!preset) preset = tessel::find_provider_preset("openai_compatible_custom");
  }
  // Stays empty when there is no preset or the preset does not list the model; the caller's limit
  // is then used uncapped.
  std::optional<std::uint32_t> known;
  if (preset) {
    if (const auto* option = preset->find_model(text::trim_whitespace(provider.model))) known = option->max_output;
  }
  // With a listed limit of 16000, a caller's 32000 becomes 16000 and a caller's 1000 stays.
  // Without a caller's limit, Anthropic gets 8192 for a listed 16000 and 4096 for a listed 4096.
  // In the remaining cases nothing is returned, and the OpenAI-compatible body then omits
  // max_tokens.
  if (max_tokens) return known ? std::min(*max_tokens, *known) : *max_tokens;
  if (provider.is_anthropic && known) return std::min(*known, kAnthropicDefaultMaxTokens);
  return std::nullopt;
}

std::string openai_chat_url(std::string_view endpoint) {
  return tessel::join_endpoint_path(endpoint, "chat/completions");
}

std::string anthropic_messages_url(std::string_view endpoint) {
  return tessel::join_endpoint_path(endpoint, "messages");
}

OJson build_anthropic_body(std::string_view model, std::span<const ChatMessage> messages,
                           std::optional<std::uint32_t> limit, bool stream) {
  std::string system;
  for (const auto& m : messages) {
    if (m.role != "system") continue;
    // The separator depends on the text gathered so far, so leading empty system messages add no
    // blank lines: "", "A", "B" give "A\n\nB".
    if (!system.empty()) system += "\n\n";
    system += m.content;
  }
  OJson out;
  out["model"] = model;
  out["max_tokens"] = limit.value_or(kAnthropicDefaultMaxTokens);
  out["messages"] = messages_json(messages, true);
  out["stream"] = stream;
  if (!system.empty()) out["system"] = system;
  return out;
}

void add_anthropic_key_header(tessel::HttpRequest& request, std::string_view key) {
  request.header("x-api-key", std::string(key));
}

tessel::HttpRequest build_chat_http_request(const ChatProviderConfig& provider,
                                            std::span<const ChatMessage> messages,
                                            std::optional<float> temperature,
                                            std::optional<std::uint32_t> max_tokens, bool stream) {
  const auto limit = preset_max_output_tokens(provider, max_tokens);
  // The temperature goes no further on this branch, as build_anthropic_body takes none.
  if (provider.is_anthropic) {
    tessel::HttpRequest request;
    request.method = "POST";
    request.url = anthropic_messages_url(provider.endpoint);
    request.body = dump_body(build_anthropic_body(provider.model, messages, limit, stream));
    add_anthropic_key_header(request, provider.api_key);
    // The Anthropic API requires a version header on its requests.
    request.header("anthropic-version", "2023-06-01");
    request.header("content-type", "application/json");
    return request;
  }
  // Filled by position, so the order must follow the fields of ChatRequest. temperature and limit
  // are optionals of convertible types, and swapping them would still compile.
  ChatRequest body{provider.model, messages, stream, temperature, limit};
  auto request = tessel::HttpRequest::post_json(openai_chat_url(provider.endpoint), dump_body(body.to_json()));
  request.bearer(provider.api_key);
  return request;
}

// The tessel:: qualifier is needed: without it the function would call itself.
tessel::HttpClient build_chat_client() { return tessel::build_chat_client(); }

namespace {

// Errors leave here unmasked. Call it through chat_complete, which masks the key in them.
Result<std::string> chat_complete_inner(std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                        const ChatProviderConfig& provider, std::span<const ChatMessage> messages,
                                        const CancelToken& cancel) {
  auto request = build_chat_http_request(provider, messages, temperature, max_tokens, false);
  request.cancel = cancel;
  auto response = TRY(send_chat(provider, request));
  auto body = response.text();
  if (!body) return fail(decode_error(tessel::describe_http_failure(body.error())));
  Json reply;
  try {
    reply = Json::parse(*body);
  } catch (const Json::exception& e) {
    // The library's message can quote bytes of the reply, which need not form whole characters,
    // hence the pass through utf8_whole_chars.
    return fail(decode_error(utf8_whole_chars(e.what())));
  }
  if (provider.is_anthropic) return anthropic_reply_text(reply);
  return read_chat_response(reply);
}

}  // namespace

Result<std::string> chat_complete(std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                  const ChatProviderConfig& provider, std::span<const ChatMessage> messages,
                                  const CancelToken& cancel) {
  // The work sits in an inner function so that each of its early returns passes this one masking
  // step.
  auto reply = chat_complete_inner(temperature, max_tokens, provider, messages, cancel);
  if (!reply) return fail(without_secret(std::move(reply).error(), provider.api_key));
  return reply;
}

Result<ChatStreamReply> open_chat_stream(std::optional<float> temperature,
                                         std::optional<std::uint32_t> max_tokens,
                                         const ChatProviderConfig& provider,
                                         std::span<const ChatMessage> messages, const CancelToken& cancel) {
  auto request = build_chat_http_request(provider, messages, temperature, max_tokens, true);
  request.cancel = cancel;
  auto response = send_chat(provider, request);
  if (!response) return fail(without_secret(std::move(response).error(), provider.api_key));
  // The URL can be moved out because the request has already been sent. The key is copied from the
  // const provider, so the reply keeps its own for masking errors during reading.
  return ChatStreamReply{std::move(*response), std::move(request.url), !provider.is_anthropic, provider.api_key};
}

// The status appears in the text only when there is one: a 404 client error reads "端点不存在（HTTP
// 404）: …", a timeout without a status "请求超时: …".
AppError new_provider_error(ProviderErrorKind kind, std::optional<std::uint16_t> status, std::string_view text) {
  std::string detail = status ? fmt::format("{}（HTTP {}）: {}", kind_word(kind, status), *status, text)
                              : fmt::format("{}: {}", kind_word(kind, status), text);
  return AppError::provider(status, kind, std::move(detail));
}

namespace {

// The service's own explanation in a refusal's body, cut: nothing for a web
// page or JSON without a message.
std::string service_words(std::string_view body) {
  if (tessel::looks_like_html(body)) return {};
  auto parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    // {"error":{"message"}}, {"error":"…"}, {"message"} or {"detail"}: what
    // the usual services say; any other JSON says nothing a writer can use.
    const Json* said = nullptr;
    if (parsed.is_object()) {
      auto err = parsed.find("error");
      // The first field present decides, even if it turns out not to be a string:
      // {"error":{"message":5},"message":"x"} gives nothing. An error object without a message
      // lets the search go on, so {"error":{"code":1},"message":"x"} gives "x". The contains
      // checks also keep operator[] from inserting a null member.
      if (err != parsed.end() && err->is_object() && err->contains("message")) said = &(*err)["message"];
      else if (err != parsed.end() && err->is_string()) said = &*err;
      else if (parsed.contains("message")) said = &parsed["message"];
      else if (parsed.contains("detail")) said = &parsed["detail"];
    }
    if (!said || !said->is_string()) return {};
    return truncate_chars(text::trim_whitespace(said->get_ref<const std::string&>()), kErrorExcerptChars);
  }
  // A body that is neither a web page nor JSON is taken as the service's own plain text.
  return truncate_chars(text::trim_whitespace(body), kErrorExcerptChars);
}

// What the writer can do about a refusal, by its status; empty where only
// the service's own words can tell.
std::string_view status_advice(std::uint16_t status) {
  switch (status) {
    case 401: return "API Key 无效或已过期，请在 设置 → AI 供应商 检查该聊天供应商的 API Key";
    case 402: return "供应商账户余额不足，请充值后重试";
    case 403: return "API Key 没有调用该模型的权限（或账户受限），请在 设置 → AI 供应商 检查 API Key 和模型";
    case 404: return "端点地址或模型名不对，请在 设置 → AI 供应商 检查该聊天供应商的端点和模型";
    case 408: return "供应商处理超时，请稍后重试";
    case 429: return "请求太频繁或额度已用完，请稍后重试；一直如此请检查供应商账户的额度";
    default: break;
  }
  if (status >= 500 && status <= 599) return "供应商服务暂时出错，请稍后重试；一直如此请换一个供应商或模型";
  return {};
}

}  // namespace

AppError provider_error_from_status(std::uint16_t status, std::string_view body) {
  const std::string cut = truncate_chars(body, kErrorExcerptChars);
  ProviderErrorKind kind = ProviderErrorKind::ClientError;
  if (status == 429) kind = ProviderErrorKind::RateLimited;
  else if (status >= 500 && status <= 599) kind = ProviderErrorKind::ServerError;
  // Tested on the whole body, not on the cut, so a phrase beyond the excerpt still counts. It
  // comes before the general advice, which would hide the more exact explanation. The kind is
  // ClientError here, since only 400, 413 and 422 can match.
  if (is_context_overflow(status, body)) {
    return new_provider_error(kind, status,
                              fmt::format("{}\n原始错误：{}",
                                          "上下文超出模型窗口：作品设定 / 前文 / 章纲加起来超过了这个模型能接受的长度。"
                                          "建议换更大窗口的模型，或精简设定集后重试。",
                                          cut));
  }
  // Advice comes first and the service's words follow in brackets. A 401 saying "bad key" gives
  // the key advice plus "（服务返回：bad key）", while a 400 has no advice and shows the words alone. The
  // last two texts cover a refusal with neither.
  const std::string words = service_words(body);
  const std::string_view advice = status_advice(status);
  std::string detail;
  if (!advice.empty() && !words.empty()) detail = fmt::format("{}（服务返回：{}）", advice, words);
  else if (!advice.empty()) detail = std::string(advice);
  else if (!words.empty()) detail = words;
  else if (tessel::looks_like_html(body))
    detail = "供应商返回了一个网页而不是接口的回复，请在 设置 → AI 供应商 检查端点地址";
  else
    detail = "供应商没有说明原因，请稍后重试";
  return new_provider_error(kind, status, detail);
}

AppError provider_error_from_transport(const tessel::HttpError& error, std::string_view context) {
  // The caller stopped the transfer: no failure of the service.
  if (error.is_cancelled()) return AppError::cancelled();
  const auto kind = error.is_timeout() ? ProviderErrorKind::Timeout : ProviderErrorKind::Network;
  // The writer reads what happened and what to do; the address and the
  // library's words are for the log.
  log::warn(kAiLogTarget, "{}: {}", context, tessel::transport_failure_detail(error));
  // Under the kind's word alone: the context and the client's label would say it again.
  const bool unreadable = error.kind() == tessel::HttpErrorKind::Decode;
  // An unreadable response takes precedence over the timeout and network kinds. The context went
  // only to the log, and no status is passed.
  return new_provider_error(unreadable ? ProviderErrorKind::Decode : kind, std::nullopt, transport_reason(error));
}

// A message that is found comes back uncut, so send_chat can mask the key in it before
// provider_error_from_status shortens it. Only the fallback is cut here.
std::string extract_error_message(std::string_view body) {
  auto parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    auto err = parsed.find("error");
    if (err != parsed.end() && err->is_object()) {
      auto msg = err->find("message");
      if (msg != err->end() && msg->is_string()) return msg->get<std::string>();
    }
  }
  return truncate_chars(body, kErrorExcerptChars);
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  return tessel::clip_error_text(text, max_chars);
}

AppError without_secret(AppError error, std::string_view secret) {
  std::string text = tessel::mask_secret(error.text(), secret);
  // Text that masking left alone means the original error is returned with its kind intact,
  // cancellation included. Only a changed text requires building a new error.
  if (text == error.text()) return error;
  switch (error.kind()) {
    case AppError::Kind::Provider:
      // Status and provider kind are carried over, so code that inspects them sees the same
      // failure as before masking.
      return AppError::provider(error.status(), error.provider_error_kind(), std::move(text));
    case AppError::Kind::Custom: return AppError::custom(std::move(text));
    case AppError::Kind::InvalidInput: return AppError::invalid_input(std::move(text));
    default: return AppError::custom(std::move(text));
  }
}

Result<std::string> require_non_empty_reply(std::string reply) {
  // Trimming serves only the test: " a " is returned with its spaces, while "" and " \n" are
  // refused.
  if (text::trim_whitespace(reply).empty())
    return fail(new_provider_error(ProviderErrorKind::Decode, std::nullopt, "模型返回了空内容，未保存任何修改"));
  return reply;
}

}  // namespace scrivane::ai
