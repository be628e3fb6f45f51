#include "services/film/assembly/chapter_film_job.h"

#include <exception>
#include <future>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "services/film/transitions.h"
#include "services/works/project_media.h"
#include "shared/log.h"

namespace scrivane::film {
namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::services::film";

AppError aborted(const std::string& why) { return AppError::custom(fmt::format("成片任务异常终止：{}", why)); }

// A build that outlives its answer: the claim and the tap of its progress
// live as long as the build, and the first of "running" and the build's end
// settles the answer.
struct DetachedBuild {
  DetachedBuild(RunningJobs::Entry entry, EventSink& events)
      : claim(std::move(entry)), tap(events, claim, kFilmProgressEvent) {}
  void answer(Result<FilmTask> task) {
    std::call_once(once, [&] { answered.set_value(std::move(task)); });
  }
  RunningJobs::Entry claim;
  ProgressTap tap;
  std::once_flag once;
  std::promise<Result<FilmTask>> answered;
};

Result<FilmTask> start_running(const JobStart& start, RunningJobs::Entry claim, ChapterFilmRequest req) {
  auto build = std::make_shared<DetachedBuild>(std::move(claim), start.events);
  auto answer = build->answered.get_future();
  const ServiceContext ctx = start.services(build->tap);
  req.on_running = [build, &db = ctx.db](std::int64_t task_id) {
    auto task = get_film_task(db, task_id);
    if (task && !*task) task = fail(AppError::not_found(fmt::format("成片任务 '{}' 不存在", task_id)));
    build->answer(task ? Result<FilmTask>(std::move(**task)) : fail(std::move(task).error()));
  };
  start.runtime.spawn_blocking([build, ctx, req = std::move(req)]() mutable {
    Result<FilmTask> built = fail(aborted("unknown failure"));
    try {
      built = run_chapter_film(ctx, req);
    } catch (const std::exception& e) {
      built = fail(aborted(e.what()));
    }
    if (!built) log::warn(kLogTarget, "成片失败: {}", built.error().display());
    build->answer(std::move(built));
  });
  try {
    return answer.get();
  } catch (const std::exception& e) {  // dropped unrun: the program is ending
    return fail(aborted(e.what()));
  }
}

}  // namespace

Result<FilmTask> start_chapter_film(const JobStart& start, ChapterFilmRequest req, FilmAnswer answer) {
  req.transition = TRY(check_transition_name(req.transition));
  auto running = start.jobs.claim(chapter_job(fmt::format("film:{}", req.chapter_id), "film", req.chapter_id));
  if (!running) return fail(AppError::invalid_input(std::string(kChapterFilmBusy)));
  req.stamp = works::local_time_stamp();
  req.spawn = [&runtime = start.runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
  if (answer == FilmAnswer::Running) return start_running(start, std::move(*running), std::move(req));
  ProgressTap tap(start.events, *running, kFilmProgressEvent);
  auto built = start.runtime.run_blocking([ctx = start.services(tap), &req] { return run_chapter_film(ctx, req); });
  if (!built) return fail(aborted(built.error()));
  return std::move(*built);
}

}  // namespace scrivane::film
