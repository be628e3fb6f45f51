/*
 * Stores settings as rows of app_config, where a delete only stamps deleted_at and a later write
 * clears the stamp. The functions that take a SharedDb hold its lock until they return, so each
 * call is one step to other users of the connection. The read overload on a Connection does the
 * actual lookup, and the locking one passes through it.
 */
#include "database/app_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/rows.h"
#include "shared/record_json.h"

namespace scrivane::db {

nlohmann::ordered_json AppConfig::to_json() const { return record_json::write(*this); }

AppError config_not_found(std::string_view key) {
  return AppError::not_found(fmt::format("配置项 '{}' 不存在", key));
}

Result<void> set_app_config(SharedDb& db, std::string_view key, std::string_view value) {
  auto conn = TRY(db.lock());
  // Without the reset of deleted_at, a key set again after a delete would stay hidden from reads.
  TRY(conn->execute(
      "INSERT INTO app_config (key, value, updated_at) VALUES (?1, ?2, datetime('now', 'localtime'))\n"
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at,\n"
      "deleted_at = NULL",
      key, value));
  return {};
}

Result<std::optional<std::string>> read_app_config_value(Connection& conn, std::string_view key) {
  auto stmt = TRY(conn.prepare("SELECT value FROM app_config WHERE key = ?1 AND deleted_at IS NULL"));
  // From here on a failure looks like an unset key, so get_config answers it as not found.
  if (!stmt.bind(1, key)) return std::optional<std::string>{};
  auto has_row = stmt.step();
  if (!has_row || !*has_row) return std::optional<std::string>{};
  auto value = stmt.read_text(0);
  if (!value) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(*value));
}

Result<std::optional<std::string>> read_app_config_value(SharedDb& db, std::string_view key) {
  auto conn = TRY(db.lock());
  return read_app_config_value(*conn, key);
}

Result<std::vector<AppConfig>> list_app_config(SharedDb& db) {
  auto conn = TRY(db.lock());
  return conn->query_list<AppConfig>(APP_CONFIG_LIST_SQL, next_app_config_row);
}

Result<void> delete_app_config(SharedDb& db, std::string_view key) {
  auto conn = TRY(db.lock());
  // The deleted_at test makes a second delete change 0 rows, which keeps the first deletion time
  // and leads to the not-found error below.
  auto changed = TRY(conn->execute(
      "UPDATE app_config SET deleted_at = datetime('now', 'localtime') WHERE key = ?1 AND "
      "deleted_at IS NULL",
      key));
  if (changed == 0) return fail(config_not_found(key));
  return {};
}

}  // namespace scrivane::db
