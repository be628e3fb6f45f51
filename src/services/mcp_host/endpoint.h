// The local RPC endpoint of AI assistants: POST "/mcp-rpc" on 127.0.0.1 at a
// port the system picks, and the endpoint file `mcp-rpc.json` (mode 0600,
// token then url) that the bridge reads before every call.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shared/error.h"
#include "services/mcp_host/rpc.h"

namespace scrivane::mcp_host {

inline constexpr std::string_view kLogTarget = "scrivane_lib::services::mcp_host";
inline constexpr std::string_view kEndpointFileName = "mcp-rpc.json";

// A running endpoint; destroying it stops the server and waits for it.
class McpEndpoint {
 public:
  virtual ~McpEndpoint() = default;
};

// Starts the endpoint on `tools` once set-up is done; every failure is
// logged and answers none (the program goes on without AI assistants),
// but a failed write of the endpoint file, which is tried again every
// `retry` while the endpoint serves.
std::unique_ptr<McpEndpoint> start_mcp_rpc_server(const McpHost& host, const McpTools& tools,
                                                  std::chrono::milliseconds retry = std::chrono::seconds(2));

// 32 random bytes in URL-safe Base64 without padding: 43 characters.
Result<std::string> make_token_text();

// The endpoint file's text: two-space indentation, no trailing newline.
std::string endpoint_file_text(std::string_view token, std::string_view url);

}  // namespace scrivane::mcp_host
