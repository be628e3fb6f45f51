#include "services/film/assembly/chapter_film_job.h"

#include <fmt/format.h>

#include "services/film/transitions.h"
#include "services/works/project_media.h"

namespace scrivane::film {

Result<FilmTask> start_chapter_film(const JobStart& start, ChapterFilmRequest req) {
  req.transition = TRY(check_transition_name(req.transition));
  auto running = start.jobs.claim(chapter_job(fmt::format("film:{}", req.chapter_id), "film", req.chapter_id));
  if (!running) return fail(AppError::invalid_input(std::string(kChapterFilmBusy)));
  req.stamp = works::local_time_stamp();
  req.spawn = [&runtime = start.runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
  ProgressTap tap(start.events, *running, kFilmProgressEvent);
  auto built = start.runtime.run_blocking([ctx = start.services(tap), &req] { return run_chapter_film(ctx, req); });
  if (!built) return fail(AppError::custom(fmt::format("成片任务异常终止：{}", built.error())));
  return std::move(*built);
}

}  // namespace scrivane::film
