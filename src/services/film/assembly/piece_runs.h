// The pieces of a film, one run for each shot side by side: each renders
// its shot from the source (and the frames of the shot before that its
// transition blends from), burns the subtitles in and encodes once, so that
// the pieces join by stream copy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/film/assembly/assembly_request.h"
#include "services/film/assembly/film_join.h"
#include "shared/error.h"

namespace scrivane::film {

class StreamedSound;

// The pieces in film order. Every shot's checks and probes come first, side
// by side, then the runs, each once the checks of its shot and of those
// before it are done. The progress and the outcome read as if the shots had
// rendered one after another: "mux i" goes out once the runs before i are
// done, and the first shot in film order that fails (or the cancel check
// before it) decides the error; no run starts for a shot after one that
// failed. `burn` asks for the subtitles: a run whose subtitles fail is run
// again without them, and so are the runs that had them; `burn_error` then
// holds the first failure in film order. With `sound`, each run writes its
// samples for the film's sound as well.
Result<std::vector<std::string>> render_pieces(const AssemblyRequest& req, std::span<const ShotPlan> plans,
                                               const JoinLayout& layout, bool crop, bool burn,
                                               std::optional<AppError>& burn_error, StreamedSound* sound = nullptr);

}  // namespace scrivane::film
