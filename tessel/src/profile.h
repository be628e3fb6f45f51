// Interchange profiles: the small JSON documents in which chat provider
// settings travel between programs. An envelope {kind, v, data} carries one
// profile (kind "tessel") or a bundle of them (kind "tessel.bundle"). The
// readers accept the field aliases other programs write and fail with a
// reader message on a wrongly typed or doubly given field.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tessel/protocol.h"

namespace tessel {

inline constexpr std::uint32_t kInterchangeVersion = 1;

// The envelope; `data` points into the document it was read from.
struct Envelope {
  std::string kind;  // empty when missing
  std::uint32_t v = 1;
  const nlohmann::json* data = nullptr;  // absent: nullptr
};

struct Hints {
  std::optional<std::string> tool_id;
};

struct ProviderProfile {
  std::string name;
  std::string provider;  // vendor or protocol name, such as "anthropic" or "openai"
  std::string base_url;
  std::string api_key;
  std::string model;
  std::optional<Hints> hints;
  std::string tool_id;
  std::string auth_type;  // "oauth" marks a login bound to one device
};

// The profile list of a bundle; the elements point into the document.
struct BundleData {
  std::vector<const nlohmann::json*> api_profiles;
};

struct ImportedProfile {
  std::string name;
  std::string provider;
  std::string base_url;
  std::string api_key;
  std::string model;
  ChatProtocol protocol = ChatProtocol::OpenAiCompatible;
  bool model_missing = false;

  bool operator==(const ImportedProfile&) const = default;
};

// Each fails with the reader's message when the value is not an object (a
// hints value may also be null or an array) or a field has the wrong type or
// is given under two of its names.
std::expected<Envelope, std::string> read_envelope(const nlohmann::json& value);
std::expected<ProviderProfile, std::string> read_provider_profile(const nlohmann::json& value);
std::expected<std::optional<Hints>, std::string> read_hints(const nlohmann::json& value);
std::expected<BundleData, std::string> read_bundle_data(const nlohmann::json& value);

// Normalises a profile and decides its chat protocol.
ImportedProfile infer_profile_protocol(ProviderProfile profile);

}  // namespace tessel
