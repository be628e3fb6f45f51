// The settings store: key/value text pairs in app_config. A key is live while
// deleted_at is NULL; writing a deleted key revives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::db {

struct AppConfig {
  SCRIVANE_ANSWER_RECORD(ConfigEntry);
  std::string key;
  std::string value;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("key", key); v.field("value", value); }
};

// Upsert; revives a soft-deleted key and keeps its first created_at.
Result<void> set_app_config(SharedDb& db, std::string_view key, std::string_view value);

// The live value, or nothing. Only taking the lock or preparing the statement
// can fail; a failure while reading the row counts as no value.
Result<std::optional<std::string>> read_app_config_value(SharedDb& db, std::string_view key);
// The same on a connection whose lock the caller already holds.
Result<std::optional<std::string>> read_app_config_value(Connection& conn, std::string_view key);

// Every live setting in key order (SQLite's byte order).
Result<std::vector<AppConfig>> list_app_config(SharedDb& db);

// Soft delete; NotFound "配置项 '{}' 不存在" when no live key changed.
Result<void> delete_app_config(SharedDb& db, std::string_view key);

AppError config_not_found(std::string_view key);

}  // namespace scrivane::db
