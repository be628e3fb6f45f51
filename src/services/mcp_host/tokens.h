// The user's named access tokens of the RPC endpoint (only their hashes are
// stored) and the audit log of tool calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "shared/error.h"
#include "shared/record.h"
#include "services/mcp_host/endpoint_address.h"

namespace scrivane::mcp_host {

struct McpTokenInfo {
  SCRIVANE_ANSWER_RECORD(McpTokenInfo);
  std::string id, name;
  bool read_only = false;
  std::optional<std::vector<std::int64_t>> project_ids;
  std::string created_at;
  std::optional<std::string> last_used_at;
  bool revoked = false;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("name", name); v.field("read_only", read_only); v.field("project_ids", project_ids);
    v.field("created_at", created_at); v.field("last_used_at", last_used_at); v.field("revoked", revoked);
  }
};

struct McpTokenCreated {
  SCRIVANE_ANSWER_RECORD(McpTokenCreated);
  McpTokenInfo info;
  std::string token;  // shown this once
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("info", info); v.field("token", token); }
};

struct McpAuditEntry {
  SCRIVANE_ANSWER_RECORD(McpAuditEntry);
  std::int64_t id = 0;
  std::string source, tool, args;
  bool ok = false;
  std::optional<std::string> kind;
  std::string created_at;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("source", source); v.field("tool", tool); v.field("args", args); v.field("ok", ok);
    v.field("kind", kind); v.field("created_at", created_at);
  }
};

// The name trimmed (an empty one is refused); an absent or empty work list
// reaches every work.
Result<McpTokenCreated> create_mcp_token_record(db::SharedDb& db, std::string_view name, bool read_only,
                                                const std::optional<std::vector<std::int64_t>>& project_ids);
// Every token, revoked ones included, newest first.
Result<std::vector<McpTokenInfo>> query_mcp_tokens(db::SharedDb& db);
Result<void> revoke_mcp_token_row(db::SharedDb& db, std::string_view id);
Result<void> delete_mcp_token_row(db::SharedDb& db, std::string_view id);
// Newest first; a negative limit gives every row.
Result<std::vector<McpAuditEntry>> query_mcp_audit(db::SharedDb& db, std::int64_t limit);

// {running, url, port}: running once the endpoint has its port.
nlohmann::ordered_json mcp_endpoint_info_json(const std::optional<McpEndpointInfo>& info);

}  // namespace scrivane::mcp_host
