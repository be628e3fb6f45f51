// Provider share strings: one provider's settings as one line of text that a
// user pastes into another installation. The text is "scrivane-provider-v1."
// followed by the Base64 of a compact JSON envelope whose data is the
// provider, Base64-encoded or sealed with AES-256-GCM under a key derived
// from a passphrase. The decoder also takes tessel interchange documents
// (services/ai/interchange.h), so one paste box serves both.
//
// The API key travels only sealed: a string made without a passphrase
// carries the provider without its key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/record.h"
#include "database/db.h"
#include "services/ai/provider.h"
#include "shared/aes_gcm.h"
#include "shared/error.h"

namespace scrivane::ai {

inline constexpr std::string_view kSharePrefix = "scrivane-provider-v1.";
// Rounds of derive_share_key after the first digest.
inline constexpr std::uint32_t kShareKeyRounds = 200000;

// The provider a share string or an interchange document carries.
struct ShareProvider {
  SCRIVANE_RECORD(ShareProvider);
  SCRIVANE_ANSWER_RECORD(ShareProvider);
  std::string name, endpoint, model, kind;
  std::string extra;                   // the extra JSON object as text
  std::optional<std::string> api_key;  // absent: no key travels

  template <class V> void visit(V& v) {
    v.req("name", name); v.req("endpoint", endpoint); v.req("model", model); v.req("kind", kind);
    v.def("extra", extra); v.opt("api_key", api_key);
  }
  // Keys in field order; api_key only when present.
  nlohmann::ordered_json to_json() const;
  bool operator==(const ShareProvider&) const = default;
};

// The key of a sealed share: D = SHA-256(salt ‖ passphrase), then 200000
// times D = SHA-256(D ‖ salt ‖ passphrase). Other installations derive the
// same key, so neither the order nor the count may change.
std::string derive_share_key(std::string_view passphrase, std::string_view salt);

// What export_provider_config answers: the share string and whether the
// provider's key travels in it, with a notice for the page when a stored key
// was left out because no passphrase was given.
struct ShareExport {
  SCRIVANE_ANSWER_RECORD(ProviderShareExport);
  std::string share;
  bool key_included = false;
  std::optional<std::string> notice;
  // {"share", "keyIncluded", "notice"}.
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("share", share); v.field("keyIncluded", key_included); v.field("notice", notice);
  }
};

// A passphrase that is present and not empty (not trimmed; a space is one)
// seals the payload with a fresh salt and nonce and includes the key; without
// one the payload is only Base64-encoded and carries no key.
Result<ShareExport> export_provider_config(db::SharedDb& db, const Cipher& cipher, std::int64_t id,
                                           const std::optional<std::string>& passphrase);

// The provider of a share string or of an interchange document (its first
// provider). Every failure is InvalidInput with the text the page shows.
Result<ShareProvider> decode_provider_share(std::string_view text,
                                            const std::optional<std::string>& passphrase = std::nullopt);

struct SharePreview {
  SCRIVANE_ANSWER_RECORD(SharePreview);
  std::string name, endpoint, model, kind;
  bool has_key = false;
  std::string format;    // "scrivane" or "tessel"
  std::string protocol;  // "anthropic" or "openai"
  bool bundle = false;
  std::vector<std::string> bundle_names;
  std::uint32_t skipped = 0;
  // Keys: name, endpoint, model, kind, hasKey, format, protocol, bundle,
  // bundleNames, skipped.
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("name", name); v.field("endpoint", endpoint); v.field("model", model); v.field("kind", kind);
    v.field("hasKey", has_key); v.field("format", format); v.field("protocol", protocol); v.field("bundle", bundle);
    v.field("bundleNames", bundle_names); v.field("skipped", skipped);
  }
};

// Without passphrase: an encrypted share string is refused.
Result<SharePreview> preview_provider_share(std::string_view text);

// Imports the decoded provider as it is (a blank kind becomes "chat", a
// blank extra "{}") and answers the stored row.
Result<ApiProvider> import_provider_config(db::SharedDb& db, const Cipher& cipher, std::string_view share,
                                           const std::optional<std::string>& passphrase);

// Imports the provider with the page's edits: name and endpoint replace the
// shared ones when not blank, the model always replaces it, and for a chat
// provider the protocol argument decides the "protocol" member of extra.
Result<ApiProvider> import_provider_share(db::SharedDb& db, const Cipher& cipher, std::string_view share,
                                          std::string_view name, std::string_view endpoint, std::string_view model,
                                          std::string_view protocol);

}  // namespace scrivane::ai
