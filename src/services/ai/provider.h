// The provider store: the api_provider rows of the four kinds (chat, image,
// video, tts), selection of a kind's provider, and the resolution of a chat
// provider into what the chat transport needs. Keys are stored encrypted
// (services/ai/crypto.h). Each statement takes the database lock on its own;
// nothing here opens a transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/ai/records.h"
#include "database/db.h"
#include "services/ai/mod.h"
#include "shared/aes_gcm.h"
#include "shared/error.h"
#include "shared/record.h"
#include "tessel/protocol.h"

namespace scrivane::ai {

// The provider as it leaves the store: has_key says whether an encrypted key
// is stored; the key itself never leaves the back end.
struct ApiProvider {
  SCRIVANE_STORED_RECORD(ApiProvider, "api_provider");
  std::int64_t id = 0;
  std::string name;
  std::string endpoint;
  std::string model;
  std::string kind;  // chat, image, video or tts
  bool enabled = false;
  bool is_default = false;
  bool has_key = false;
  std::string extra;  // JSON object text, passed on unparsed
  std::string created_at;
  std::string updated_at;

  // Keys in field order.
  nlohmann::ordered_json to_json() const;

  // The key column is only tested for presence, so it is never read into
  // memory here.
  template <class V> void visit(V& v) {
    v.field("id", id); v.field("name", name); v.field("endpoint", endpoint); v.field("model", model);
    v.field("kind", kind); v.field("enabled", enabled); v.field("is_default", is_default);
    v.computed("has_key", has_key, "(api_key_enc IS NOT NULL)"); v.field("extra", extra);
    v.field("created_at", created_at); v.field("updated_at", updated_at);
  }
};

// The row of ?1.
extern const std::string API_PROVIDER_BY_ID_SQL;
// Defaults (of every kind) first, then by id.
extern const std::string API_PROVIDER_LIST_SQL;

// Integers, texts and booleans (0 or 1) as the fields say.
Result<ApiProvider> api_provider_from_row(const db::Statement& row);

// "供应商 '{id}' 不存在".
AppError provider_not_found(std::int64_t id);

// The row, or nothing when there is none.
Result<std::optional<ApiProvider>> get_api_provider(db::SharedDb& db, std::int64_t id);
// The row, or NotFound.
Result<ApiProvider> load_api_provider_by_id(db::SharedDb& db, std::int64_t id);
// Defaults (of every kind) first, then by id.
Result<std::vector<ApiProvider>> list_api_providers(db::SharedDb& db);

// The provider a job of this kind uses when the request names none: active
// rows first, among them the default, then the lowest id. A kind whose rows
// are all inactive still yields one; nothing only when the kind has no row.
Result<std::optional<std::int64_t>> find_provider_id_by_kind(db::SharedDb& db, std::string_view kind);
// find_provider_id_by_kind("chat"), or ProviderNotConfigured {chat}.
Result<std::int64_t> require_chat_provider_id(db::SharedDb& db);

// The chat provider's settings with its decrypted key. Checks the endpoint
// before the key; both missing report the endpoint.
Result<ChatProviderConfig> load_chat_provider(db::SharedDb& db, const Cipher& cipher, std::int64_t id);
// The named chat provider, else the one require_chat_provider_id selects.
Result<ChatProviderConfig> resolve_chat_provider(db::SharedDb& db, const Cipher& cipher,
                                                 std::optional<std::int64_t> provider_id);

// Inserts a provider (the key encrypted when not blank), makes it the default
// when asked and the active one when it is the first of its kind, all in one
// transaction.
Result<std::int64_t> insert_api_provider(db::SharedDb& db, const Cipher& cipher, const ApiProviderInput& input);
// The same on a connection inside the caller's transaction.
Result<std::int64_t> insert_api_provider(db::Connection& conn, const Cipher& cipher, const ApiProviderInput& input);
// Replaces name, endpoint and model; enabled, kind and extra only when given;
// makes the row the default when is_default is true. The key is not touched.
Result<void> update_api_provider(db::SharedDb& db, std::int64_t id, const ApiProviderInput& input);
// A blank key removes the stored one.
Result<void> set_provider_key(db::SharedDb& db, const Cipher& cipher, std::int64_t id, std::string_view key);
Result<void> delete_api_provider(db::SharedDb& db, std::int64_t id);

// Move the default (or active) flag of the row's kind to this row, under one
// lock acquisition. An unknown id changes nothing.
Result<void> set_default_provider_row(db::SharedDb& db, std::int64_t id);
Result<void> set_enabled_provider_row(db::SharedDb& db, std::int64_t id);

// "anthropic" → Anthropic; "openai", "openai_compatible" → OpenAI-compatible
// (trimmed, ASCII case ignored); anything else nothing.
std::optional<tessel::ChatProtocol> parse_protocol_name(std::string_view text);

}  // namespace scrivane::ai
