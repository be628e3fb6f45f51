/*
 * Builds a chapter's film as a recorded task on the blocking pool, and hands out the newest
 * finished one for export. start_chapter_film checks the request, claims the chapter and runs
 * run_chapter_film, either while the caller waits or detached through start_running.
 * run_chapter_film takes the task row from inserted to running to done or failed; in between it
 * picks the shots with a picture source, claims an output name and leaves the rendering to
 * assemble_film. The claim must be held until the build ends, since it is what keeps a second
 * build of the chapter out.
 */
#include "services/film/assembly/chapter_film_job.h"

#include <sys/statvfs.h>

#include <exception>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "services/content_type/mod.h"
#include "services/film/assembly/assembly_options.h"
#include "services/film/transitions.h"
#include "services/media/ffmpeg_download.h"
#include "services/media/media_files.h"
#include "services/shot_media/film_source.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "services/works/project_media.h"
#include "shared/file_fence.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "shared/media_path.h"

namespace scrivane::film {
namespace fs = std::filesystem;
using shots::StoryboardShot;

namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::services::film";

// A missing folder is no error to remove_all, and other errors are dropped: clearing scratch files
// must not change how the build ends.
void remove_tree_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Whether the work draws images: only then do image-to-video and the
// chapter video job exist on its page. A work that cannot be read counts as
// one that does, the default content type.
bool draws_images(db::SharedDb& db, std::int64_t project_id) {
  auto project = works::load_project(db, project_id);
  if (!project || !*project) return true;
  return content_type::content_template_for((**project).content_type).has_image_generation();
}

// A full disk often shows only in a later step that reads a cut-off file
// ("moov atom not found"): a build that failed while the work folder's or
// the film's disk has next to nothing left says the disk is full.
AppError full_disk_or(AppError error, std::initializer_list<fs::path> folders) {
  constexpr std::uint64_t kNextToNothing = 1 << 20;
  // A cancelled build is no disk trouble, and an error that already says no space needs no second
  // look; both pass unchanged.
  if (error.kind() == AppError::Kind::Cancelled || is_no_space(error.cause_code())) return error;
  for (const auto& folder : folders) {
    struct statvfs st {};
    // An empty path stands for an output that was never claimed. A folder statvfs cannot read is
    // skipped, so a failed check leaves the build's own error in place.
    if (folder.empty() || ::statvfs(folder.c_str(), &st) != 0) continue;
    if (static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize < kNextToNothing) {
      log::warn(kLogTarget, "成片合成失败时磁盘几乎已满: {}", error.display());
      return no_space_error(folder / "");
    }
  }
  return error;
}

}  // namespace

std::string no_film_shot_text(db::SharedDb& db, std::int64_t project_id) {
  if (draws_images(db, project_id)) return "本章没有已出视频的分镜，无法合成成片（请先图生视频）";
  return "本章没有已出视频的分镜，无法合成成片（请先在编排视图里为分镜做「静图成片」，或用「导入视频」「一键铺满」配上画面）";
}

std::optional<std::string> with_left_out_notice(db::SharedDb& db, std::int64_t project_id,
                                                std::optional<std::string> notice, std::uint32_t left_out,
                                                std::uint32_t shots) {
  if (left_out == 0) return notice;
  std::string text =
      draws_images(db, project_id)
          ? fmt::format("本章 {} 个分镜中有 {} 个还没有视频，未纳入成片：可用「全章生成视频」（编排视图里为「全章视频」）补齐，"
                        "或在编排视图里为该镜做静图成片（本机合成，无需 AI 供应商），再重新生成成片",
                        shots, left_out)
          : fmt::format("本章 {} 个分镜中有 {} 个还没有视频，未纳入成片：可在编排视图里为该镜做「静图成片」"
                        "（本机合成，无需 AI 供应商），或用「导入视频」「一键铺满」配上画面，再重新生成成片",
                        shots, left_out);
  // The assembly's own notices come first, joined with the same "；" it puts between them.
  if (notice) text = *notice + "；" + text;
  return text;
}

Result<FilmTask> run_chapter_film(const ServiceContext& ctx, const ChapterFilmRequest& request) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  EventSink& events = ctx.events;
  const std::int64_t task_id = TRY(insert_film_task(db, request.project_id, request.chapter_id));
  TRY(start_film_task(db, task_id));
  if (request.on_running) request.on_running(task_id);
  // Named by the task's id, so builds of different chapters running side by side do not share
  // scratch files.
  const fs::path work_dir = data_dir / "film_work" / std::to_string(task_id);
  // Declared outside the build so that the failure path can still find and delete a file claimed
  // before the error.
  std::optional<media::ClaimedFile> output;
  std::uint32_t filmed = 0;

  std::uint32_t left_out = 0;

  // A lambda, so that TRY's early returns end here and not in the job: a failure at any step comes
  // back as `film`, and the cleanup and the failed row below apply to it.
  auto build = [&]() -> Result<AssembledFilm> {
    std::vector<StoryboardShot> shots;
    for (auto& shot : TRY(shots::query_chapter_shots(db, request.chapter_id))) {
      // A shot without a source is counted for the notice and does not fail the film.
      if (shot_media::shot_film_source(db, data_dir, shot))
        shots.push_back(std::move(shot));
      else
        ++left_out;
    }
    // Refused before ffmpeg is looked for, so a chapter with nothing to film costs no download.
    if (shots.empty()) return fail(AppError::invalid_input(no_film_shot_text(db, request.project_id)));
    const std::string ffmpeg = TRY(media::ensure_ffmpeg_installed(ctx));
    remove_tree_quietly(work_dir);
    std::error_code ec;
    fs::create_directories(work_dir, ec);
    if (ec) return fail(io_error(work_dir.string(), ec));
    // The stamp has one-second resolution: the name is claimed, so a second
    // build in the same second writes "film_{stamp}_2.mp4".
    output = TRY(media::claim_media_file(
        data_dir, fmt::format("storyboard_films/{}/{}", request.project_id, request.chapter_id),
        fmt::format("film_{}", request.stamp), ".mp4"));
    AssemblyRequest req;
    req.data_dir = data_dir;
    req.project_id = request.project_id;
    req.output_rel = output->rel;
    req.transition = request.transition;
    req.transition_secs = request.transition_secs;
    req.ffmpeg = ffmpeg;
    req.work_dir = work_dir;
    // Counted before the next line moves the list away.
    filmed = static_cast<std::uint32_t>(shots.size());
    req.shots = std::move(shots);
    req.options = chapter_film_options();
    req.spawn = request.spawn;
    req.progress = [&events](std::string_view phase, std::uint32_t current, std::uint32_t total) {
      emit_film_progress(events, phase, current, total);
    };
    return assemble_film(db, req);
  };

  auto film = build();
  // The disk is checked while the work folder still stands: once it is removed, statvfs would fail
  // on it and the space it took would be free again.
  if (!film) film = fail(full_disk_or(std::move(film).error(), {work_dir, output ? output->abs.parent_path() : fs::path()}));
  remove_tree_quietly(work_dir);
  if (!film) {
    if (output) media::remove_quietly(output->abs);
    (void)fail_film_task(db, task_id, film.error().display());
    return fail(std::move(film).error());
  }
  TRY(finish_film_task(db, task_id, film->path));
  auto task = TRY(get_film_task(db, task_id));
  if (!task) return fail(AppError::not_found(fmt::format("成片任务 '{}' 不存在", task_id)));
  // The notice goes on the returned task only, as the row is already written. The total is filmed
  // plus left out: 5 filmed and 3 without video are reported as 3 of 8.
  task->notice = with_left_out_notice(db, request.project_id, std::move(film->notice), left_out, filmed + left_out);
  // Sent once the row is final: a page that reads the film on "done" finds it.
  emit_film_progress(events, "done", filmed, filmed);
  return std::move(*task);
}

Result<fs::path> chapter_film_file(const ServiceContext& ctx, std::int64_t chapter_id) {
  const auto done = TRY(newest_done_chapter_film(ctx.db, chapter_id));
  if (!done) return fail(AppError::invalid_input("本章还没有成片，无法导出"));
  const fs::path film = TRY(resolve_media_path(ctx.data_dir, *done->result_path));
  std::error_code ec;
  // A done row does not prove that the file is still there. With `ec` passed, a failed stat counts
  // as missing and does not throw.
  if (!fs::is_regular_file(film, ec)) return fail(AppError::not_found("成片文件不存在（可能已被清理），请重新生成"));
  return film;
}

Result<void> copy_chapter_film(const ServiceContext& ctx, std::int64_t chapter_id, const fs::path& dest) {
  return copy_export_file(TRY(chapter_film_file(ctx, chapter_id)), dest);
}

namespace {

AppError aborted(const std::string& why) { return AppError::custom(fmt::format("成片任务异常终止：{}", why)); }

// A build that outlives its answer: the claim and the tap of its progress
// live as long as the build, and the first of "running" and the build's end
// settles the answer.
struct DetachedBuild {
  // Members are built in declaration order and `tap` is made from `claim`, so `claim` must stay
  // declared above it.
  DetachedBuild(RunningJobs::Entry entry, EventSink& events)
      : claim(std::move(entry)), tap(events, claim, kFilmProgressEvent) {}
  // set_value throws on a second call, so call_once lets the first answer through and drops the
  // later one.
  void answer(Result<FilmTask> task) {
    std::call_once(once, [&] { answered.set_value(std::move(task)); });
  }
  RunningJobs::Entry claim;
  ProgressTap tap;
  std::once_flag once;
  std::promise<Result<FilmTask>> answered;
};

// Waits only until the row is running or the build has ended before that. `build` is shared with
// the job and the callback, so the claim and the tap outlive this call.
Result<FilmTask> start_running(const JobStart& start, RunningJobs::Entry claim, ChapterFilmRequest req) {
  auto build = std::make_shared<DetachedBuild>(std::move(claim), start.events);
  auto answer = build->answered.get_future();
  // The context emits into `build->tap`, so whatever keeps `ctx` must keep `build` as well, as the
  // job's captures do.
  const ServiceContext ctx = start.services(build->tap);
  req.on_running = [build, &db = ctx.db](std::int64_t task_id) {
    auto task = get_film_task(db, task_id);
    if (task && !*task) task = fail(AppError::not_found(fmt::format("成片任务 '{}' 不存在", task_id)));
    // A row that cannot be read settles the answer with its error, yet the build goes on.
    build->answer(task ? Result<FilmTask>(std::move(**task)) : fail(std::move(task).error()));
  };
  start.runtime.spawn_blocking([build, ctx, req = std::move(req)]() mutable {
    Result<FilmTask> built = fail(aborted("unknown failure"));
    // An exception before the row is running would otherwise leave the caller waiting without an
    // answer.
    try {
      built = run_chapter_film(ctx, req);
    } catch (const std::exception& e) {
      built = fail(aborted(e.what()));
    }
    // Logged because a caller already given the running task does not hear of the failure from
    // here.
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
  // Name and ownership are checked before the claim, so a refused request never occupies the
  // chapter.
  req.transition = TRY(check_transition_name(req.transition));
  // A chapter filmed with another work's music and style would be no film
  // of either; both doors come through here.
  TRY(works::load_project_and_chapter(start.services(start.events).db, req.project_id, req.chapter_id));
  auto running = start.jobs.claim(chapter_job(fmt::format("film:{}", req.chapter_id), "film", req.chapter_id));
  if (!running) return fail(AppError::invalid_input(std::string(kChapterFilmBusy)));
  req.stamp = works::local_time_stamp();
  // The runtime is captured by reference and a detached build keeps this function after the call
  // returns, so the runtime must outlive the build.
  req.spawn = [&runtime = start.runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
  if (answer == FilmAnswer::Running) return start_running(start, std::move(*running), std::move(req));
  // Here the call waits for the build, so the tap, the claim and `req` can live on this stack and
  // be used by reference.
  ProgressTap tap(start.events, *running, kFilmProgressEvent);
  auto built = start.runtime.run_blocking([ctx = start.services(tap), &req] { return run_chapter_film(ctx, req); });
  // The outer result tells whether the work ran through at all, the inner one how the build itself
  // ended.
  if (!built) return fail(aborted(built.error()));
  return std::move(*built);
}

}  // namespace scrivane::film
