// What a call of the MCP endpoint reaches of the running program: made by
// the set-up for the endpoint, which hands it to every call.
#pragma once

#include <filesystem>

#include "database/read_pool.h"
#include "services/job_start.h"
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

  // The shared connection, as a command's `call.db()`.
  db::SharedDb& db() const { return state.db; }
  // A service call's context, its events going to `to` (the host's own sink
  // unless a tool taps them).
  ServiceContext services(EventSink& to) const { return state.services(to); }
  ServiceContext services() const { return services(events); }
  // What a chapter-wide job's set-up takes, its events going to `to`.
  JobStart job_start(EventSink& to) const {
    return {state.running_jobs, runtime, to, [&state = state](EventSink& sink) { return state.services(sink); }};
  }
};

}  // namespace scrivane::mcp_host
