// Checking a provider before and after saving it, and filling the model
// picker: a chat provider is tested with one tiny real chat request, any
// other kind by listing the endpoint's models (a Volcano speech endpoint only
// by its path). Nothing here stores anything. Calls block; run them inside
// async commands. A cancel flag that turns true drops the test's transfer
// and ends the test as Cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/ai/mod.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "tessel/protocol.h"

namespace scrivane::ai {

// The one message of a chat test: {"user", "ping"}, sent once with
// temperature 0 and max_tokens 16, without retries or the circuit breaker.
ChatMessage ping_message();
inline constexpr std::uint32_t kPingMaxTokens = 16;

// The client of the chat test: the listing client's limits (connect 10 s,
// 20 s in all), not the writing calls' 240 s of waiting per read.
tessel::HttpClient ping_client();
// The ping through the provider's client; a time-out names the client's
// whole-request limit in seconds.
Result<void> ping_chat_provider(const ChatProviderConfig& provider, const CancelToken& cancel = nullptr);

// A non-chat endpoint: openspeech endpoints must name the TTS path (no
// request is made); any other is listed with the OpenAI-compatible protocol.
Result<void> test_endpoint_by_listing(std::string_view endpoint, std::string_view key,
                                     const CancelToken& cancel = nullptr);

// Unsaved settings from the form.
Result<void> test_provider_config(std::string_view endpoint, std::string_view model, std::string_view api_key,
                                  std::string_view kind, const CancelToken& cancel = nullptr);
// A stored provider with its stored key.
Result<void> test_provider_connection(db::SharedDb& db, const Cipher& cipher, std::int64_t id,
                                      const CancelToken& cancel = nullptr);
// The provider of a share string before importing it (no passphrase, so an
// encrypted string cannot be tested); the arguments override endpoint, model
// and protocol.
Result<void> test_provider_share(std::string_view share, const std::optional<std::string>& endpoint,
                                 const std::optional<std::string>& model,
                                 const std::optional<std::string>& protocol, const CancelToken& cancel = nullptr);

struct FetchModelsOutcome {
  bool ok = false;
  std::vector<std::string> models;
  std::uint32_t latency_ms = 0;
  std::optional<tessel::VerifyError> error;
  // Keys: ok, models, latencyMs, error, message.
  nlohmann::ordered_json to_json() const;
};

// A failed listing is an outcome with ok false, not an error; only a blank
// endpoint and a stored key that cannot be decrypted are errors.
Result<FetchModelsOutcome> fetch_provider_models(db::SharedDb& db, const Cipher& cipher,
                                                 std::optional<std::int64_t> id,
                                                 const std::optional<std::string>& endpoint,
                                                 const std::optional<std::string>& api_key,
                                                 const std::optional<std::string>& kind,
                                                 const std::optional<std::string>& protocol);

}  // namespace scrivane::ai
