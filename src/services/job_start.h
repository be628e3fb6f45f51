// What a door hands the set-up of a chapter-wide job, so that the page's
// command and the assistants' tool each start it by one call: the process's
// running-job list, its blocking pool, the sink of the job's events and the
// context of a call whose events go to another sink (a job's progress tap).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "services/service_context.h"
#include "shared/events.h"
#include "shared/running_jobs.h"
#include "shared/runtime.h"

namespace scrivane {

struct JobStart {
  RunningJobs& jobs;
  Runtime& runtime;
  EventSink& events;
  // AppState::services, the one maker of a context.
  std::function<ServiceContext(EventSink&)> services;

  // Runs `run(ctx)` listed as `job`, the payloads of `event` kept as its
  // progress, under a fresh stop `stop_key`: one pressed before this run
  // never ends it, nor does this run's outlive it (every later job of the
  // key watches it).
  template <class Run>
  auto run_listed(RunningJob job, std::string_view event, const std::string& stop_key, Run run) const {
    auto running = jobs.track(std::move(job));
    ProgressTap tap(events, running, event);
    const ServiceContext ctx = services(tap);
    ctx.cancels.register_token(stop_key);
    auto out = run(ctx);
    ctx.cancels.register_token(stop_key);
    return out;
  }
};

}  // namespace scrivane
