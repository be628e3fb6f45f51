// One tool call of an AI assistant over the local RPC endpoint: reading the
// body, deciding the caller from its bearer token, running the tool, the
// audit row and the reply envelope. Free of HTTP, so that the endpoint's
// server, the tests and the fuzz target drive the same code.
#pragma once

#include <cstdint>
#include <expected>
#include <type_traits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/error.h"
#include "shared/lifetime.h"
#include "services/mcp_host/host.h"

namespace scrivane::mcp_host {

using Json = nlohmann::json;

struct McpCaller {
  enum class Kind { Local, Token };
  Kind kind = Kind::Local;
  bool read_only = false;
  // Token only: none reaches every work; an empty set reaches none.
  std::optional<std::set<std::int64_t>> project_ids;
  std::string label;

  static McpCaller local();
  bool project_scoped() const { return kind == Kind::Token && project_ids.has_value(); }
  bool is_read_only() const { return kind == Kind::Token && read_only; }
};

inline constexpr std::string_view kLocalLabel = "本机令牌";

struct RpcError {
  std::string kind;  // "denied", "notfound" or "error"
  std::string error;
  bool operator==(const RpcError&) const = default;
};

template <class T>
using RpcResult = std::expected<T, RpcError>;

inline std::unexpected<RpcError> rpc_fail(std::string kind, std::string error) {
  return std::unexpected(RpcError{std::move(kind), std::move(error)});
}
inline std::unexpected<RpcError> rpc_error(std::string error) { return rpc_fail("error", std::move(error)); }
inline std::unexpected<RpcError> rpc_denied(std::string error) { return rpc_fail("denied", std::move(error)); }

// NotFound gives "notfound", every other error "error"; the message is the
// error's display text.
RpcError to_mcp_error(const AppError& error);
template <class T>
RpcResult<T> to_rpc_result(Result<T> r) {
  if (r) return std::move(r).value();
  return std::unexpected(to_mcp_error(r.error()));
}
inline RpcResult<void> to_rpc_result(Result<void> r) {
  if (r) return {};
  return std::unexpected(to_mcp_error(r.error()));
}

struct RpcReq {
  std::string tool;
  Json args;  // null when missing
};

// The tools that calls reach: the assistants' door (src/mcp/) hands its
// table to the endpoint, whose core runs a call without knowing any tool.
struct McpTools {
  // The access policy and the tool's arm.
  RpcResult<Json> (*dispatch)(const McpHost& host, const RpcReq& req, const McpCaller& caller);
  // The longest tool name's length: a longer name is no tool's.
  std::size_t longest_name = 0;
};

// An HTTP answer: status, content type and body.
struct HttpAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

// The body as the endpoint accepts it from an authenticated caller: 415 for
// a content type that is not JSON, 400 for text that is not JSON, 422 for
// JSON that is not {"tool": string, "args"?: any}, repeats a key of any
// object in it, or names a tool longer than `longest_tool_name`: none of the
// tools, refused before it costs the audit or an echo of its bytes.
std::expected<RpcReq, HttpAnswer> read_rpc_request(std::string_view content_type, std::string_view body,
                                                   std::size_t longest_tool_name);

// The token of an Authorization value: what follows a leading "Bearer "
// (exactly so); none without that scheme, without a header or with anything
// but visible ASCII and tabs in it.
std::optional<std::string_view> bearer_token(const std::optional<std::string>& authorization SCRIVANE_LIFETIMEBOUND);

// Whether two secrets are equal, in a time that depends only on their length.
bool same_token(std::string_view a, std::string_view b);

// The audit's summary of the arguments: compact JSON, members in ascending
// key order, cut after 300 characters with "…".
std::string audit_args_summary(const Json& args);

// The caller of a request from its Authorization value alone, so that no
// body is read for a caller without a token: 401 for one that cannot be
// authenticated, 200 with the error envelope when the token lookup fails.
std::expected<McpCaller, HttpAnswer> authenticate(const McpHost& host, std::string_view local_token,
                                                  const std::optional<std::string>& authorization);

// The call of an authenticated caller: dispatch, audit row, 200 with the envelope.
HttpAnswer run_mcp_call(const McpTools& tools, const McpHost& host, const McpCaller& caller, const RpcReq& req);

// Both in one (given the request's Authorization value and its read body).
HttpAnswer handle_mcp_rpc(const McpTools& tools, const McpHost& host, std::string_view local_token,
                          const std::optional<std::string>& authorization, const RpcReq& req);

// The 401 body.
std::string mcp_auth_failure();

}  // namespace scrivane::mcp_host

namespace scrivane::mcp_host {

// A service's Result as the endpoint answers it (its error converted once by
// to_mcp_error); an RpcResult as it is.
template <class R>
auto as_rpc_result(R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<typename D::error_type, RpcError>) return D(std::forward<R>(r));
  else return to_rpc_result(D(std::forward<R>(r)));
}

}  // namespace scrivane::mcp_host

// Unwraps an RpcResult or a service's Result, or returns its error (as the
// endpoint's) from the enclosing function, which must return an RpcResult.
#define TRY_RPC(expr)                                                            \
  ({                                                                             \
    auto _rpc_result = ::scrivane::mcp_host::as_rpc_result(expr);                \
    if (!_rpc_result) return std::unexpected(std::move(_rpc_result).error());    \
    std::move(_rpc_result).value();                                              \
  })
