// What the MCP host reaches of the running program, outside any front-end
// command: filled once by the endpoint at its start and kept for the
// process, so tool handlers that need the data folder or the runtime later
// find them here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "database/read_pool.h"
#include "shared/events.h"
#include "shared/runtime.h"
#include "state.h"

namespace scrivane::mcp_host {

struct McpHost {
  AppState& state;
  EventSink& events;
  Runtime& runtime;
  std::filesystem::path data_dir;
  // The endpoint's read-only connections for the reading tools; without
  // them they read on the shared connection.
  db::ReadPool* reads = nullptr;
  // The connection that one reading tool's call leased from `reads`.
  db::SharedDb* reading_db = nullptr;

    // A service call's context, its events going to `to` (the host's own sink
  // unless a tool taps them).
  ServiceContext services(EventSink& to) const { return state.services(to); }
  ServiceContext services() const { return services(events); }
};

// Write-once: the first registration stays.
void register_host(const McpHost& host);
// Empty until the endpoint started.
const McpHost* registered_host();

struct McpEndpointInfo {
  std::string url;
  std::uint16_t port = 0;
};

// Write-once, filled as soon as the listener's port is known.
void publish_endpoint(const McpEndpointInfo& info);
std::optional<McpEndpointInfo> active_rpc_endpoint();

}  // namespace scrivane::mcp_host
