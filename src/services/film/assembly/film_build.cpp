#include "services/film/assembly/film_build.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <mutex>
#include <span>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "services/content_type/mod.h"
#include "services/film/frames.h"
#include "services/media/ffmpeg_banner.h"
#include "services/media/ffmpeg_download.h"
#include "services/film/assembly/film_clip.h"
#include "services/film/assembly/film_finish.h"
#include "services/film/assembly/film_join.h"
#include "services/media/audio/audio_duration.h"
#include "services/media/ffmpeg.h"
#include "services/media/media_files.h"
#include "services/media/video/local_video.h"
#include "services/media/video/video_probe.h"
#include "services/shot_media/film_source.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "shared/file_fence.h"
#include "shared/file_write.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/work_share.h"

namespace scrivane::film {
namespace fs = std::filesystem;
using shots::StoryboardShot;

namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::services::film";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

void remove_tree_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

bool crop_fit_setting(db::SharedDb& db) {
  auto value = read_app_config_value(db, kFilmFitModeKey);
  return value && *value && is_crop_fit_mode(**value);
}

std::string without_banner_lines(std::string_view text) {
  std::string out;
  text::LineIter lines(text);
  while (auto line = lines.next()) {
    if (media::is_ffmpeg_banner_line(*line)) continue;
    if (!out.empty()) out += '\n';
    out += *line;
  }
  return out;
}

// One shot as the film reads it, looked up in film order before anything
// renders: the join's layout needs every clip's length.
struct ShotPlan {
  StoryboardShot shot;
  shot_media::FilmSource source;
  std::optional<std::string> dubbing;
  std::uint32_t frames = 0;  // from measure_shots
  std::string label, name;
};

// The dubbing's played length, read as the draft and the import read it.
std::optional<double> dubbing_secs(const std::string& file) {
  auto us = media::audio_duration_us(file);
  if (!us) return std::nullopt;
  return static_cast<double>(*us) / 1e6;
}

Result<ShotPlan> plan_shot(db::SharedDb& db, const AssemblyRequest& req, std::int64_t shot_id) {
  auto shot = TRY(shots::get_storyboard_shot(db, shot_id));
  if (!shot) return fail(AppError::not_found(fmt::format("分镜 '{}' 不存在", shot_id)));
  auto source = shot_media::shot_film_source(db, req.data_dir, *shot);
  if (!source) return fail(AppError::invalid_input(fmt::format("分镜 {} 还没有可用的视频，无法合成成片", shot_id)));
  ShotPlan plan;
  if (auto path = shot_media::shot_dubbing_path(db, req.data_dir, shot_id)) plan.dubbing = path->string();
  plan.label = fmt::format("镜头 {}（分镜 id {}）", shot->shot_no, shot->id);
  plan.name = source->path.filename().string();
  plan.shot = std::move(*shot);
  plan.source = std::move(*source);
  return plan;
}

// Every shot's length, its dubbing's read side by side: each read opens the
// file through libavformat, some milliseconds a shot before any run starts.
void measure_shots(std::span<ShotPlan> plans, const SpawnWork& spawn) {
  share_work(plans.size(), usable_cores(), spawn, [&](std::size_t k) {
    ShotPlan& plan = plans[k];
    plan.frames = secs_to_frames(plan.dubbing ? dubbed_clip_secs(dubbing_secs(*plan.dubbing))
                                              : shot_media::default_shot_duration_secs(plan.shot.shot_type));
    return true;
  });
}

// Decoding is cheap beside x264: more than two threads for it only hold
// frames.
std::uint32_t decoder_threads(std::uint32_t threads) { return std::min<std::uint32_t>(threads, 2); }

// The shot's picture ready for its run: checked to decode, and for a still
// the zooming clip's chain (the plain picture when the chain refuses it),
// whose frames the run makes itself so that they are encoded once.
struct PreparedShot {
  SegmentSource segment;
  bool from_image = false;  // a still shown without the zoom
};

Result<PreparedShot> prepare_shot(const AssemblyRequest& req, const ShotPlan& plan, bool crop,
                                  std::uint32_t threads) {
  PreparedShot out;
  out.segment.source = plan.source.path.string();
  out.segment.dubbing = plan.dubbing;
  out.segment.frames = plan.frames;
  out.segment.crop = crop;
  out.segment.decoder_threads = decoder_threads(threads);
  const std::string& source = out.segment.source;
  if (plan.source.kind == shot_media::FilmSource::Kind::Video) {
    // Checked first, so that a broken clip is named with its shot rather
    // than by ffmpeg's report on the run; the check's report gives the size.
    auto report = media::probe_video_decodes_report(req.ffmpeg, source);
    if (!report) {
      log::warn(kLogTarget, "[成片] {}的视频「{}」无法读取: {}", plan.label, plan.name, report.error().display());
      return fail(AppError::custom(fmt::format("{}的视频「{}」无法合成：{}，请重新生成或重新导入该镜视频", plan.label,
                                               plan.name, media::kUnreadableClipText)));
    }
    out.segment.geometry = parse_video_geometry(*report);
    return out;
  }
  const double clip_secs = double(plan.frames) / kFilmFps;
  const auto limit = std::chrono::duration<double>(std::max(2 * clip_secs, 120.0));
  // The chain decodes the picture as the check below would.
  auto zoomed = probe_still_zoom(req.ffmpeg, source, plan.frames,
                                 std::chrono::duration_cast<std::chrono::nanoseconds>(limit));
  if (zoomed) {
    out.segment.zoom_still = true;
    out.segment.geometry = *zoomed;
    return out;
  }
  if (auto decodes = media::probe_video_decodes(req.ffmpeg, source); !decodes)
    return fail(AppError::custom(
        fmt::format("{}的画面图片「{}」无法合成：{}", plan.label, plan.name, decodes.error().text())));
  log::warn(kLogTarget, "[成片] {}的图片「{}」做静图段失败，改用普通合段（无推近）: {}", plan.label, plan.name,
            zoomed.error().display());
  out.from_image = true;
  out.segment.geometry = probe_video_geometry(req.ffmpeg, source);
  return out;
}

// What a run's failure says: named with its shot as a segment's would be.
AppError shot_run_error(const ShotPlan& plan, const PreparedShot& prepared, AppError error) {
  if (plan.source.kind == shot_media::FilmSource::Kind::Video) {
    if (error.kind() != AppError::Kind::Custom) return error;
    return AppError::custom(
        fmt::format("{}的视频「{}」无法合成：{}", plan.label, plan.name, without_banner_lines(error.text())));
  }
  if (!prepared.from_image) return error;
  return AppError::custom(
      fmt::format("{}的画面图片「{}」无法合成：{}", plan.label, plan.name, without_banner_lines(error.text())));
}

PieceSource shot_piece_source(const SegmentSource& segment) {
  PieceSource source;
  source.inputs = segment_inputs(segment);
  source.input_count = 2;
  source.frames = [segment](std::string& graph, std::size_t first, std::size_t label, std::uint32_t from,
                            std::uint32_t to, bool output_range) {
    // What the run would have made of the segment file after decoding it.
    // The picture is on the film's frame grid already: after the fit's
    // overlay the fps filter that holds it there would drop the last frame.
    const std::string fps = fits_over_blur(segment) ? std::string() : fmt::format("fps={},", kFilmFps);
    const std::string suffix = fmt::format(",{}{}format=yuv420p,setsar=1,settb=AVTB", fps,
                                           output_range ? "scale=out_range=tv," : "");
    graph += segment_graph(segment, first, from, to, suffix, fmt::format("v{}", label), fmt::format("a{}", label));
  };
  return source;
}

// A one-shot latch: set once, waited on by the run that reads the shot too.
struct Latch {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<bool> value;
  void set(bool ok) {
    {
      std::lock_guard lock(mutex);
      if (value) return;
      value = ok;
    }
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return value.has_value(); });
    return *value;
  }
};

// The order in which the shots' runs start: film order, so that the
// progress moves on as the runs end, but the last two rounds of `width` runs
// the costliest first, so that the runs to end last are short ones and the
// cores stay busy up to the join. A run's cost is its shot's frames and,
// across a transition, those of the shot before, which it decodes up to the
// blend. When a run blends from the tail that the run before writes, every
// run goes in film order.
std::vector<std::size_t> run_order(const JoinLayout& layout, std::size_t width) {
  const auto& frames = layout.frames;
  std::vector<std::size_t> order(frames.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  if (layout.transition_used)
    for (std::size_t k = 2; k < frames.size(); ++k)
      if (frames[k - 1] < 2 * layout.plan->overlap) return order;
  std::vector<double> cost(frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k)
    cost[k] = frames[k] + (layout.transition_used && k > 0 ? 0.6 * frames[k - 1] : 0.0);
  const std::size_t last = std::min(order.size(), 2 * width);
  std::stable_sort(order.end() - std::ptrdiff_t(last), order.end(),
                   [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
  return order;
}

// Every shot's piece of the film, side by side: each run renders its shot
// from the source (and the frames of the shot before that its transition
// blends from), burns the subtitles in and encodes once, so that the pieces
// join by stream copy. Every shot's checks and probes come first, side by
// side, then the runs in `run_order`, each once the checks of its shot and
// of those before it are done. The progress and the outcome read as if the
// shots had rendered one after another: "mux i" goes out once the runs
// before i are done, and the first shot in film order that fails (or the
// cancel check before it) decides the error; no run starts for a shot after
// one that failed. A run whose subtitles fail is run again without them; the
// film then comes without subtitles, the runs that had them rendered once
// more.
class PieceRuns {
 public:
  PieceRuns(const AssemblyRequest& req, std::span<const ShotPlan> plans, const JoinLayout& layout, bool crop,
            std::uint32_t reported_from, StreamedSound* sound = nullptr)
      : req_(req), plans_(plans), layout_(layout), crop_(crop), n_(plans.size()), prepared_(n_),
        prepare_errors_(n_), sources_(n_), ready_(n_), finished_(n_), outcomes_(n_), burned_(n_),
        reported_(reported_from), sound_(sound) {
    // Without a pool the runs go one after another, each with the cores.
    const auto share = encoder_share(usable_cores(), req.spawn ? n_ : 1);
    width_ = share.runs;
    encoding_.name = "seg_{:04}.mp4";
    encoding_.threads = share.threads;
    order_ = run_order(layout, width_);
  }

  // The pieces in film order; `burn` asks for the subtitles. With a burn
  // failure, `burn_error` holds the first in film order.
  Result<std::vector<std::string>> run(bool burn, std::optional<AppError>& burn_error) {
    burn_ = burn;
    share_work(2 * n_, width_, req_.spawn, [&](std::size_t j) {
      if (j < n_)
        prepare_one(j);
      else
        run_one(order_[j - n_]);
      return true;
    });
    for (std::size_t k = 0; k < n_; ++k) {
      if (prepare_errors_[k]) return fail(std::move(*prepare_errors_[k]));
      if (!outcomes_[k]) return fail(AppError::cancelled());  // not run: cancelled
      if (!*outcomes_[k]) return fail(std::move(*outcomes_[k]).error());
    }
    if (burn && !burn_) {
      burn_error = std::move(burn_error_);
      // Those that had the subtitles, again without.
      std::vector<std::size_t> again;
      for (std::size_t k = 0; k < n_; ++k)
        if (burned_[k]) again.push_back(k);
      std::vector<std::optional<AppError>> errors(again.size());
      // A run that blends from the tail of the one before follows it.
      const bool tails = std::any_of(outcomes_.begin(), outcomes_.end(),
                                     [](const auto& o) { return o->value().reads_previous_tail; });
      share_work(again.size(), tails ? 1 : width_, req_.spawn, [&](std::size_t i) {
        const std::size_t k = again[i];
        auto ran = media::run_ffmpeg(req_.ffmpeg, outcomes_[k]->value().args, req_.work_dir);
        if (!ran) errors[i] = shot_run_error(plans_[k], *prepared_[k], std::move(ran).error());
        return bool(ran);
      });
      for (auto& e : errors)
        if (e) return fail(std::move(*e));
    }
    std::vector<std::string> pieces;
    for (auto& outcome : outcomes_) pieces.push_back(outcome->value().output);
    return pieces;
  }

 private:
  bool cancelled() const { return req_.cancelled && req_.cancelled(); }

  // Under `mutex_`: shot k failed, so no run starts for the shots after it.
  void failed_at(std::size_t k) { failed_from_ = std::min<std::size_t>(failed_from_, k); }

  void prepare_one(std::size_t k) {
    try {
      auto prepared = cancelled() ? Result<PreparedShot>(fail(AppError::cancelled()))
                                  : prepare_shot(req_, plans_[k], crop_, encoding_.threads);
      std::lock_guard lock(mutex_);
      if (prepared) {
        prepared_[k] = std::move(*prepared);
        sources_[k] = shot_piece_source(prepared_[k]->segment);
      } else {
        prepare_errors_[k] = std::move(prepared).error();
        failed_at(k);
      }
    } catch (...) {
      // The runs that read this shot must not wait for it.
      ready_[k].set(false);
      throw;
    }
    ready_[k].set(prepared_[k].has_value());
  }

  void run_one(std::size_t k) {
    std::optional<Result<JoinRun>> outcome;
    bool burned = false;
    try {
      outcome = render(k, burned);
    } catch (...) {
      // The run after this one must not wait for it, nor the sound.
      finished_[k].set(false);
      if (sound_) sound_->piece_done(k, false);
      throw;
    }
    const bool ok = outcome && outcome->has_value();
    {
      std::lock_guard lock(mutex_);
      if (outcome && !ok) failed_at(k);
      outcomes_[k] = std::move(outcome);
      burned_[k] = burned;
      if (ok) report_done_prefix();
      finished_[k].set(ok);
    }
    if (sound_) sound_->piece_done(k, ok);
  }

  // The run's arguments with the piece's samples written for the sound.
  std::vector<std::string> first_run_args(std::vector<std::string> args, std::size_t k) const {
    return sound_ ? sound_->with_samples(std::move(args), k) : args;
  }

  // None when the run is not started: the cancel check fired, or a shot at
  // or before it failed.
  std::optional<Result<JoinRun>> render(std::size_t k, bool& burned) {
    auto stopped = [&] {
      std::lock_guard lock(mutex_);
      return failed_from_ <= k;
    };
    if (cancelled() || stopped()) return std::nullopt;
    // The checks were claimed before every run, so they are under way. Those
    // of the shots up to this one decide whether it runs; it reads the shot
    // before it (or the tail that shot's run writes, claimed earlier too).
    for (std::size_t i = 0; i <= k; ++i)
      if (!ready_[i].wait()) return std::nullopt;
    if (layout_.transition_used && k > 1 && layout_.frames[k - 1] < 2 * layout_.plan->overlap &&
        !finished_[k - 1].wait())
      return std::nullopt;
    if (stopped()) return std::nullopt;
    JoinRun run = build_piece_run(layout_, sources_, k, req_.transition, req_.work_dir, encoding_);
    if (burn_) {
      auto ran = media::run_ffmpeg(req_.ffmpeg, first_run_args(with_burned_subtitles_at(run.args, run.first_frame), k),
                                   req_.work_dir);
      if (ran) {
        burned = true;
        return run;
      }
      auto plain = media::run_ffmpeg(req_.ffmpeg, first_run_args(run.args, k), req_.work_dir);
      if (!plain) return fail(shot_run_error(plans_[k], *prepared_[k], std::move(plain).error()));
      std::lock_guard lock(mutex_);
      if (!burn_error_ || k < burn_error_at_) {
        burn_error_ = std::move(ran).error();
        burn_error_at_ = k;
      }
      burn_ = false;
      return run;
    }
    auto ran = media::run_ffmpeg(req_.ffmpeg, first_run_args(run.args, k), req_.work_dir);
    if (!ran) return fail(shot_run_error(plans_[k], *prepared_[k], std::move(ran).error()));
    return run;
  }

  // Under `mutex_`: the events leave in order, each once.
  void report_done_prefix() {
    while (reported_ < req_.shots.size() && reported_ <= n_ && outcomes_[reported_ - 1] &&
           outcomes_[reported_ - 1]->has_value()) {
      if (req_.progress) req_.progress("mux", std::uint32_t(reported_), std::uint32_t(req_.shots.size()));
      ++reported_;
    }
  }

  const AssemblyRequest& req_;
  std::span<const ShotPlan> plans_;
  const JoinLayout& layout_;
  const bool crop_;
  const std::size_t n_;
  std::size_t width_ = 1;
  std::vector<std::size_t> order_;  // of the runs' claims
  PieceEncoding encoding_;
  std::vector<std::optional<PreparedShot>> prepared_;
  std::vector<std::optional<AppError>> prepare_errors_;
  std::vector<PieceSource> sources_;
  std::vector<Latch> ready_, finished_;
  std::mutex mutex_;
  std::vector<std::optional<Result<JoinRun>>> outcomes_;
  std::vector<char> burned_;
  std::atomic<bool> burn_{false};
  std::optional<AppError> burn_error_;
  std::size_t burn_error_at_ = 0;
  std::size_t failed_from_ = std::numeric_limits<std::size_t>::max();
  std::size_t reported_;
  StreamedSound* sound_;  // fed each piece's samples, when the film's sound streams
};

JoinLayout layout_of(std::span<const ShotPlan> plans, const AssemblyRequest& req) {
  std::vector<FilmClip> clips;
  for (const auto& p : plans) clips.push_back({std::string(), double(p.frames) / kFilmFps});
  return join_layout(clips, req.transition, req.transition_secs, req.options.report_transition_notice);
}

std::uint32_t film_frames(const JoinLayout& layout) {
  if (layout.plan) return layout.plan->total;
  std::uint32_t total = 0;
  for (auto f : layout.frames) total += f;
  return total;
}

std::optional<std::string> joined(const std::vector<std::string>& notices) {
  if (notices.empty()) return std::nullopt;
  std::string out;
  for (const auto& n : notices) {
    if (!out.empty()) out += "；";
    out += n;
  }
  return out;
}

// Whether the work draws images: only then do image-to-video and the
// chapter video job exist on its page. A work that cannot be read counts as
// one that does, the default content type.
bool draws_images(db::SharedDb& db, std::int64_t project_id) {
  auto project = works::load_project(db, project_id);
  if (!project || !*project) return true;
  return content_type::content_template_for((**project).content_type).has_image_generation();
}

// A film made from only some of the chapter's shots says so, and how to
// bring the others in with what the work's page offers.
std::optional<std::string> with_left_out_notice(std::optional<std::string> notice, std::uint32_t left_out,
                                                std::uint32_t shots, bool image_gen) {
  if (left_out == 0) return notice;
  std::string text =
      image_gen ? fmt::format("本章 {} 个分镜中有 {} 个还没有视频，未纳入成片：可用「全章生成视频」（编排视图里为「全章视频」）补齐，"
                              "或在编排视图里为该镜做静图成片（本机合成，无需 AI 供应商），再重新生成成片",
                              shots, left_out)
                : fmt::format("本章 {} 个分镜中有 {} 个还没有视频，未纳入成片：可在编排视图里为该镜做「静图成片」"
                              "（本机合成，无需 AI 供应商），或用「导入视频」「一键铺满」配上画面，再重新生成成片",
                              shots, left_out);
  if (notice) text = *notice + "；" + text;
  return text;
}

// A full disk often shows only in a later step that reads a cut-off file
// ("moov atom not found"): a build that failed while the work folder's or
// the film's disk has next to nothing left says the disk is full.
AppError full_disk_or(AppError error, std::initializer_list<fs::path> folders) {
  constexpr std::uint64_t kNextToNothing = 1 << 20;
  if (error.kind() == AppError::Kind::Cancelled || is_no_space(error.cause_code())) return error;
  for (const auto& folder : folders) {
    struct statvfs st {};
    if (folder.empty() || ::statvfs(folder.c_str(), &st) != 0) continue;
    if (static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize < kNextToNothing) {
      log::warn(kLogTarget, "成片合成失败时磁盘几乎已满: {}", error.display());
      return no_space_error(folder / "");
    }
  }
  return error;
}

}  // namespace

double dubbed_clip_secs(std::optional<double> dubbing_secs) {
  if (!dubbing_secs) return 3.25;
  return std::max(*dubbing_secs + 0.25 + 0.5, 1.6);
}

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

Result<AssembledFilm> assemble_film(db::SharedDb& db, const AssemblyRequest& req) {
  const bool crop = crop_fit_setting(db);
  const auto n = static_cast<std::uint32_t>(req.shots.size());
  auto cancelled = [&req] { return req.cancelled && req.cancelled(); };
  auto report = [&req](std::string_view phase, std::uint32_t current, std::uint32_t total) {
    if (req.progress) req.progress(phase, current, total);
  };
  if (cancelled()) return fail(AppError::cancelled());
  report("mux", 0, n);

  std::vector<ShotPlan> plans;
  std::optional<AppError> plan_error;
  for (const auto& shot : req.shots) {
    auto plan = plan_shot(db, req, shot.id);
    if (!plan) {
      plan_error = std::move(plan).error();
      break;
    }
    plans.push_back(std::move(*plan));
  }
  measure_shots(plans, req.spawn);
  const JoinLayout layout = layout_of(plans, req);
  std::vector<std::string> notices;
  if (plan_error) {
    // The shots before the one that is gone still render first: the first
    // failing shot in film order decides.
    std::optional<AppError> unused;
    TRY(PieceRuns(req, plans, layout, crop, 1).run(false, unused));
    return fail(std::move(*plan_error));
  }
  if (layout.notice) notices.push_back(*layout.notice);

  const fs::path output = TRY(join_media_path(req.data_dir, req.output_rel));
  std::optional<works::Project> project;
  if (auto loaded = works::load_project(db, req.project_id); loaded && *loaded) project = std::move(**loaded);
  FinishContext ctx{db, req.data_dir, req.ffmpeg, req.work_dir, output, project, req.options, notices, &req.spawn};
  const bool burn = prepare_subtitles(ctx, layout, req.shots);

  std::optional<AppError> burn_error;
  // The sound encodes beside the pieces; a rerun without subtitles changes
  // only their picture, so the samples the first runs wrote stand.
  StreamedSound sound(ctx, plans.size(), film_frames(layout));
  const std::vector<std::string> pieces =
      TRY(PieceRuns(req, plans, layout, crop, 1, sound.active() ? &sound : nullptr).run(burn, burn_error));
  if (burn_error) note_burn_failure(ctx, *burn_error);
  if (cancelled()) return fail(AppError::cancelled());
  report("concat", n, n);
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) return fail(io_error(output.parent_path().string(), ec));
  const fs::path list = req.work_dir / "pieces.txt";
  TRY(write_file_replacing(list, media::concat_list(std::vector<fs::path>(pieces.begin(), pieces.end()))));
  TRY(join_pieces_with_music(ctx, list, film_frames(layout), &sound));
  if (cancelled()) return fail(AppError::cancelled());
  return AssembledFilm{req.output_rel, joined(notices)};
}

std::string no_film_shot_text(db::SharedDb& db, std::int64_t project_id) {
  if (draws_images(db, project_id)) return "本章没有已出视频的分镜，无法合成成片（请先图生视频）";
  return "本章没有已出视频的分镜，无法合成成片（请先在编排视图里为分镜做「静图成片」，或用「导入视频」「一键铺满」配上画面）";
}

Result<FilmTask> run_chapter_film(const ServiceContext& ctx, const ChapterFilmRequest& request) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  EventSink& events = ctx.events;
  const std::int64_t task_id = TRY(insert_film_task(db, request.project_id, request.chapter_id));
  TRY(start_film_task(db, task_id));
  if (request.on_running) request.on_running(task_id);
  const fs::path work_dir = data_dir / "film_work" / std::to_string(task_id);
  std::optional<media::ClaimedFile> output;
  std::uint32_t filmed = 0;

  std::uint32_t left_out = 0;

  auto build = [&]() -> Result<AssembledFilm> {
    std::vector<StoryboardShot> shots;
    for (auto& shot : TRY(shots::query_chapter_shots(db, request.chapter_id))) {
      if (shot_media::shot_film_source(db, data_dir, shot))
        shots.push_back(std::move(shot));
      else
        ++left_out;
    }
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
  task->notice = with_left_out_notice(std::move(film->notice), left_out, filmed + left_out,
                                      draws_images(db, request.project_id));
  // Sent once the row is final: a page that reads the film on "done" finds it.
  emit_film_progress(events, "done", filmed, filmed);
  return std::move(*task);
}

Result<fs::path> chapter_film_file(const ServiceContext& ctx, std::int64_t chapter_id) {
  const auto done = TRY(newest_done_chapter_film(ctx.db, chapter_id));
  if (!done) return fail(AppError::invalid_input("本章还没有成片，无法导出"));
  const fs::path film = TRY(resolve_media_path(ctx.data_dir, *done->result_path));
  std::error_code ec;
  if (!fs::is_regular_file(film, ec)) return fail(AppError::not_found("成片文件不存在（可能已被清理），请重新生成"));
  return film;
}

Result<void> copy_chapter_film(const ServiceContext& ctx, std::int64_t chapter_id, const fs::path& dest) {
  return copy_export_file(TRY(chapter_film_file(ctx, chapter_id)), dest);
}

}  // namespace scrivane::film
