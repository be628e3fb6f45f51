// Model listing: one GET of an endpoint's model list, which checks the base
// URL, the key and the protocol at once, and tells chat models from the
// embedding, speech, image, video and moderation models by their ids.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tessel/client.h"
#include "tessel/protocol.h"

namespace tessel {

struct ListModelsRequest {
  std::string base_url;  // as typed; may be empty
  std::string api_key;   // empty: no key header
  std::string model;     // the model the user typed; may be empty
  std::vector<std::pair<std::string, std::string>> extras;
  std::optional<std::string> preset_id;
  bool openai_compatible = true;  // false: Anthropic
  // When set, the listing is dropped soon after the flag turns true.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

struct ModelLimits {
  std::string id;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_output;

  bool operator==(const ModelLimits&) const = default;
};

struct ModelListing {
  std::vector<std::string> models;        // the chat models, or every id when none is one
  std::vector<std::string> other_models;  // the rest (empty when models holds every id)
  std::vector<ModelLimits> limits;
  std::optional<ModelLimits> requested_limits;
  std::uint32_t latency_ms = 0;  // from sending to the response head
  bool model_found = true;
};

// Lists the endpoint's models with the process-wide listing client. Blocks
// for at most the listing client's 20 s.
std::expected<ModelListing, VerifyError> list_provider_models(const ListModelsRequest& request,
                                                              Clock& clock = system_clock());

// The URL the listing requests, after the required-extras and base-URL
// checks; the first step of list_provider_models.
std::expected<std::string, VerifyError> model_listing_url(const ListModelsRequest& request);

bool is_chat_model(std::string_view model_id);

// The next id of [it, end) that is a chat model, advancing `it` past it.
template <class It>
std::optional<std::string> first_chat_model(It& it, It end) {
  while (it != end) {
    std::string_view id = *it;
    ++it;
    if (is_chat_model(id)) return std::string(id);
  }
  return std::nullopt;
}

// The limits of one listing entry, when it has an "id" text and states a
// context window or an output limit.
std::optional<ModelLimits> model_limits_of(const nlohmann::json& entry);

// The next entry of [it, end) (JSON values of a listing) that states limits,
// advancing `it` past it.
template <class It>
std::optional<ModelLimits> read_model_limits(It& it, It end) {
  while (it != end) {
    auto limits = model_limits_of(*it);
    ++it;
    if (limits) return limits;
  }
  return std::nullopt;
}

}  // namespace tessel
