// What the assembly is asked to film and each shot as it reads it: below the
// film build and the shots' runs, which both work on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/film/assembly/assembly_options.h"
#include "services/film/transitions.h"
#include "services/shot_media/film_source.h"
#include "services/shots/records.h"
#include "shared/work_share.h"

namespace scrivane::film {

using ProgressSink = std::function<void(std::string_view phase, std::uint32_t current, std::uint32_t total)>;

struct AssemblyRequest {
  std::filesystem::path data_dir;
  std::int64_t project_id = 0;
  std::string output_rel;  // media path of the film
  std::string transition;
  double transition_secs = kDefaultTransitionSecs;
  std::string ffmpeg;
  std::filesystem::path work_dir;
  std::vector<shots::StoryboardShot> shots;  // film order
  FilmAssemblyOptions options;
  ProgressSink progress;  // "mux" and "concat"; the caller sends "done" once its task row is final
  std::function<bool()> cancelled;  // asked before every clip, and before and after the join with its music
  // Where segments and join pieces render besides the calling thread (the
  // blocking pool); none renders them one after another.
  SpawnWork spawn;
};

// One shot as the film reads it, looked up in film order before anything
// renders: the join's layout needs every clip's length.
struct ShotPlan {
  shots::StoryboardShot shot;
  shot_media::FilmSource source;
  std::optional<std::string> dubbing;
  std::uint32_t frames = 0;  // from measure_shots
  std::string label, name;
};

}  // namespace scrivane::film
