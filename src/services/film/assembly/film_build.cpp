#include "services/film/assembly/film_build.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "services/film/assembly/film_clip.h"
#include "services/film/assembly/film_finish.h"
#include "services/film/assembly/film_join.h"
#include "services/film/assembly/piece_runs.h"
#include "services/film/frames.h"
#include "services/media/audio/audio_duration.h"
#include "services/media/video/local_video.h"
#include "services/shot_media/film_source.h"
#include "services/shots/shot_rows.h"
#include "services/works/project.h"
#include "shared/file_write.h"
#include "shared/io_error.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/work_share.h"

namespace scrivane::film {
namespace fs = std::filesystem;
using shots::StoryboardShot;

namespace {

bool crop_fit_setting(db::SharedDb& db) {
  auto value = read_app_config_value(db, kFilmFitModeKey);
  return value && *value && is_crop_fit_mode(**value);
}

// The dubbing's played length, read as the draft and the import read it.
std::optional<double> dubbing_secs(const std::string& file) {
  auto us = media::audio_duration_us(file);
  if (!us) return std::nullopt;
  return static_cast<double>(*us) / 1e6;
}

// The request's shots were chosen from rows read before ffmpeg was found
// (perhaps downloaded) or, for a variant, before its turn to render, so each
// is read again with its picture and dubbing as the film is made of it: a
// shot deleted or left without a clip in the meantime is named, and one whose
// clip was replaced is filmed from the new one.
Result<ShotPlan> plan_shot(db::SharedDb& db, const AssemblyRequest& req, std::int64_t shot_id) {
  auto shot = TRY(shots::require_storyboard_shot(db, shot_id));
  auto source = shot_media::shot_film_source(db, req.data_dir, shot);
  if (!source) return fail(AppError::invalid_input(fmt::format("分镜 {} 还没有可用的视频，无法合成成片", shot_id)));
  ShotPlan plan;
  if (auto path = shot_media::shot_dubbing_path(db, req.data_dir, shot_id)) plan.dubbing = path->string();
  plan.label = fmt::format("镜头 {}（分镜 id {}）", shot.shot_no, shot.id);
  plan.name = source->path.filename().string();
  plan.shot = std::move(shot);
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

}  // namespace

double dubbed_clip_secs(std::optional<double> dubbing_secs) {
  if (!dubbing_secs) return 3.25;
  return std::max(*dubbing_secs + 0.25 + 0.5, 1.6);
}

bool is_crop_fit_mode(std::string_view value) { return text::ascii_lower(text::trim_whitespace(value)) == "crop"; }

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
    TRY(render_pieces(req, plans, layout, crop, false, unused));
    return fail(std::move(*plan_error));
  }
  if (layout.notice) notices.push_back(*layout.notice);

  const fs::path output = TRY(join_media_path(req.data_dir, req.output_rel));
  std::optional<works::Project> project;
  if (auto loaded = works::load_project(db, req.project_id); loaded && *loaded) project = std::move(**loaded);
  FinishContext ctx{db, req.data_dir, req.ffmpeg, req.work_dir, output, project, req.options, notices, &req.spawn};
  // The texts as read with the pictures and the dubbing, not as the request
  // listed them: a shot edited meanwhile gets its new words with its new clip.
  std::vector<StoryboardShot> read;
  read.reserve(plans.size());
  for (const auto& p : plans) read.push_back(p.shot);
  const bool burn = prepare_subtitles(ctx, layout, read);

  std::optional<AppError> burn_error;
  // The sound encodes beside the pieces; a rerun without subtitles changes
  // only their picture, so the samples the first runs wrote stand.
  StreamedSound sound(ctx, plans.size(), film_frames(layout));
  const std::vector<std::string> pieces =
      TRY(render_pieces(req, plans, layout, crop, burn, burn_error, sound.active() ? &sound : nullptr));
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

}  // namespace scrivane::film
