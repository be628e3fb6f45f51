#include "services/film/assembly/piece_runs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <system_error>

#include <fmt/format.h>

#include "services/film/assembly/film_clip.h"
#include "services/film/assembly/film_finish.h"
#include "services/media/ffmpeg.h"
#include "services/media/ffmpeg_banner.h"
#include "services/media/video/video_probe.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/work_share.h"

namespace scrivane::film {
namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::services::film";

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
  // A file gone since its task ended is said to be gone: ffmpeg's refusal
  // of it would read as a broken file.
  if (std::error_code ec; !std::filesystem::is_regular_file(plan.source.path, ec)) {
    const bool video = plan.source.kind == shot_media::FilmSource::Kind::Video;
    return fail(AppError::custom(fmt::format(
        "{}的{}「{}」无法合成：{}，请重新生成或重新导入该镜{}", plan.label, video ? "视频" : "画面图片", plan.name,
        video ? media::kMissingClipText : media::kMissingPictureText, video ? "视频" : "画面")));
  }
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
    // The picture is on the film's frame grid already, exactly its frames:
    // an fps filter after the fit would read the chain's end as a time and
    // drop the last frame after an overlay, or add one after the trim of a
    // clip as long as its shot.
    const std::string suffix =
        fmt::format(",{}format=yuv420p,setsar=1,settb=AVTB", output_range ? "scale=out_range=tv," : "");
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

// The runs of render_pieces, claimed in `run_order`.
class PieceRuns {
 public:
  PieceRuns(const AssemblyRequest& req, std::span<const ShotPlan> plans, const JoinLayout& layout, bool crop,
            StreamedSound* sound)
      : req_(req), plans_(plans), layout_(layout), crop_(crop), n_(plans.size()), prepared_(n_),
        prepare_errors_(n_), sources_(n_), ready_(n_), finished_(n_), outcomes_(n_), burned_(n_), sound_(sound) {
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
  std::size_t reported_ = 1;  // "mux 0" went out before the shots were read
  StreamedSound* sound_;  // fed each piece's samples, when the film's sound streams
};

}  // namespace

Result<std::vector<std::string>> render_pieces(const AssemblyRequest& req, std::span<const ShotPlan> plans,
                                               const JoinLayout& layout, bool crop, bool burn,
                                               std::optional<AppError>& burn_error, StreamedSound* sound) {
  return PieceRuns(req, plans, layout, crop, sound).run(burn, burn_error);
}

}  // namespace scrivane::film
