/*
 * Creates, lists, revokes and deletes the endpoint's access tokens and reads back the audit rows,
 * all as SQL on the shared database, with the lock taken anew for each statement. The text of a
 * new token leaves only in the answer of create_mcp_token_record; its row gets the SHA-256 hash,
 * so a later listing cannot show it again. The work list is kept as JSON text, where NULL means no
 * restriction.
 */
#include "services/mcp_host/tokens.h"

#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "shared/aes_gcm.h"
#include "shared/digest.h"
#include "shared/record_json.h"
#include "shared/text.h"
#include "services/mcp_host/endpoint.h"

namespace scrivane::mcp_host {
namespace {

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// A stored list that is not a JSON array of integers shows as empty (and
// reaches no work at the endpoint).
std::optional<std::vector<std::int64_t>> listed_project_ids(const std::optional<std::string>& text) {
  // NULL and unreadable text must stay apart: the first gives none (every work), the second an
  // empty list (no work).
  if (!text) return std::nullopt;
  return db::parse_integer_list(*text).value_or(std::vector<std::int64_t>{});
}

}  // namespace

nlohmann::ordered_json McpTokenInfo::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json McpTokenCreated::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json McpAuditEntry::to_json() const { return record_json::write(*this); }

Result<McpTokenCreated> create_mcp_token_record(db::SharedDb& db, std::string_view name, bool read_only,
                                                const std::optional<std::vector<std::int64_t>>& project_ids) {
  const std::string trimmed(text::trim_whitespace(name));
  if (trimmed.empty()) return fail(AppError::invalid_input("token 名称不能为空"));
  // The name is the audit's source label, shown on one line.
  if (text::has_control_char(trimmed))
    return fail(AppError::invalid_input("token 名称不能含控制字符（换行、制表符、NUL 等）"));
  std::optional<std::string> stored;
  // An empty list is stored as NULL, not as "[]", which would read back as a token that reaches no
  // work. The list 3, 7 is stored as "[3,7]".
  if (project_ids && !project_ids->empty()) stored = nlohmann::json(*project_ids).dump();
  std::string token = TRY(make_token_text());
  const std::string hash = sha256_hex(token);
  // 16 random bytes make an id of 32 hex digits.
  const std::string id = to_hex(TRY(random_bytes(16)));
  {
    // The block gives the connection back before query_mcp_tokens below takes the lock itself.
    auto conn = TRY(db.lock());
    TRY(conn->execute("INSERT INTO mcp_token (id, name, token_hash, read_only, project_ids) VALUES (?1, ?2, ?3, ?4, ?5)",
                      id, trimmed, hash, read_only ? 1 : 0, stored));
  }
  McpTokenCreated created;
  created.token = std::move(token);
  for (auto& t : TRY(query_mcp_tokens(db)))
    if (t.id == id) created.info = std::move(t);
  // When the listing no longer holds the new row, the answer is built from the values just
  // written; created_at then stays empty.
  if (created.info.id.empty()) {
    created.info.id = id;
    created.info.name = trimmed;
    created.info.read_only = read_only;
    created.info.project_ids = listed_project_ids(stored);
  }
  return created;
}

Result<std::vector<McpTokenInfo>> query_mcp_tokens(db::SharedDb& db) {
  auto conn = TRY(db.lock());
  static const std::string sql =
      "SELECT " + db::column_list<McpTokenInfo>() + " FROM mcp_token ORDER BY created_at DESC";
  return conn->query_list<McpTokenInfo>(sql, db::read_row<McpTokenInfo>);
}

Result<void> revoke_mcp_token_row(db::SharedDb& db, std::string_view id) {
  auto conn = TRY(db.lock());
  // The row stays, so a revoked token is still listed. An id that matches no row changes nothing.
  TRY(conn->execute("UPDATE mcp_token SET revoked = 1 WHERE id = ?1", id));
  return {};
}

Result<void> delete_mcp_token_row(db::SharedDb& db, std::string_view id) {
  auto conn = TRY(db.lock());
  TRY(conn->execute("DELETE FROM mcp_token WHERE id = ?1", id));
  return {};
}

Result<std::vector<McpAuditEntry>> query_mcp_audit(db::SharedDb& db, std::int64_t limit) {
  auto conn = TRY(db.lock());
  static const std::string sql =
      "SELECT " + db::column_list<McpAuditEntry>() + " FROM mcp_audit ORDER BY id DESC LIMIT ?1";
  return conn->query_list<McpAuditEntry>(sql, db::read_row<McpAuditEntry>, limit);
}

nlohmann::ordered_json mcp_endpoint_info_json(const std::optional<McpEndpointInfo>& info) {
  nlohmann::ordered_json j;
  j["running"] = info.has_value();
  // The keys url and port are present even when the endpoint is not running, as null.
  j["url"] = info ? nlohmann::ordered_json(info->url) : nlohmann::ordered_json(nullptr);
  j["port"] = info ? nlohmann::ordered_json(info->port) : nlohmann::ordered_json(nullptr);
  return j;
}

}  // namespace scrivane::mcp_host
