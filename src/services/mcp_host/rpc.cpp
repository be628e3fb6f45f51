#include "services/mcp_host/rpc.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "shared/digest.h"
#include "shared/json_depth.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::mcp_host {
namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::services::mcp_host";
constexpr std::size_t kAuditChars = 300;
// The audit keeps this much of a tool name; a longer one is no tool's.
constexpr std::size_t kAuditToolChars = 64;

HttpAnswer refused(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text)}; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "application/json", or another application type whose subtype is json or
// ends in "+json"; parameters after ";" do not matter.
bool is_json_content_type(std::string_view value) {
  const std::string mime = lower_ascii(trim_spaces(value.substr(0, value.find(';'))));
  const auto slash = mime.find('/');
  if (slash == std::string::npos || mime.substr(0, slash) != "application") return false;
  const std::string_view sub = std::string_view(mime).substr(slash + 1);
  return sub == "json" || sub.ends_with("+json");
}

std::optional<std::set<std::int64_t>> stored_project_ids(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::set<std::int64_t> ids;
  auto parsed = Json::parse(*text, nullptr, false);
  if (!parsed.is_array()) return ids;
  for (const auto& v : parsed) {
    if (!v.is_number_integer()) return std::set<std::int64_t>{};
    ids.insert(v.get<std::int64_t>());
  }
  return ids;
}

struct TokenRow {
  std::string id, name;
  bool read_only = false;
  std::optional<std::string> project_ids;
};

// The caller of a user token, none for an unknown or revoked one.
Result<std::optional<McpCaller>> look_up_token(const McpHost& host, std::string_view token) {
  const std::string hash = sha256_hex(token);
  std::optional<TokenRow> row;
  {
    auto db = TRY(host.db().lock());
    row = TRY(db->query_opt<TokenRow>(
        "SELECT id, name, read_only, project_ids FROM mcp_token WHERE token_hash = ?1 AND revoked = 0",
        [](db::Statement& s) -> Result<TokenRow> {
          return TokenRow{TRY(s.read_text(0)), TRY(s.read_text(1)), TRY(s.read_i64(2)) != 0, TRY(s.read_opt_text(3))};
        },
        hash));
  }
  if (!row) return std::optional<McpCaller>{};
  McpCaller caller;
  caller.kind = McpCaller::Kind::Token;
  caller.read_only = row->read_only;
  caller.project_ids = stored_project_ids(row->project_ids);
  caller.label = row->name;
  // A failed stamp costs nothing but the stamp.
  (void)host.small_writes.run([&](db::Connection& db) -> Result<void> {
    TRY(db.execute("UPDATE mcp_token SET last_used_at = datetime('now', 'localtime') WHERE id = ?1", row->id));
    return {};
  });
  return std::optional<McpCaller>(std::move(caller));
}

// The row of a call, written before the call runs: no call goes unaudited,
// and one that cannot be audited (a full disk) does not run. Until its
// outcome is known the row reads as failed, which is what a call cut short
// by a crash was to its caller. The commit reaches the write-ahead log, so
// the row outlives the process.
Result<std::int64_t> open_audit(const McpHost& host, const McpCaller& caller, const RpcReq& req) {
  const std::string args = audit_args_summary(req.args);
  std::int64_t id = 0;
  TRY(host.small_writes.run([&](db::Connection& db) -> Result<void> {
    TRY(db.execute("INSERT INTO mcp_audit (source, tool, args, ok, kind) VALUES (?1, ?2, ?3, 0, 'error')",
                   caller.label, text::echo_cut(req.tool, kAuditToolChars), args));
    id = db.last_insert_rowid();
    return {};
  }));
  return id;
}

// The outcome, before the answer leaves; where it cannot be written the row
// keeps saying failed.
void close_audit(const McpHost& host, std::int64_t id, const RpcResult<Json>& outcome) {
  std::optional<std::string> kind;
  if (!outcome) kind = outcome.error().kind;
  const int ok = outcome.has_value() ? 1 : 0;
  auto written = host.small_writes.run([&](db::Connection& db) -> Result<void> {
    TRY(db.execute("UPDATE mcp_audit SET ok = ?2, kind = ?3 WHERE id = ?1", id, ok, kind));
    return {};
  });
  if (!written) log::warn(kLogTarget, "调用审计 {} 的结果未能写入: {}", id, written.error().display());
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string error_envelope(const RpcError& e) {
  Json body = Json::object();
  body["error"] = e.error;
  body["kind"] = e.kind;
  body["ok"] = false;
  return dump(body);
}

}  // namespace

McpCaller McpCaller::local() {
  McpCaller c;
  c.label = std::string(kLocalLabel);
  return c;
}

RpcError to_mcp_error(const AppError& error) {
  return {error.kind() == AppError::Kind::NotFound ? "notfound" : "error", error.display()};
}

std::expected<RpcReq, HttpAnswer> read_rpc_request(std::string_view content_type, std::string_view body,
                                                   std::size_t longest_tool_name) {
  if (!is_json_content_type(content_type))
    return std::unexpected(refused(415, "Expected request with `Content-Type: application/json`"));
  if (!json_depth_within(body)) return std::unexpected(refused(400, std::string(kJsonTooDeepMessage)));
  Json parsed;
  try {
    parsed = Json::parse(body);
  } catch (const Json::exception& e) {
    return std::unexpected(refused(400, "Failed to parse the request body as JSON: " + text::plain_json_error(e.what())));
  }
  // The parsed value keeps only the last of a repeated key, which would
  // decide silently between, say, two ids of what to delete.
  if (auto key = first_duplicate_key(body))
    return std::unexpected(refused(422, "duplicate field `" + text::echo_cut(*key) + "`"));
  if (!parsed.is_object()) return std::unexpected(refused(422, "the body must be a JSON object"));
  // An extra member would be dropped in silence, as a misspelt `args` would
  // run the tool without its arguments: refused as the page's channel does.
  for (const auto& item : parsed.items())
    if (item.key() != "tool" && item.key() != "args" && item.key() != "source")
      return std::unexpected(refused(
          422, "unknown field `" + text::echo_cut(item.key()) + "`, expected one of `tool`, `args`, `source`"));
  auto tool = parsed.find("tool");
  if (tool == parsed.end()) return std::unexpected(refused(422, "missing field `tool`"));
  if (!tool->is_string()) return std::unexpected(refused(422, "`tool` must be a string"));
  RpcReq req;
  req.tool = tool->get<std::string>();
  if (req.tool.size() > longest_tool_name)
    return std::unexpected(refused(422, "`tool` is longer than the name of any tool"));
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    // Other values have no members: every key of the call would be missing.
    if (!args->is_object()) return std::unexpected(refused(422, "`args` must be a JSON object"));
    req.args = std::move(*args);
  }
  return req;
}

std::optional<std::string_view> bearer_token(const std::optional<std::string>& authorization) {
  if (!authorization) return std::nullopt;
  std::string_view value = *authorization;
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return std::nullopt;
  if (!value.starts_with("Bearer ")) return std::nullopt;
  value.remove_prefix(7);
  return value;
}

bool same_token(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string audit_args_summary(const Json& args) {
  std::string text = dump(args);
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kAuditChars) break;
    ++chars;
  }
  if (i == text.size()) return text;
  text.resize(i);
  return text + "…";
}

std::string mcp_auth_failure() { return R"({"error":"无效 token","kind":"auth","ok":false})"; }

std::expected<McpCaller, HttpAnswer> authenticate(const McpHost& host, std::string_view local_token,
                                                  const std::optional<std::string>& authorization) {
  auto token = bearer_token(authorization);
  if (!token) return std::unexpected(HttpAnswer{401, "application/json", mcp_auth_failure()});
  if (same_token(*token, local_token)) return McpCaller::local();
  auto found = look_up_token(host, *token);
  if (!found) return std::unexpected(HttpAnswer{200, "application/json", error_envelope(to_mcp_error(found.error()))});
  if (!*found) return std::unexpected(HttpAnswer{401, "application/json", mcp_auth_failure()});
  return std::move(**found);
}

HttpAnswer run_mcp_call(const McpTools& tools, const McpHost& host, const McpCaller& caller, const RpcReq& req) {
  auto audit = open_audit(host, caller, req);
  if (!audit) return {200, "application/json", error_envelope(to_mcp_error(audit.error()))};
  RpcResult<Json> outcome = tools.dispatch(host, req, caller);
  close_audit(host, *audit, outcome);
  if (!outcome) return {200, "application/json", error_envelope(outcome.error())};
  return {200, "application/json", R"({"data":)" + dump(*outcome) + R"(,"ok":true})"};
}

HttpAnswer handle_mcp_rpc(const McpTools& tools, const McpHost& host, std::string_view local_token,
                          const std::optional<std::string>& authorization, const RpcReq& req) {
  auto caller = authenticate(host, local_token, authorization);
  if (!caller) return std::move(caller.error());
  return run_mcp_call(tools, host, *caller, req);
}

}  // namespace scrivane::mcp_host
