/*
 * Asks an endpoint for its model list with one GET and sorts the reply into a ModelListing, or
 * reports the failure as a VerifyError. listing_base settles the base URL before a client is
 * fetched or anything is sent, and model_listing_url takes the same path, so both arrive at the
 * same URL. The reply then passes the status check, the JSON parse, the collection of ids, the
 * split by is_chat_model and the reading of limits through model_limits_of, first_usable and
 * usable_number.
 */
#include "tessel/models.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "tessel/detail/text.h"
#include "tessel/preset/catalog.h"
#include "tessel/secret.h"

namespace tessel {

namespace {

using nlohmann::json;

// Services usually reached through a proxy from the user's region.
constexpr std::string_view kProxiedHosts[] = {
    kOpenAiApiHost, kAnthropicApiHost, "generativelanguage.googleapis.com",
    "openrouter.ai", "api.groq.com",   "api.x.ai",
};

// Matched anywhere inside an id that is already lower-cased, so entries must be lower case.
// "gpt-image-1" is set apart by "image". A short fragment also hits inside longer words, so check
// a new one against known chat ids.
constexpr std::string_view kNonChatFragments[] = {
    "embedding", "embed",     "bge-",     "gte-",   "e5-",       "rerank",    "whisper",
    "sensevoice", "cosyvoice", "tts",     "asr",    "stable-diffusion", "sdxl", "kolors",
    "flux",      "image",     "dall-e",   "seedream", "seedance", "t2i",     "i2v",
    "t2v",       "img2video", "cogvideo", "hailuo", "speech",    "transcribe", "captioner",
    "ocr",       "moderation", "guard",
};

constexpr std::uint32_t kU32Max = 0xFFFFFFFFu;

bool proxy_hint_for(std::string_view url) {
  const std::string lower = detail::ascii_lower(url);
  return std::any_of(std::begin(kProxiedHosts), std::end(kProxiedHosts),
                     [&](std::string_view host) { return detail::contains(lower, host); });
}

// Services write limits as integers, floats or text: 131072, 131072.0 and " +131072 " all give
// 131072. Zero, negative numbers and other types count as not stated.
std::optional<std::uint32_t> usable_number(const json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n == 0 || n > kU32Max) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }
  // The parser stores non-negative integers as unsigned, so from parsed text this branch sees
  // negative numbers.
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n <= 0 || n > static_cast<std::int64_t>(kU32Max)) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Written as a negated comparison so that NaN is refused too.
    if (!(d >= 0)) return std::nullopt;
    // The bound is tested before the cast because converting an out-of-range double is undefined.
    // Large floats saturate, so 1e10 gives 4294967295; fractions are cut, so 0.5 becomes 0 and is
    // refused below.
    std::uint32_t n = d >= static_cast<double>(kU32Max) ? kU32Max : static_cast<std::uint32_t>(d);
    if (n == 0) return std::nullopt;
    return n;
  }
  if (v.is_string()) {
    std::string_view s = detail::trim(v.get_ref<const std::string&>());
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      // Tested after each digit, so n stays far below the 64-bit limit however long the text is.
      // "4294967296" is refused at its last digit.
      if (n > kU32Max) return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// The order of `keys` is their priority, but an unusable value does not end the search: with
// context_length 0 and context_window 8192 the result is 8192.
std::optional<std::uint32_t> first_usable(const json& entry,
                                          std::initializer_list<const char*> keys) {
  auto scan = [&](const json& obj) -> std::optional<std::uint32_t> {
    for (const char* key : keys) {
      auto it = obj.find(key);
      if (it == obj.end()) continue;
      if (auto n = usable_number(*it)) return n;
    }
    return std::nullopt;
  };
  // A usable number under top_provider beats the entry's own fields, whichever key it has. Without
  // one the search falls through to the entry itself.
  if (auto top = entry.find("top_provider"); top != entry.end() && top->is_object())
    if (auto n = scan(*top)) return n;
  return scan(entry);
}

// The service's own message from an error body, or "HTTP {status}"; the
// credentials of `sent` are masked in the raw body and again in the decoded
// message, which may spell a key that the body wrote with escapes.
std::string error_message(const std::string& raw, int status, const HttpRequest& sent) {
  const std::string body = mask_request_secrets(raw, sent);
  // A body that is not JSON gives a discarded value instead of an exception. That is no object, so
  // the result is the plain "HTTP 502" form.
  json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_object()) {
    // In order of preference: error.message, error itself when it is a text, then the top-level
    // message. The pointers refer into doc, which must stay unchanged while they are used.
    std::vector<const json*> candidates;
    if (auto e = doc.find("error"); e != doc.end()) {
      if (e->is_object()) {
        if (auto m = e->find("message"); m != e->end()) candidates.push_back(&*m);
      }
      candidates.push_back(&*e);
    }
    if (auto m = doc.find("message"); m != doc.end()) candidates.push_back(&*m);
    for (const json* c : candidates) {
      if (!c->is_string()) continue;
      std::string_view t = detail::trim(c->get_ref<const std::string&>());
      // Masking comes before clipping, because a key cut in two by the clip might no longer be
      // recognised.
      if (!t.empty()) return clip_error_text(mask_request_secrets(t, sent), 300);
    }
  }
  return fmt::format("HTTP {}", status);
}

// A typed base URL wins over the preset, which may be null. For a preset without a URL of its own,
// the official one is used if both its protocol and its match_hosts point to that service.
// `*missing` is written just when the result is empty.
std::optional<std::string> resolve_base(const ListModelsRequest& request, const ProviderPreset* preset,
                                        VerifyError* missing) {
  std::string base(detail::trim(request.base_url));
  if (base.empty() && preset) {
    auto has_host = [&](std::string_view host) {
      return std::find(preset->match_hosts.begin(), preset->match_hosts.end(), host) !=
             preset->match_hosts.end();
    };
    if (preset->base_url)
      base = *preset->base_url;
    else if (preset->protocol == ChatProtocol::OpenAiCompatible && has_host(kOpenAiApiHost))
      base = official_openai_base_url();
    else if (preset->protocol == ChatProtocol::Anthropic && has_host(kAnthropicApiHost))
      base = official_anthropic_base_url();
  }
  if (base.empty()) {
    *missing = VerifyError::missing_extra_field("base_url");
    return std::nullopt;
  }
  // Follows the protocol of the request, not that of the preset, and applies to typed URLs as
  // well.
  if (!request.openai_compatible) base = anthropic_base_url(base);
  return base;
}

// Required extras are checked before the base URL, so a request lacking both reports the extra
// field. An unknown preset id is treated like no preset.
std::expected<std::string, VerifyError> listing_base(const ListModelsRequest& request) {
  const ProviderPreset* preset = request.preset_id ? find_provider_preset(*request.preset_id) : nullptr;
  if (preset) {
    for (const ExtraField& field : preset->extra_fields) {
      if (!field.required) continue;
      // A value of nothing but whitespace counts as missing.
      bool present = std::any_of(request.extras.begin(), request.extras.end(), [&](const auto& kv) {
        return kv.first == field.key && !detail::trim(kv.second).empty();
      });
      if (!present) return std::unexpected(VerifyError::missing_extra_field(field.key));
    }
  }
  VerifyError missing = VerifyError::missing_extra_field("base_url");
  auto base = resolve_base(request, preset, &missing);
  if (!base) return std::unexpected(missing);
  return *base;
}

}  // namespace

// " GPT-4o " is judged as "gpt-4o" and passes; "BAAI/bge-m3" contains "bge-" and fails.
bool is_chat_model(std::string_view model_id) {
  const std::string id = detail::ascii_lower(detail::trim(model_id));
  if (id.empty() || id.starts_with("lora/")) return false;
  return std::none_of(std::begin(kNonChatFragments), std::end(kNonChatFragments),
                      [&](std::string_view f) { return detail::contains(id, f); });
}

std::optional<ModelLimits> model_limits_of(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto id = entry.find("id");
  if (id == entry.end() || !id->is_string()) return std::nullopt;
  ModelLimits limits;
  // Trimmed like the listed ids and the requested model, so that the later comparison by id works.
  limits.id = std::string(detail::trim(id->get_ref<const std::string&>()));
  limits.context_window =
      first_usable(entry, {"context_length", "context_window", "max_context_length", "max_input_tokens"});
  limits.max_output = first_usable(entry, {"max_completion_tokens", "max_output_tokens", "max_tokens"});
  // Returning none here lets read_model_limits skip the entry and go on to the next.
  if (!limits.context_window && !limits.max_output) return std::nullopt;
  return limits;
}

std::expected<std::string, VerifyError> model_listing_url(const ListModelsRequest& request) {
  auto base = listing_base(request);
  if (!base) return std::unexpected(base.error());
  return join_base_and_path(*base, "models");
}

std::expected<ModelListing, VerifyError> list_provider_models(const ListModelsRequest& request,
                                                              Clock& clock) {
  auto base = listing_base(request);
  if (!base) return std::unexpected(base.error());
  const std::string url = join_base_and_path(*base, "models");

  const auto& client = listing_client();
  if (!client)
    return std::unexpected(VerifyError::malformed(fmt::format("构造 HTTP 客户端失败: {}", client.error())));

  HttpRequest get = HttpRequest::get(url);
  get.cancel = request.cancel;
  // The two protocols carry the key in different headers. The Anthropic version header is sent
  // even without a key.
  if (request.openai_compatible) {
    if (!request.api_key.empty()) get.bearer(request.api_key);
  } else {
    get.header("anthropic-version", "2023-06-01");
    if (!request.api_key.empty()) get.header("x-api-key", request.api_key);
  }

  // Started after the client is ready, so building it does not count towards the latency.
  const auto started = clock.now();
  auto response = client->send(get);
  if (!response) return std::unexpected(VerifyError::unreachable(proxy_hint_for(url)));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started);
  // A clock that steps back gives 0, and an overlong wait stops at the 32-bit maximum.
  const std::uint32_t latency_ms =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(elapsed.count(), 0, kU32Max));

  // A body cut off in transit is as good as no response.
  auto body = response->text();
  if (!body) return std::unexpected(VerifyError::unreachable(proxy_hint_for(url)));

  // The body is read before the status is judged because error_message quotes the service's text
  // from it.
  const int status = response->status();
  if (status < 200 || status > 299) {
    std::string message = error_message(*body, status, get);
    if (status == 401 || status == 403) return std::unexpected(VerifyError::auth_failed(std::move(message)));
    if (status == 404) return std::unexpected(VerifyError::not_found(url, versioned_base_url(*base)));
    return std::unexpected(VerifyError::malformed(std::move(message)));
  }

  json doc = json::parse(*body, nullptr, /*allow_exceptions=*/false);
  // A successful status with a body that is not JSON, such as a web page, is reported like a 404:
  // the address is taken to be wrong.
  if (doc.is_discarded()) return std::unexpected(VerifyError::not_found(url, versioned_base_url(*base)));

  // Accepts {"data": [...]} and a bare array. Any other JSON leaves this null, and the listing
  // succeeds with no models. It points into doc.
  const json* entries = nullptr;
  if (doc.is_object()) {
    if (auto data = doc.find("data"); data != doc.end() && data->is_array()) entries = &*data;
  } else if (doc.is_array()) {
    entries = &doc;
  }

  std::vector<std::string> ids;
  std::set<std::string> seen;
  ModelListing listing;
  listing.latency_ms = latency_ms;
  if (entries) {
    for (const json& entry : *entries) {
      // An entry may be the id text itself or an object with an "id"; others are skipped.
      const json* id = &entry;
      if (entry.is_object()) {
        auto it = entry.find("id");
        id = it == entry.end() ? nullptr : &*it;
      }
      if (!id || !id->is_string()) continue;
      std::string trimmed(detail::trim(id->get_ref<const std::string&>()));
      // Repeats are dropped after trimming, and ids keeps the order of the reply.
      if (trimmed.empty() || !seen.insert(trimmed).second) continue;
      ids.push_back(std::move(trimmed));
    }
    auto it = entries->begin();
    while (auto limits = read_model_limits(it, entries->end())) listing.limits.push_back(std::move(*limits));
  }

  // The ids are copied, not moved, since the fallback below may still need the full list.
  for (auto& id : ids) (is_chat_model(id) ? listing.models : listing.other_models).push_back(id);
  // With just "whisper-1" and "tts-1" listed, both move to models, so the user still has something
  // to pick from.
  if (listing.models.empty()) {
    listing.models = std::move(ids);
    listing.other_models.clear();
  }

  const std::string wanted(detail::trim(request.model));
  // An empty request or an empty list counts as found. The match is exact, including case, and
  // looks at models, not at other_models.
  listing.model_found = wanted.empty() || listing.models.empty() ||
                        std::find(listing.models.begin(), listing.models.end(), wanted) != listing.models.end();
  // Limits are not deduplicated, so the first entry with the wanted id decides.
  for (const auto& l : listing.limits) {
    if (!wanted.empty() && l.id == wanted) {
      listing.requested_limits = l;
      break;
    }
  }
  return listing;
}

}  // namespace tessel
