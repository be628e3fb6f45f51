// The built-in catalogue of provider presets (known vendor endpoints with
// their models, hints and extra settings), read from the data file
// catalog.json compiled into the library. Built once on first use, never
// changed afterwards; safe to read from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tessel/protocol.h"

namespace tessel {

struct ModelOption {
  std::string value;  // the model id
  std::string label;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_output;
};

struct ExtraField {
  std::string key;  // the key in the provider's extra JSON
  std::string label_key;
  std::string label;
  std::optional<std::string> placeholder;
  bool required = false;
};

struct ProviderPreset {
  std::string id;
  std::string vendor_id;
  std::string kind;  // "chat", "image", "video" or "tts"
  std::string group_key;
  std::string group_label;
  std::string label_key;  // empty for the added presets
  std::string label;
  std::optional<std::string> hint_key;  // absent for the added presets
  std::string hint;
  std::optional<std::string> base_url;
  std::string model;  // empty where the user types it
  std::vector<ModelOption> models;
  ChatProtocol protocol = ChatProtocol::OpenAiCompatible;
  std::vector<std::string> match_hosts;
  std::vector<ExtraField> extra_fields;
  std::vector<std::pair<std::string, std::string>> default_extra;
  std::optional<std::string> apply_url;
  bool is_local = false;
  std::optional<std::string> verified_at;  // YYYY-MM-DD
  std::optional<std::string> thinking_off;  // JSON text of the body fields

  // The option of that model id, if the preset lists it.
  const ModelOption* find_model(std::string_view model_id) const;
};

// The 42 presets in catalogue order: chat, image, video, tts.
const std::vector<ProviderPreset>& provider_presets();

// The catalogue preset with that id (the added presets are not searched).
const ProviderPreset* find_provider_preset(std::string_view id);

// The four presets of the aggregator relay that the preset list adds.
const std::vector<ProviderPreset>& added_provider_presets();

// The catalogue with the added presets merged in (each after the last preset
// of its kind and group) and the official Anthropic base URL filled in.
std::vector<ProviderPreset> merged_provider_presets();

// The preset list for the front end: a JSON array of the merged presets with
// their keys in a fixed order. Fails only when a thinking-off text is not a
// JSON object ("thinking_off 必须是 JSON 对象，实际是…").
std::expected<nlohmann::ordered_json, std::string> list_provider_presets();

}  // namespace tessel
