// Where the assistants' endpoint listens, kept in AppState for the MCP page:
// set once the listener's port is known, empty before and when the endpoint
// did not start.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace scrivane::mcp_host {

struct McpEndpointInfo {
  std::string url;
  std::uint16_t port = 0;
};

class McpEndpointAddress {
 public:
  // The first address stays: one endpoint per run.
  void publish(McpEndpointInfo info) {
    std::lock_guard hold(mu_);
    if (!info_) info_ = std::move(info);
  }
  std::optional<McpEndpointInfo> get() const {
    std::lock_guard hold(mu_);
    return info_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<McpEndpointInfo> info_;
};

}  // namespace scrivane::mcp_host
