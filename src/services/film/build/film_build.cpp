/*
 * Builds the film of a chapter as a recorded task. run_chapter_film opens the task row, picks the
 * shots that have a source, claims an output name and hands a request to assemble_film, then
 * settles the row and sends "done". assemble_film renders one segment per shot side by side in the
 * work folder, joins them in film order, and mixes in the music last. Notices gathered on the way
 * end up as one text on the returned task. The work folder belongs to one task id and goes away on
 * success and failure alike, while the claimed output is removed only on failure.
 */
#include "services/film/build/film_build.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "services/film/build/ffmpeg_download.h"
#include "services/film/build/film_clip.h"
#include "services/film/build/film_finish.h"
#include "services/film/build/film_join.h"
#include "services/media/audio/audio_duration.h"
#include "services/media/ffmpeg.h"
#include "services/media/media_files.h"
#include "services/media/video/still_clip.h"
#include "services/media/video/video_probe.h"
#include "services/shot_media/film_source.h"
#include "services/storyboard/shot_rows.h"
#include "services/works/project.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/work_share.h"

namespace scrivane::film {
namespace fs = std::filesystem;
using storyboard::StoryboardShot;

namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::services::film";

// Changes the bytes A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Errors are dropped on purpose: a folder that is missing or can't be deleted must not change the
// outcome of a build.
void remove_tree_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The outer value says whether the read worked, the inner one whether the key is set. A failed
// read or an unset key counts as "not crop" and doesn't stop the film.
bool crop_fit_setting(db::SharedDb& db) {
  auto value = read_app_config_value(db, kFilmFitModeKey);
  return value && *value && is_crop_fit_mode(**value);
}

// A line break is added only once there is text, so a dropped banner leaves no gap at the top.
// Banner, "a", "", "b" gives "a", an empty line, "b"; empty lines before the first text vanish
// too.
std::string without_banner_lines(std::string_view text) {
  std::string out;
  text::LineIter lines(text);
  while (auto line = lines.next()) {
    if (text::is_ffmpeg_banner_line(*line)) continue;
    if (!out.empty()) out += '\n';
    out += *line;
  }
  return out;
}

// A still picture: the zooming clip first, the plain picture when that fails.
Result<double> render_still_segment(const AssemblyRequest& req, const StoryboardShot& shot, const fs::path& image,
                                    const std::optional<std::string>& dubbing, double secs, bool crop,
                                    std::size_t index, const fs::path& segment) {
  const std::string label = fmt::format("镜头 {}（分镜 id {}）", shot.shot_no, shot.id);
  const std::string name = image.filename().string();
  // An undecodable picture ends here with its shot named, since the plain fallback below would
  // have to read the same file.
  if (auto decodes = media::probe_video_decodes(req.ffmpeg, image.string()); !decodes)
    return fail(AppError::custom(fmt::format("{}的画面图片「{}」无法合成：{}", label, name, decodes.error().text())));
  // The still clip is asked for at a whole number of frames, so clip_secs can differ slightly from
  // secs; the segment itself is still rendered for secs.
  const std::uint32_t frames = secs_to_frames(secs);
  const double clip_secs = double(frames) / kFilmFps;
  // One per segment: segments render side by side.
  const fs::path still = req.work_dir / fmt::format("still_src_{:04}.mp4", index);
  // Twice the clip's length, but at least two minutes: a 5 s clip may take 120 s, a 90 s clip 180
  // s.
  const auto limit = std::chrono::duration<double>(std::max(2 * clip_secs, 120.0));
  auto zoomed = media::run_ffmpeg_with_timeout(req.ffmpeg, media::render_still_clip(image, clip_secs, still),
                                               std::chrono::duration_cast<std::chrono::nanoseconds>(limit));
  Result<double> rendered = 0.0;
  if (zoomed) {
    rendered = render_film_segment(req.ffmpeg, still.string(), dubbing, secs, crop, segment);
  } else {
    log::warn(kLogTarget, "[成片] {}的图片「{}」做静图段失败，改用普通合段（无推近）: {}", label, name,
              zoomed.error().display());
    // The same call as above with the picture itself as input, so the length, the dubbing and the
    // fit stay the same and only the zoom is lost.
    rendered = render_film_segment(req.ffmpeg, image.string(), dubbing, secs, crop, segment);
    if (!rendered)
      rendered = fail(AppError::custom(
          fmt::format("{}的画面图片「{}」无法合成：{}", label, name, without_banner_lines(rendered.error().text()))));
  }
  // Done on both paths, as a failed zoom may have left a partial file. The error is ignored
  // because the whole work folder is deleted after the build.
  std::error_code ec;
  fs::remove(still, ec);
  return rendered;
}

// A clip: checked to decode first, so that a broken one is named with its
// shot rather than by ffmpeg's report on the segment run.
Result<double> render_video_segment(const AssemblyRequest& req, const StoryboardShot& shot, const fs::path& clip,
                                    const std::optional<std::string>& dubbing, double secs, bool crop,
                                    const fs::path& segment) {
  const std::string label = fmt::format("镜头 {}（分镜 id {}）", shot.shot_no, shot.id);
  const std::string name = clip.filename().string();
  if (auto decodes = media::probe_video_decodes(req.ffmpeg, clip.string()); !decodes) {
    // ffmpeg's own report goes to the log only; the user gets a fixed text and what to do about
    // the clip.
    log::warn(kLogTarget, "[成片] {}的视频「{}」无法读取: {}", label, name, decodes.error().display());
    return fail(AppError::custom(fmt::format("{}的视频「{}」无法合成：{}，请重新生成或重新导入该镜视频", label, name,
                                             media::kUnreadableClipText)));
  }
  auto rendered = render_film_segment(req.ffmpeg, clip.string(), dubbing, secs, crop, segment);
  // Only Custom errors are reworded. The other kinds pass through as they are, so that
  // full_disk_or can still read their kind and cause code.
  if (!rendered && rendered.error().kind() == AppError::Kind::Custom)
    return fail(AppError::custom(
        fmt::format("{}的视频「{}」无法合成：{}", label, name, without_banner_lines(rendered.error().text()))));
  return rendered;
}

// The dubbing's played length, read as the draft and the import read it.
std::optional<double> dubbing_secs(const std::string& file) {
  // The length comes in microseconds, so 3200000 gives 3.2. An unreadable length gives nothing,
  // which dubbed_clip_secs turns into its fixed default.
  auto us = media::audio_duration_us(file);
  if (!us) return std::nullopt;
  return static_cast<double>(*us) / 1e6;
}

// Runs on the workers of render_segments. `index` is the position in the film, not the shot
// number, and names the segment file, so two workers never write the same one. The shot is read
// again from the database by its id, so a row deleted since the chapter was listed is reported as
// not found.
Result<FilmClip> render_shot(db::SharedDb& db, const AssemblyRequest& req, std::int64_t shot_id, std::size_t index,
                             bool crop) {
  const fs::path segment = req.work_dir / fmt::format("seg_{:04}.mp4", index);
  auto shot = TRY(storyboard::get_storyboard_shot(db, shot_id));
  if (!shot) return fail(AppError::not_found(fmt::format("分镜 '{}' 不存在", shot_id)));
  // run_chapter_film has already left out shots without a source; asking again covers one that has
  // vanished since.
  auto source = shot_media::shot_film_source(db, req.data_dir, *shot);
  if (!source) return fail(AppError::invalid_input(fmt::format("分镜 {} 还没有可用的视频，无法合成成片", shot_id)));
  std::optional<std::string> dubbing;
  if (auto path = shot_media::shot_dubbing_path(db, req.data_dir, shot_id)) dubbing = path->string();
  // With a dubbing file its played length sets the shot's length; the shot type counts only when
  // there is no dubbing.
  const double secs =
      dubbing ? dubbed_clip_secs(dubbing_secs(*dubbing)) : shot_media::default_shot_duration_secs(shot->shot_type);
  double rendered = 0;
  if (source->kind == shot_media::FilmSource::Kind::Video)
    rendered = TRY(render_video_segment(req, *shot, source->path, dubbing, secs, crop, segment));
  else
    rendered = TRY(render_still_segment(req, *shot, source->path, dubbing, secs, crop, index, segment));
  // Carries the length the render reported, not the one asked for, so the join works with what the
  // segment really holds.
  return FilmClip{segment.string(), rendered};
}

// No notices gives no value rather than an empty text, so the caller can tell that there is
// nothing to show.
std::optional<std::string> joined(const std::vector<std::string>& notices) {
  if (notices.empty()) return std::nullopt;
  std::string out;
  for (const auto& n : notices) {
    if (!out.empty()) out += "；";
    out += n;
  }
  return out;
}

// A film made from only some of the chapter's shots says so, and how to
// bring the others in.
std::optional<std::string> with_left_out_notice(std::optional<std::string> notice, std::uint32_t left_out,
                                                std::uint32_t shots) {
  if (left_out == 0) return notice;
  std::string text = fmt::format(
      "本章 {} 个分镜中有 {} 个还没有视频，未纳入成片：可用「全章生成视频」（编排视图里为「全章视频」）补齐，"
      "或在编排视图里为该镜做静图成片（本机合成，无需 AI 供应商），再重新生成成片",
      shots, left_out);
  // A notice from the build comes first, the count of left-out shots after it.
  if (notice) text = *notice + "；" + text;
  return text;
}

// Every shot's segment, side by side on the cores. The progress and the
// outcome read as if they had rendered one after another: "mux i" goes out
// once the segments before i are done, and the first shot in film order that
// fails (or the cancel check before it) decides the error.
Result<std::vector<FilmClip>> render_segments(db::SharedDb& db, const AssemblyRequest& req, bool crop) {
  const auto n = static_cast<std::uint32_t>(req.shots.size());
  // One slot per shot, sized up front so that workers store by index. An empty slot was never
  // started, an error is a failure or a cancel, a value is a finished segment.
  std::vector<std::optional<Result<FilmClip>>> outcomes(n);
  std::mutex mutex;
  std::uint32_t reported = 0;  // "mux" events sent
  // With three shots, "mux 0" goes out at the start. If shot 1 finishes first nothing is sent;
  // when shot 0 is done, "mux 1" and "mux 2" follow at once. A failed shot stops the sequence
  // there, and the last shot's end sends nothing, as the "concat" event follows.
  auto report_done_prefix = [&] {
    // Under `mutex`: the events leave in order, each once.
    while (reported < n && (reported == 0 || (outcomes[reported - 1] && outcomes[reported - 1]->has_value()))) {
      if (req.progress) req.progress("mux", reported, n);
      ++reported;
    }
  };
  // Checked before the first event, so a build that is already cancelled sends no "mux" at all.
  if (req.cancelled && req.cancelled()) return fail(AppError::cancelled());
  {
    std::lock_guard lock(mutex);
    report_done_prefix();
  }
  share_work(n, usable_cores(), req.spawn, [&](std::size_t i) {
    // Starts as cancelled: a worker that sees the cancel leaves just that in its slot, and the
    // scan below turns it into the build's error if no earlier shot failed.
    Result<FilmClip> outcome = fail(AppError::cancelled());
    if (!(req.cancelled && req.cancelled())) outcome = render_shot(db, req, req.shots[i].id, i, crop);
    const bool ok = outcome.has_value();
    // Taken only after the render, so the renders overlap while storing and reporting are
    // serialised. The progress callback therefore runs under this lock, one call at a time.
    std::lock_guard lock(mutex);
    outcomes[i] = std::move(outcome);
    if (ok) report_done_prefix();
    return ok;
  });
  std::vector<FilmClip> clips;
  for (auto& outcome : outcomes) {
    if (!outcome) break;  // never claimed: an earlier one failed
    if (!*outcome) return fail(std::move(*outcome).error());
    clips.push_back(std::move(**outcome));
  }
  // Fewer clips than shots means that the loop met an empty slot with no error before it; a film
  // with shots missing must not be joined, so this counts as cancelled.
  if (clips.size() != n) return fail(AppError::cancelled());
  return clips;
}

// A full disk often shows only in a later step that reads a cut-off file
// ("moov atom not found"): a build that failed while the work folder's or
// the film's disk has next to nothing left says the disk is full.
AppError full_disk_or(AppError error, std::initializer_list<fs::path> folders) {
  constexpr std::uint64_t kNextToNothing = 1 << 20;
  // A cancel says nothing about the disk, and an error that already reports a full disk keeps its
  // own text.
  if (error.kind() == AppError::Kind::Cancelled || is_no_space(error.cause_code())) return error;
  for (const auto& folder : folders) {
    struct statvfs st {};
    // The empty path stands for an output that was never claimed. A folder that can't be queried,
    // perhaps because it was never created, is passed over too.
    if (folder.empty() || ::statvfs(folder.c_str(), &st) != 0) continue;
    // Counts the space open to ordinary users. With 4096-byte units, 200 free ones (819200 bytes)
    // count as full, while 256 make exactly 1 MiB and don't.
    if (static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize < kNextToNothing) {
      log::warn(kLogTarget, "成片合成失败时磁盘几乎已满: {}", error.display());
      // Appending an empty path adds a trailing slash, so the error names a folder.
      return no_space_error(folder / "");
    }
  }
  return error;
}

}  // namespace

// A dubbing of 2 s gives 2.75 s; one of 0.5 s would give 1.25 s and is raised to 1.6 s. An unknown
// length gets what a 2.5 s dubbing would.
double dubbed_clip_secs(std::optional<double> dubbing_secs) {
  if (!dubbing_secs) return 3.25;
  return std::max(*dubbing_secs + 0.25 + 0.5, 1.6);
}

// Case and outer spaces don't matter, so " Crop " counts; anything else, the empty text included,
// is not crop.
bool is_crop_fit_mode(std::string_view value) { return ascii_lower(text::trim_whitespace(value)) == "crop"; }

nlohmann::ordered_json FilmProgress::to_json() const {
  nlohmann::ordered_json j;
  j["phase"] = phase;
  j["current"] = current;
  j["total"] = total;
  return j;
}

void emit_film_progress(EventSink& events, std::string_view phase, std::uint32_t current, std::uint32_t total) {
  try {
    events.emit(kFilmProgressEvent, FilmProgress{std::string(phase), current, total}.to_json());
  } catch (...) {
    // The page missing one step of progress never stops a film.
  }
}

// Expects req.work_dir to exist already, as the segments are written straight into it. The cancel
// check is asked again after the rendering and after the join, so a cancel during a long step
// takes effect at its end.
Result<AssembledFilm> assemble_film(db::SharedDb& db, const AssemblyRequest& req) {
  const bool crop = crop_fit_setting(db);
  const auto n = static_cast<std::uint32_t>(req.shots.size());
  auto cancelled = [&req] { return req.cancelled && req.cancelled(); };
  auto report = [&req](std::string_view phase, std::uint32_t current, std::uint32_t total) {
    if (req.progress) req.progress(phase, current, total);
  };

  std::vector<FilmClip> clips = TRY(render_segments(db, req, crop));
  if (cancelled()) return fail(AppError::cancelled());
  report("concat", n, n);
  const fs::path output = TRY(join_media_path(req.data_dir, req.output_rel));
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) return fail(io_error(output.parent_path().string(), ec));
  const PieceJoin join = build_piece_join(clips, req.transition, req.transition_secs, req.work_dir, output.string(),
                                         req.options.report_transition_notice);
  std::vector<std::string> notices;
  if (join.notice) notices.push_back(*join.notice);

  std::optional<works::Project> project;
  // A project that is missing or can't be read is no error here: the finishing steps then get an
  // empty project.
  if (auto loaded = works::load_project(db, req.project_id); loaded && *loaded) project = std::move(**loaded);

  FinishContext ctx{db, req.data_dir, req.ffmpeg, req.work_dir, output, project, req.options, notices, &req.spawn};
  TRY(burn_and_join(ctx, join, req.shots));
  if (cancelled()) return fail(AppError::cancelled());
  // Last, because it needs the joined film. It isn't wrapped in TRY, so a film that has been
  // joined isn't given up over its music.
  mix_background_music(ctx);
  return AssembledFilm{req.output_rel, joined(notices)};
}

Result<FilmTask> run_chapter_film(const ServiceContext& ctx, const ChapterFilmRequest& request) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  EventSink& events = ctx.events;
  const std::int64_t task_id = TRY(insert_film_task(db, request.project_id, request.chapter_id));
  TRY(start_film_task(db, task_id));
  // Named by the task id, so two builds of the same chapter don't share segment files.
  const fs::path work_dir = data_dir / "film_work" / std::to_string(task_id);
  // Kept outside `build`, as the failure path needs to know whether a name was claimed and where.
  std::optional<media::ClaimedFile> output;
  std::uint32_t filmed = 0;

  std::uint32_t left_out = 0;

  // All steps that can fail after the task has started sit in this lambda: TRY leaves only the
  // lambda, so the cleanup and the failed row below are reached on every error. A step moved out
  // of it would leave its task marked as running when it fails.
  auto build = [&]() -> Result<AssembledFilm> {
    std::vector<StoryboardShot> shots;
    for (auto& shot : TRY(storyboard::query_chapter_shots(db, request.chapter_id))) {
      if (shot_media::shot_film_source(db, data_dir, shot))
        shots.push_back(std::move(shot));
      else
        ++left_out;
    }
    if (shots.empty())
      return fail(AppError::invalid_input("本章没有已出视频的分镜，无法合成成片（请先图生视频）"));
    const std::string ffmpeg = TRY(ensure_ffmpeg_installed(ctx));
    // Cleared before use, so that no leftover file in the folder can pass for one of this build's.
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
    // Counted before the shots are moved into the request; afterwards the vector can't be relied
    // on.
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
  // Has to come before the work folder is deleted: deletion would free the very space that shows
  // the disk was full, and the folder could no longer be queried.
  if (!film) film = fail(full_disk_or(std::move(film).error(), {work_dir, output ? output->abs.parent_path() : fs::path()}));
  remove_tree_quietly(work_dir);
  if (!film) {
    // Frees the claimed name and any half-written film. The failure to be returned is the build's
    // own, even if writing it to the task row fails too.
    if (output) media::remove_quietly(output->abs);
    (void)fail_film_task(db, task_id, film.error().display());
    return fail(std::move(film).error());
  }
  TRY(finish_film_task(db, task_id, film->path));
  // Read back after the finish, so the caller gets the row as stored, with the notice then added
  // to this copy.
  auto task = TRY(get_film_task(db, task_id));
  if (!task) return fail(AppError::not_found(fmt::format("成片任务 '{}' 不存在", task_id)));
  task->notice = with_left_out_notice(std::move(film->notice), left_out, filmed + left_out);
  // Sent once the row is final: a page that reads the film on "done" finds it.
  emit_film_progress(events, "done", filmed, filmed);
  return std::move(*task);
}

Result<void> copy_chapter_film(const ServiceContext& ctx, std::int64_t chapter_id, const fs::path& dest) {
  const auto tasks = TRY(query_latest_chapter_film(ctx.db, chapter_id));
  // Takes the first finished row in the query's order, so a failed or running build listed before
  // it doesn't hide a film that exists.
  auto done = std::find_if(tasks.begin(), tasks.end(), [](const FilmTask& t) { return t.status == "done"; });
  if (done == tasks.end() || !done->result_path || text::is_blank(*done->result_path))
    return fail(AppError::invalid_input("本章还没有成片，无法导出"));
  const fs::path film = TRY(resolve_media_path(ctx.data_dir, *done->result_path));
  std::error_code ec;
  // The row can outlive its file. A failed lookup also reads as "not a regular file", since the
  // error code overload doesn't throw.
  if (!fs::is_regular_file(film, ec)) return fail(AppError::not_found("成片文件不存在（可能已被清理），请重新生成"));
  fs::copy_file(film, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(io_error(dest.string(), ec));
  return {};
}

}  // namespace scrivane::film
