// A chapter dubbed shot after shot: every shot with narration or dialogue,
// except those whose current dubbing the user supplied (unless overwriting).
// It first refuses when characters who speak have no voice (unless asked to
// dub anyway) and lets the AI cast the "__ai__" characters. A stop under
// "aud-batch:{chapter}" ends it between two shots with its normal result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/job_start.h"
#include "services/media/audio/shot_audio.h"
#include "services/shots/records.h"
#include "shared/cancel.h"

namespace scrivane::media {

std::string chapter_audios_key(std::int64_t chapter_id);  // "aud-batch:{id}"

// The id of the next shot from `it` on that has speech, advancing `it` past
// it; none at the end.
std::optional<std::int64_t> next_shot_with_speech(std::vector<shots::StoryboardShot>::const_iterator& it,
                                                  std::vector<shots::StoryboardShot>::const_iterator end);

struct ChapterDubbingRequest {
  std::int64_t chapter_id = 0;
  std::string stamp;
  bool allow_unconfigured = false;
  bool overwrite = false;
};

// Answers the skipped shots. Single shots that fail are logged and passed
// over; the stop is looked up under the key before every shot.
Result<std::vector<std::int64_t>> run_chapter_dubbing(const ServiceContext& ctx, const ChapterDubbingRequest& request);

// The dubbing as either door starts it: listed as the running job
// "aud:{chapter}" with its progress, stamped now, under a fresh stop (one
// pressed before this run never ends it, nor does this run's outlive it).
Result<std::vector<std::int64_t>> start_chapter_dubbing(const JobStart& start, ChapterDubbingRequest request);

}  // namespace scrivane::media
