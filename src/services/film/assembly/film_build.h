// The chapter film: every shot with a picture source (a finished clip, or a
// still) becomes one segment of exactly known length with its dubbing or
// silence; the segments are joined, subtitles burned in when enabled, the
// work's background music mixed under the voices, and the build recorded as
// a film_task row. The assembly is shared with variant films, which differ
// only by their FilmAssemblyOptions, progress sink and cancel check. The job
// is chapter_film_job.cpp, the assembly film_build.cpp and the shots' runs
// side by side piece_runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/film/assembly/assembly_request.h"
#include "services/film/film_records.h"
#include "services/film/transitions.h"
#include "services/shots/records.h"
#include "shared/error.h"
#include "shared/events.h"
#include "shared/work_share.h"
#include "services/service_context.h"

namespace scrivane::film {

inline constexpr std::string_view kFilmProgressEvent = "film://progress";
inline constexpr std::string_view kFilmFitModeKey = "film_fit_mode";

// With dubbing of length d: the voice starts 0.25 s in and 0.5 s of silence
// follow, never under 1.6 s; 3.25 s when the probe failed.
double dubbed_clip_secs(std::optional<double> dubbing_secs);
bool is_crop_fit_mode(std::string_view value);

struct FilmProgress {
  std::string phase;  // "mux", "concat", "done"
  std::uint32_t current = 0, total = 0;
  nlohmann::ordered_json to_json() const;
};
void emit_film_progress(EventSink& events, std::string_view phase, std::uint32_t current, std::uint32_t total);

struct AssembledFilm {
  std::string path;                   // output_rel
  std::optional<std::string> notice;  // the notices joined with "；"
};
Result<AssembledFilm> assemble_film(db::SharedDb& db, const AssemblyRequest& request);

struct ChapterFilmRequest {
  std::int64_t project_id = 0, chapter_id = 0;
  std::string transition{kDefaultTransition};
  double transition_secs = kDefaultTransitionSecs;
  std::string stamp;  // "%Y%m%d%H%M%S" at the command's start
  SpawnWork spawn;    // as in AssemblyRequest
  // Told the task's id once its row is running, before anything is built.
  std::function<void(std::int64_t task_id)> on_running;
};

// The refusal of a chapter without any shot the film can use, naming what
// the work's own page offers: a work that draws no images (a product work)
// has neither image-to-video nor the chapter video job.
std::string no_film_shot_text(db::SharedDb& db, std::int64_t project_id);

// A film made from only some of the chapter's shots (`left_out` of `shots`
// have no picture source) says so after `notice`, and how to bring the
// others in with what the work's page offers.
std::optional<std::string> with_left_out_notice(db::SharedDb& db, std::int64_t project_id,
                                                std::optional<std::string> notice, std::uint32_t left_out,
                                                std::uint32_t shots);

// The refusal of a second build of a chapter while one runs.
inline constexpr std::string_view kChapterFilmBusy = "本章成片正在合成中，请等它完成后再生成";

// A new film_task row and a new file every time; the row ends done or
// failed with the error's display text.
Result<FilmTask> run_chapter_film(const ServiceContext& ctx, const ChapterFilmRequest& request);

// The newest whole-chapter build decides: the file of its film when it is
// done.
Result<std::filesystem::path> chapter_film_file(const ServiceContext& ctx, std::int64_t chapter_id);
// That film copied to `dest` (overwriting), which appears only once whole.
Result<void> copy_chapter_film(const ServiceContext& ctx, std::int64_t chapter_id, const std::filesystem::path& dest);

}  // namespace scrivane::film
