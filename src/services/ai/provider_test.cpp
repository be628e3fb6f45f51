/*
 * Runs connection tests for typed, stored and shared providers and fetches model lists. Each test
 * entry point first settles endpoint, key and, for chat, model and protocol, then branches on the
 * kind. Chat goes to ping_chat_provider with the short-limit client from ping_client, and other
 * kinds go to test_endpoint_by_listing. fetch_provider_models stands apart: it reports a failed
 * listing inside its outcome instead of as an error.
 */
#include "services/ai/provider_test.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/crypto.h"
#include "services/ai/provider.h"
#include "services/ai/share.h"
#include "shared/text.h"
#include "tessel/models.h"
#include "tessel/preset/catalog.h"

namespace scrivane::ai {
namespace {

constexpr std::string_view kVolcanoTtsFallback = "https://openspeech.bytedance.com/api/v1/tts";

bool blank(std::string_view s) { return text::trim_whitespace(s).empty(); }

std::string trimmed(std::string_view s) { return std::string(text::trim_whitespace(s)); }

// The official speech URL, as the preset catalogue names it.
std::string volcano_tts_url() {
  // The preset may be absent or carry no base URL; either case falls through to the constant. The
  // pointer is tested before base_url is read.
  if (const auto* preset = tessel::find_provider_preset("volc_tts"); preset && preset->base_url)
    return *preset->base_url;
  return std::string(kVolcanoTtsFallback);
}

Result<void> send_ping(std::string endpoint, std::string model, std::string key, bool anthropic,
                       const CancelToken& cancel) {
  ChatProviderConfig config;
  config.endpoint = std::move(endpoint);
  config.model = std::move(model);
  config.api_key = std::move(key);
  config.is_anthropic = anthropic;
  config.client = ping_client();
  return ping_chat_provider(config, cancel);
}

}  // namespace

// Cannot report a failure: if building with the listing limits fails, a default-constructed client
// is returned instead.
tessel::HttpClient ping_client() {
  auto built = tessel::HttpClient::build(tessel::listing_limits());
  return built ? *built : tessel::HttpClient();
}

Result<void> ping_chat_provider(const ChatProviderConfig& provider, const CancelToken& cancel) {
  const ChatMessage ping[] = {ping_message()};
  auto reply = chat_complete(0.0f, kPingMaxTokens, provider, ping, cancel);
  // Success is tested before the cancel flag, so a reply that arrived just ahead of a stop still
  // counts as a passed test.
  if (reply) return {};
  // A dropped transfer fails in the transport's words; the stop is what the caller sees.
  if (is_cancelled(cancel)) return fail(AppError::cancelled());
  const AppError& e = reply.error();
  // Taken from the client that made the request, so the message below states the limit that really
  // applied.
  const auto limit = provider.client.limits().total;
  // Only a provider time-out with a known total limit is reworded; every other error passes
  // through as it is. The test on limit also protects the dereference below.
  if (e.kind() != AppError::Kind::Provider || e.provider_error_kind() != ProviderErrorKind::Timeout || !limit)
    return fail(reply.error());
  // A service that takes the request and never answers: say how long the
  // test waited, which the client's own words do not.
  return fail(new_provider_error(
      ProviderErrorKind::Timeout, std::nullopt,
      fmt::format("连接测试 {:g} 秒内没有收到回复（服务收下了请求却迟迟不答），请稍后重试；一直如此请检查端点地址和模型名",
                  static_cast<double>(limit->count()) / 1000.0)));
}

ChatMessage ping_message() { return ChatMessage{"user", "ping"}; }

Result<void> test_endpoint_by_listing(std::string_view endpoint, std::string_view key, const CancelToken& cancel) {
  std::string_view base = endpoint;
  while (base.ends_with('/')) base.remove_suffix(1);
  // The lowered copy serves only the matching below; the request keeps the endpoint's own letter
  // case.
  const std::string lower = text::ascii_lower(base);
  if (lower.find("openspeech") != std::string::npos) {
    // The speech API has no model list; only its path can be checked.
    if (lower.find("/tts") != std::string::npos) return {};
    return fail(AppError::custom(fmt::format("火山语音配音端点应为 {}", volcano_tts_url())));
  }
  tessel::ListModelsRequest request;
  request.base_url = std::string(base);
  request.api_key = trimmed(key);
  request.openai_compatible = true;
  request.cancel = cancel;
  auto listing = tessel::list_provider_models(request);
  // Asked before the listing is looked at, because a dropped transfer would otherwise show up as a
  // failed connection. A listing that finished just before the stop is reported as cancelled too,
  // unlike a chat ping.
  if (is_cancelled(cancel)) return fail(AppError::cancelled());
  if (!listing) return fail(AppError::custom(fmt::format("连接测试失败：{}", listing.error().display())));
  return {};
}

// The form's fields are checked in order and the first blank one is reported. The model is
// required only for chat, since a listing request does not use it.
Result<void> test_provider_config(std::string_view endpoint, std::string_view model, std::string_view api_key,
                                  std::string_view kind, const CancelToken& cancel) {
  if (blank(endpoint)) return fail(AppError::invalid_input("请先填写 API 端点"));
  if (blank(api_key)) return fail(AppError::invalid_input("请先填写 API Key 再测试"));
  if (kind != "chat") return test_endpoint_by_listing(endpoint, api_key, cancel);
  if (blank(model)) return fail(AppError::invalid_input("请先填写模型名"));
  // Unsaved settings have no stored extra, so an empty JSON object is passed and the endpoint is
  // left to decide the protocol.
  return send_ping(std::string(endpoint), std::string(model), std::string(api_key),
                   is_anthropic_provider("{}", endpoint), cancel);
}

Result<void> test_provider_connection(db::SharedDb& db, const Cipher& cipher, std::int64_t id,
                                      const CancelToken& cancel) {
  // The row is loaded first because its kind selects the path. For chat, load_chat_provider loads
  // it again and does its own endpoint and key checks, with its own error messages.
  const auto provider = TRY(load_api_provider_by_id(db, id));
  if (provider.kind == "chat") {
    auto config = TRY(load_chat_provider(db, cipher, id));
    // Replaces the client that load_chat_provider built, before the ping, so that both the waiting
    // time and the time-out message follow the test's limits.
    config.client = ping_client();
    return ping_chat_provider(config, cancel);
  }
  if (blank(provider.endpoint)) return fail(AppError::invalid_input("该供应商未配置端点"));
  const auto key = TRY(decrypt_provider_api_key(db, cipher, id));
  if (!key) return fail(AppError::invalid_input("该供应商尚未配置 API Key"));
  return test_endpoint_by_listing(provider.endpoint, *key, cancel);
}

Result<void> test_provider_share(std::string_view share, const std::optional<std::string>& endpoint,
                                 const std::optional<std::string>& model,
                                 const std::optional<std::string>& protocol, const CancelToken& cancel) {
  const auto shared = TRY(decode_provider_share(share));
  const std::string key = trimmed(shared.api_key.value_or(""));
  if (key.empty()) return fail(AppError::invalid_input("分享串不含 API Key，无法测试"));
  // An override counts only when it is not blank: "  " trims to empty and the share's own endpoint
  // is used.
  std::string url = trimmed(endpoint.value_or(""));
  if (url.empty()) url = trimmed(shared.endpoint);
  if (url.empty()) return fail(AppError::invalid_input("请填写 API 端点再测试"));
  if (shared.kind != "chat") return test_endpoint_by_listing(url, key, cancel);
  // The model has no fallback to the share, so the caller must name one for a chat test.
  std::string model_name = trimmed(model.value_or(""));
  if (model_name.empty()) return fail(AppError::invalid_input("请填写模型名再测试"));
  const auto named = parse_protocol_name(protocol.value_or(""));
  // A recognised protocol name wins; a missing or unknown one leaves the decision to the URL. This
  // has to be settled before url is moved into the call below.
  const bool anthropic = named ? *named == tessel::ChatProtocol::Anthropic : is_anthropic_provider("{}", url);
  return send_ping(std::move(url), std::move(model_name), key, anthropic, cancel);
}

nlohmann::ordered_json FetchModelsOutcome::to_json() const {
  nlohmann::ordered_json out;
  out["ok"] = ok;
  out["models"] = models;
  out["latencyMs"] = latency_ms;
  // A default-constructed JSON value is null, so both error keys are present even on success.
  out["error"] = error ? error->to_json() : nlohmann::ordered_json();
  out["message"] = error ? nlohmann::ordered_json(error->display()) : nlohmann::ordered_json();
  return out;
}

Result<FetchModelsOutcome> fetch_provider_models(db::SharedDb& db, const Cipher& cipher,
                                                 std::optional<std::int64_t> id,
                                                 const std::optional<std::string>& endpoint,
                                                 const std::optional<std::string>& api_key,
                                                 const std::optional<std::string>& kind,
                                                 const std::optional<std::string>& protocol) {
  std::string key;
  // A key typed into the form takes precedence over the stored one, which is decrypted only when
  // the typed key is blank and an id is given. With neither, the listing is requested with an
  // empty key.
  if (api_key && !blank(*api_key)) key = *api_key;
  else if (id) key = TRY(decrypt_provider_api_key(db, cipher, *id)).value_or("");

  const std::string base = endpoint.value_or("");
  if (blank(base)) return fail(AppError::invalid_input("请先填写 API 端点"));

  tessel::ListModelsRequest request;
  request.base_url = base;
  request.api_key = std::move(key);
  // An empty optional differs from Anthropic, so a missing or unknown protocol name is treated as
  // OpenAI-compatible.
  request.openai_compatible = parse_protocol_name(protocol.value_or("")) != tessel::ChatProtocol::Anthropic;
  auto listing = tessel::list_provider_models(request);

  FetchModelsOutcome out;
  if (!listing) {
    // ok stays false, models empty and latency 0 on this path.
    out.error = std::move(listing).error();
    return out;
  }
  out.ok = true;
  // A missing kind does not equal "chat", so it gets other_models.
  out.models = kind == std::optional<std::string>("chat") ? listing->models : listing->other_models;
  out.latency_ms = listing->latency_ms;
  return out;
}

}  // namespace scrivane::ai
