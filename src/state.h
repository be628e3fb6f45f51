// The one process-wide state that every command and the RPC endpoint share.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "database/checkpointer.h"
#include "database/db.h"
#include "database/group_commit.h"
#include "services/ai/retry.h"
#include "services/film/variants/variant_queue.h"
#include "services/mcp_host/endpoint_address.h"
#include "services/media/poll_timing.h"
#include "services/service_context.h"
#include "services/works/purge.h"
#include "services/writing/requests.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/job_slot.h"
#include "shared/running_jobs.h"

namespace scrivane {

struct AppState {
  AppState(Cipher c, db::Connection conn, std::filesystem::path dir)
      : data_dir(std::move(dir)), cipher(std::move(c)), db(std::move(conn)) {}

  // The context of a service call, its events going to `events`. Background
  // work may keep it: everything it refers to lives as long as this state.
  ServiceContext services(EventSink& events, tessel::Clock& clock = tessel::system_clock()) {
    return {db, cipher, events, breaker, clock, data_dir, cancel_tokens, variants, video_poll, product_lock};
  }

  // The data folder (the App's): media paths in rows are relative to it.
  const std::filesystem::path data_dir;
  Cipher cipher;
  db::SharedDb db;
  // Checkpoints the shared connection's log on a thread of its own: the
  // commit that fills the log no longer runs the whole copy and its syncs.
  db::Checkpointer checkpoints{db};
  // The small writes of concurrent RPC calls (audit rows, token stamps),
  // each committed before its call goes on, share one commit. They need to
  // outlive the process, not the machine: a disk sync of its own would cost
  // a call more than all the rest of it.
  db::GroupCommit rpc_writes{db, db::GroupCommit::Sync::Process};
  // Serialises the check-then-insert writes of the product library; always
  // taken before `db`, never the other way round.
  std::mutex product_lock;
  CancelRegistry cancel_tokens;
  writing::AiRequestRegistry ai_requests;
  // One per process, so every AI call sees the same run of failures.
  ai::CircuitBreaker breaker;
  // The single-run jobs: whole-book writing, batch summaries, candidates.
  JobSlot book_gen_job;
  JobSlot summary_job;
  JobSlot candidates_job;
  // How video tasks poll their services (tests and the browser steps go faster).
  media::VideoPollTiming video_poll;
  // The variant films waiting for or holding the one render turn.
  film::VariantQueue variants;
  // What each subsystem removes when a work is deleted for good.
  works::WorkPurge work_purge;
  // Chapter-wide media jobs, for a page that reloads while they run.
  RunningJobs running_jobs;
  // Where the assistants' endpoint listens, once it does.
  mcp_host::McpEndpointAddress mcp_endpoint;
};

}  // namespace scrivane
