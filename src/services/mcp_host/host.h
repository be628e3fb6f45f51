// What a call of the MCP endpoint reaches of the running program: made by
// the set-up for the endpoint, which hands it to every call. The program's
// state itself stays out of reach: a tool reaches it as every service does,
// through the context of a call and the job start.
#pragma once

#include <filesystem>
#include <functional>

#include "database/db.h"
#include "database/group_commit.h"
#include "database/read_pool.h"
#include "services/job_start.h"
#include "services/mcp_host/endpoint_address.h"
#include "services/service_context.h"
#include "shared/aes_gcm.h"
#include "shared/events.h"
#include "shared/running_jobs.h"
#include "shared/runtime.h"

namespace scrivane::mcp_host {

struct McpHost {
  // The shared connection and the program's cipher.
  db::SharedDb& shared_db;
  const Cipher& cipher;
  // The small writes of concurrent calls (token stamps, audit rows), which
  // share one commit.
  db::GroupCommit& small_writes;
  EventSink& events;
  Runtime& runtime;
  // The chapter-wide jobs under way, for a page that reloads while they run.
  RunningJobs& running_jobs;
  // The one maker of a service call's context (the program's), its events
  // going to the sink given.
  std::function<ServiceContext(EventSink&)> contexts;
  // Where the endpoint tells the MCP page it listens, once it does.
  McpEndpointAddress& address;
  std::filesystem::path data_dir;
  // The endpoint's read-only connections for the reading tools; without
  // them they read on the shared connection.
  db::ReadPool* reads = nullptr;
  // The connection that one reading tool's call leased from `reads`.
  db::SharedDb* reading_db = nullptr;

  // The shared connection, as a command's `call.db()`.
  db::SharedDb& db() const { return shared_db; }
  // A service call's context, its events going to `to` (the host's own sink
  // unless a tool taps them).
  ServiceContext services(EventSink& to) const { return contexts(to); }
  ServiceContext services() const { return services(events); }
  // What a chapter-wide job's set-up takes, its events going to `to`.
  JobStart job_start(EventSink& to) const { return {running_jobs, runtime, to, contexts}; }
};

}  // namespace scrivane::mcp_host
