// Background AI jobs over a whole work: chapter summaries one by one or all
// at once, and whole-book writing. The start commands return at once; the
// jobs report through their progress events only.
#include "commands/dispatch.h"
#include "services/ai/jobs.h"
#include "services/ai/mod.h"
#include "shared/log.h"

namespace scrivane::commands {
namespace {

// Claims a job's running flag with one exchange: of two starts exactly one
// wins. The guard releases the flag when the job ends, however it ends.
// (Shared, since the runtime's tasks must be copyable.)
std::shared_ptr<RunningFlagGuard> claim(std::atomic<bool>& running) {
  if (running.exchange(true)) return nullptr;
  return std::make_shared<RunningFlagGuard>(running);
}

// A job's failure before or between its steps is not reported to the page;
// the log keeps it.
void log_job_end(std::string_view job, const Result<void>& result) {
  if (!result) log::warn(ai::kAiLogTarget, "{}未执行完：{}", job, result.error().display());
}

Reply ai_summarize_chapter(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto provider_id = CMD_TRY(call.optional<std::int64_t>("providerId"));
  return Answer(CMD_TRY(ai::summarize_chapter(call.state().db, call.state().cipher, chapter_id, provider_id)));
}

Reply summarize_all_chapters(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  AppState& state = call.state();
  auto guard = claim(state.summary_running);
  if (!guard) return reject(AppError::invalid_input("已有批量摘要在进行中"));
  state.summary_cancel.store(false);
  App& app = call.app();
  app.runtime().spawn([&app, project_id, guard]() {
    AppState& s = app.state();
    log_job_end("批量摘要", ai::run_summary_job(s.db, s.cipher, app.events(), s.summary_cancel, project_id));
  });
  return Answer(nullptr);
}

Reply cancel_summarize_all_chapters(Call& call) {
  call.state().summary_cancel.store(true);
  return Answer(nullptr);
}

Reply generate_all_chapters(Call& call) {
  ai::BookGenOptions options;
  options.project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  options.skip_failed = CMD_TRY(call.required<bool>("skipFailed"));
  options.auto_revise = CMD_TRY(call.required<bool>("autoRevise"));
  AppState& state = call.state();
  auto guard = claim(state.book_gen_running);
  if (!guard) return reject(AppError::invalid_input("已有全本生成在进行中"));
  state.book_gen_cancel.store(false);
  App& app = call.app();
  app.runtime().spawn([&app, options, guard]() {
    AppState& s = app.state();
    log_job_end("全本生成", ai::run_book_gen_job(s.db, s.cipher, app.events(), s.book_gen_cancel, options));
  });
  return Answer(nullptr);
}

Reply cancel_generate_all_chapters(Call& call) {
  call.state().book_gen_cancel.store(true);
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"ai_summarize_chapter", true, ai_summarize_chapter},
    {"summarize_all_chapters", false, summarize_all_chapters},
    {"cancel_summarize_all_chapters", false, cancel_summarize_all_chapters},
    {"generate_all_chapters", false, generate_all_chapters},
    {"cancel_generate_all_chapters", false, cancel_generate_all_chapters},
};

}  // namespace

std::span<const CommandSpec> ai_job_commands() { return kCommands; }

}  // namespace scrivane::commands
