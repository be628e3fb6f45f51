// Background AI jobs: chapter summaries one by one or all at once,
// whole-book writing, and the chapter candidates of product works. Each job
// has one slot for the whole program; the whole-work jobs' start commands
// return at once and report through their progress events only.
#include "commands/dispatch.h"
#include "commands/writing/request_run.h"
#include "services/writing/candidates.h"
#include "services/writing/jobs.h"
#include "services/writing/requests.h"
#include "services/ai/mod.h"
#include "shared/log.h"

namespace scrivane::commands {
namespace {

using Job = std::function<Result<void>(const ServiceContext& ctx, const CancelToken& cancel)>;

// Starts one of the single-run jobs in a task that holds the slot's lease
// until the job ends. A failure before or between the job's steps is not
// reported to the page; the log keeps it.
Reply start_job(Call& call, JobSlot& slot, std::string_view busy, std::string_view name, Job job) {
  auto lease = slot.claim();
  if (!lease) return reject(AppError::invalid_input(std::string(busy)));
  // Shared, since the runtime's tasks must be copyable.
  auto held = std::make_shared<JobSlot::Lease>(std::move(*lease));
  App& app = call.app();
  app.runtime().spawn([&app, held, name, job = std::move(job)]() {
    auto result = job(app.state().services(app.events()), held->token());
    if (!result) log::warn(ai::kAiLogTarget, "{}未执行完：{}", name, result.error().display());
  });
  return Answer(nullptr);
}

Reply summarize_all_chapters(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  return start_job(call, call.state().summary_job, "已有批量摘要在进行中", "批量摘要",
                   [project_id](const ServiceContext& ctx, const CancelToken& cancel) {
                     return writing::run_summary_job(ctx, cancel, project_id);
                   });
}

Reply generate_all_chapters(Call& call) {
  writing::BookGenOptions options;
  options.project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  options.skip_failed = CMD_TRY(call.required<bool>("skipFailed"));
  options.auto_revise = CMD_TRY(call.required<bool>("autoRevise"));
  return start_job(call, call.state().book_gen_job, "已有全本生成在进行中", "全本生成",
                   [options](const ServiceContext& ctx, const CancelToken& cancel) {
                     return writing::run_book_gen_job(ctx, cancel, options);
                   });
}

// Runs in its task until the candidates are written; the slot is held for
// the whole run and freed however it ends. The page's "requestId" names the
// run on its progress events, so that a page refused as busy, or one that
// started nothing, takes none of them for its own.
Reply ai_generate_chapter_candidates(Call& call) {
  auto request = CMD_TRY(call.required<writing::ChapterCandidatesRequest>("request"));
  auto request_id = CMD_TRY(call.optional<std::string>("requestId"));
  if (request_id) CMD_TRY(writing::validate_request_id(*request_id));
  auto lease = call.state().candidates_job.claim();
  if (!lease) return reject(AppError::invalid_input("已有多候选生成在进行中，请等它结束或先停止"));
  return CMD_TRY(writing::generate_chapter_candidates(call.services(), request, lease->token(), request_id))
      .to_json();
}

// One chapter's summary, stopped through the page's request id.
Reply ai_summarize_chapter(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto provider_id = CMD_TRY(call.optional<std::int64_t>("providerId"));
  const auto run = CMD_TRY(request_run(call));
  return Answer(CMD_TRY(writing::summarize_chapter_cancellable(call.db(), call.state().cipher, chapter_id, provider_id,
                                                               run.run.cancel)));
}

// The stop of a job that holds one of the program's job slots.
template <JobSlot AppState::*Slot>
Reply cancel_job(Call& call) {
  (call.state().*Slot).cancel();
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"ai_summarize_chapter", true, ai_summarize_chapter},
    {"summarize_all_chapters", false, summarize_all_chapters},
    {"cancel_summarize_all_chapters", false, cancel_job<&AppState::summary_job>},
    {"generate_all_chapters", false, generate_all_chapters},
    {"cancel_generate_all_chapters", false, cancel_job<&AppState::book_gen_job>},
    {"ai_generate_chapter_candidates", true, ai_generate_chapter_candidates},
    {"cancel_chapter_candidates", false, cancel_job<&AppState::candidates_job>},
    {"adopt_chapter_candidate", false,
     with_args<writing::adopt_chapter_candidate, Req<std::int64_t, "projectId">, Req<std::int64_t, "chapterId">,
               Req<std::string, "content">>},
};

}  // namespace

std::span<const CommandSpec> ai_job_commands() { return kCommands; }

}  // namespace scrivane::commands
