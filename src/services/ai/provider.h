// The AI provider as it leaves the provider store: has_key says whether an
// encrypted key is stored; the key itself never leaves the back end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "shared/error.h"

namespace scrivane::ai {

struct ApiProvider {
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

  // Keys in field order: id, name, endpoint, model, kind, enabled,
  // is_default, has_key, extra, created_at, updated_at.
  nlohmann::ordered_json to_json() const;
};

// The column list api_provider_from_row reads. The key column is only
// tested for presence, so it is never read into memory here.
#define SCRIVANE_API_PROVIDER_COLUMNS                                                             \
  "id, name, endpoint, model, enabled, is_default, (api_key_enc IS NOT NULL) AS has_key, created_at, " \
  "updated_at, kind, extra"

inline constexpr std::string_view API_PROVIDER_COLUMNS = SCRIVANE_API_PROVIDER_COLUMNS;
inline constexpr std::string_view API_PROVIDER_BY_ID_SQL =
    "SELECT " SCRIVANE_API_PROVIDER_COLUMNS " FROM api_provider WHERE id = ?1";
// Defaults (of every kind) first, then by id.
inline constexpr std::string_view API_PROVIDER_LIST_SQL =
    "SELECT " SCRIVANE_API_PROVIDER_COLUMNS " FROM api_provider ORDER BY is_default DESC, id ASC";
#undef SCRIVANE_API_PROVIDER_COLUMNS

// id, name, endpoint, model (integer, texts), enabled, is_default, has_key
// (booleans), created_at, updated_at, kind, extra (texts).
Result<ApiProvider> api_provider_from_row(const db::Statement& row);

}  // namespace scrivane::ai
