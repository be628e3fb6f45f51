#include "services/mcp_host/host.h"

#include <atomic>
#include <mutex>

namespace scrivane::mcp_host {
namespace {

// Readers see either nothing or the final value: each cell is published by
// one atomic store after it is complete.
std::once_flag g_host_once, g_endpoint_once;
std::atomic<const McpHost*> g_host{nullptr};
std::atomic<const McpEndpointInfo*> g_endpoint{nullptr};

}  // namespace

void register_host(const McpHost& host) {
  std::call_once(g_host_once, [&] { g_host.store(new McpHost(host), std::memory_order_release); });
}

const McpHost* registered_host() { return g_host.load(std::memory_order_acquire); }

void publish_endpoint(const McpEndpointInfo& info) {
  std::call_once(g_endpoint_once,
                 [&] { g_endpoint.store(new McpEndpointInfo(info), std::memory_order_release); });
}

std::optional<McpEndpointInfo> active_rpc_endpoint() {
  const auto* info = g_endpoint.load(std::memory_order_acquire);
  if (!info) return std::nullopt;
  return *info;
}

}  // namespace scrivane::mcp_host
