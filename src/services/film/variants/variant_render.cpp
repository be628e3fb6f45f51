/*
 * Takes a variant film from request to finished task row. generate_variant_film checks the variant
 * and its plan, takes the queue entry, inserts the row and hands over to render_admitted, which
 * waits for its turn, plans again, assembles the film and records the result. An error returned
 * after the insert comes back to one place that marks the row as failed. The ticket, the turn and
 * the work folder are all released by their destructors, however the function is left.
 */
#include "services/film/variants/variant_render.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/media/ffmpeg_download.h"
#include "services/film/assembly/film_build.h"
#include "services/film/variants/variant_plan.h"
#include "services/film/variants/variant_queue.h"
#include "services/film/variants/variants.h"
#include "shared/io_error.h"
#include "shared/record_json.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

FilmAssemblyOptions variant_options(const CheckedVariantParams& p) {
  FilmAssemblyOptions o;
  o.music_volume = p.bgm_volume;
  switch (p.bgm.mode) {
    case BgmMode::Inherit: o.music.kind = MusicChoice::Kind::Inherit; break;
    case BgmMode::None: o.music.kind = MusicChoice::Kind::None; break;
    case BgmMode::File:
      o.music.kind = MusicChoice::Kind::File;
      o.music.path = p.bgm.path;
      break;
  }
  o.report_transition_notice = true;
  // An absent choice stays distinct from false: absent follows the setting, while false turns
  // subtitles off even if the setting has them on.
  o.burn_subtitles = p.burn ? (*p.burn ? BurnChoice::On : BurnChoice::Off) : BurnChoice::FromSetting;
  o.subtitle_style = p.style;
  return o;
}

struct WorkDir {
  fs::path dir;
  ~WorkDir() {
    std::error_code ignore;
    fs::remove_all(dir, ignore);
  }
};

// The steps after the task row exists; any error here fails the row.
Result<FilmTask> render_admitted(const ServiceContext& ctx, const VariantTicket& ticket, std::int64_t variant_id,
                                 std::int64_t task_id, const std::string& stamp) {
  db::SharedDb& db = ctx.db;
  VariantQueue& queue = ctx.variants;
  const fs::path& data_dir = ctx.data_dir;
  EventSink& events = ctx.events;
  auto turn = TRY(queue.wait_render_turn(ticket));
  // Set only once the turn is held, so VariantQueue::state reports "queued" for the whole wait.
  ticket.job().running.store(true);
  TRY(start_film_task(db, task_id));
  const std::string ffmpeg = TRY(media::ensure_ffmpeg_installed(ctx));
  // Read and planned again because the variant, its shots or the settings may have changed while
  // the job waited.
  auto variant = TRY(require_film_variant(db, variant_id));
  auto plan = TRY(build_variant_plan(db, data_dir, variant, queue.digests()));

  // Declared after the turn, so the folder is removed before the next job gets its turn.
  WorkDir work{data_dir / "film_work" / fmt::format("{}_v{}", variant.chapter_id, variant.id)};
  {
    std::error_code ec;
    // Clears what an earlier run may have left behind. Its error is dropped, and only a failure to
    // create the folder stops the render.
    fs::remove_all(work.dir, ec);
    ec.clear();
    fs::create_directories(work.dir, ec);
    if (ec) return fail(io_error(work.dir.native(), ec));
  }

  AssemblyRequest request;
  request.data_dir = data_dir;
  request.project_id = variant.project_id;
  // Project 3, chapter 12, variant 5 and task 88 give
  // storyboard_films/3/12/variants/5/film_{stamp}_t88.mp4. The task id keeps renders with the same
  // stamp apart.
  request.output_rel = fmt::format("storyboard_films/{}/{}/variants/{}/film_{}_t{}.mp4", variant.project_id,
                                   variant.chapter_id, variant.id, stamp, task_id);
  request.transition = plan.params.transition_name;
  request.transition_secs = plan.params.transition_secs;
  request.ffmpeg = ffmpeg;
  request.work_dir = work.dir;
  request.shots = std::move(plan.shots);
  request.options = variant_options(plan.params);
  request.progress = [&events, variant_id, task_id](std::string_view phase, std::uint32_t current,
                                                    std::uint32_t total) {
    emit_variant_progress(events, variant_id, task_id, phase, current, total);
  };
  // Captures the ticket by reference, so the request must not outlive this call.
  request.cancelled = [&ticket] { return ticket.cancel_requested(); };
  auto film = TRY(assemble_film(db, request));

  TRY(finish_film_task(db, task_id, film.path));
  // This is the fingerprint of the plan that was rendered, not of the state now, so an edit made
  // during the render still shows as a difference later.
  TRY(set_film_task_fingerprint(db, task_id, plan.fingerprint_text));
  std::vector<std::string> notices = std::move(plan.notices);
  if (film.notice) notices.push_back(*film.notice);
  std::optional<std::string> notice;
  // The plan's notices come first, then the film's own, joined as "a；b"; with none the optional
  // stays empty.
  for (const auto& n : notices) notice = notice ? *notice + "；" + n : n;
  notice = with_left_out_notice(db, variant.project_id, std::move(notice), plan.without_media, plan.chapter_shots);
  if (notice) queue.store_notice(task_id, *notice);
  auto task = TRY(get_film_task(db, task_id));
  if (!task) return fail(AppError::not_found(fmt::format("成片任务 '{}' 不存在", task_id)));
  task->notice = std::move(notice);
  // Sent once the row is final: a page that reads the film on "done" finds it.
  const auto shots = static_cast<std::uint32_t>(request.shots.size());
  emit_variant_progress(events, variant_id, task_id, "done", shots, shots);
  return std::move(*task);
}

}  // namespace

nlohmann::ordered_json VariantProgress::to_json() const { return record_json::write(*this); }

void emit_variant_progress(EventSink& events, std::int64_t variant_id, std::int64_t task_id, std::string_view phase,
                           std::uint32_t current, std::uint32_t total) {
  VariantProgress p{variant_id, task_id, std::string(phase), current, total};
  try {
    events.emit(kVariantProgressEvent, p.to_json());
  } catch (...) {
    // A page that cannot be reached never fails the render.
  }
}

void fail_variant_task(db::SharedDb& db, std::int64_t task_id, const AppError& error) {
  // A cancelled job gets a short fixed text instead of the error's own. The result of the update
  // is ignored, since the caller already returns the original error.
  auto text = error.kind() == AppError::Kind::Cancelled ? std::string("已取消") : error.display();
  (void)fail_film_task(db, task_id, text);
}

Result<FilmTask> generate_variant_film(const ServiceContext& ctx, std::int64_t variant_id, const std::string& stamp) {
  db::SharedDb& db = ctx.db;
  VariantQueue& queue = ctx.variants;
    const fs::path& data_dir = ctx.data_dir;
  auto variant = TRY(require_film_variant(db, variant_id));
  TRY(check_variant_parents(db, variant));
  TRY(build_variant_plan(db, data_dir, variant, queue.digests()));  // refuse before any row exists

  // Admission comes before the insert, so a second request for a busy variant is refused without
  // leaving a task row.
  auto ticket = TRY(queue.admit(variant_id, variant.name));
  const std::int64_t task_id =
      TRY(insert_variant_film_task(db, variant.project_id, variant.chapter_id, variant.id));
  auto film = render_admitted(ctx, ticket, variant_id, task_id, stamp);
  // The ticket is still held here, so no new job for this variant is admitted until the update of
  // the failed row has been tried.
  if (!film) fail_variant_task(db, task_id, film.error());
  return film;
}

}  // namespace scrivane::film
