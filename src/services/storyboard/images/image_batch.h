// A chapter drawn shot after shot: every shot with an image prompt whose
// visual kind is not live footage or screen material, skipping (unless told
// to overwrite) those whose current picture the user supplied. Progress goes
// out as "storyboard://image-progress", two events per drawn shot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/job_start.h"
#include "services/service_context.h"
#include "services/shots/records.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::storyboard {

inline constexpr std::string_view kImageProgressEvent = "storyboard://image-progress";

struct ImageProgress {
  SCRIVANE_ANSWER_RECORD(ImageProgress);
  std::int64_t shot_id = 0;
  std::uint64_t index = 0, total = 0;  // 1-based position among the drawn shots
  std::string phase;                   // "start" or "done"
  bool ok = true;
  std::string error;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("shotId", shot_id); v.field("index", index); v.field("total", total); v.field("phase", phase);
    v.field("ok", ok); v.field("error", error);
  }
};
void emit_image_progress(EventSink& events, const ImageProgress& progress);

struct ChapterImagesOutcome {
  SCRIVANE_ANSWER_RECORD(ChapterImagesOutcome);
  std::vector<shots::StoryboardShot> shots;  // read again after the batch
  std::vector<std::int64_t> skipped_shot_ids;
  // Drawn shots but for their blank image prompt (footage kinds are no
  // pictures to draw), in chapter order, so that the page can name them.
  std::vector<std::int64_t> unprompted_shot_ids;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("shots", shots); v.field("skipped_shot_ids", skipped_shot_ids);
    v.omit_empty("unprompted_shot_ids", unprompted_shot_ids);
  }
};

// Whether the batch may draw the shot: a non-blank image prompt and a
// trimmed visual kind other than 实拍, 产品实拍, 使用场景, 录屏, 课件.
bool shot_needs_ai_image(const shots::StoryboardShot& shot);

// A tripped token (or a shot run ending cancelled) ends the loop early and
// the outcome is still answered; a failing shot does not stop the batch.
Result<ChapterImagesOutcome> run_chapter_image_batch(const ServiceContext& ctx, std::string_view stamp,
                                                     std::int64_t chapter_id,
                                                     const CancelToken& cancel, bool overwrite);

struct ChapterImagesRequest {
  std::int64_t chapter_id = 0;
  bool overwrite = false;
};

// The stop of a chapter's batch: "img-batch:{chapter}".
std::string chapter_images_key(std::int64_t chapter_id);

// The batch as either door starts it, stamped now. The page's (`listed`) is
// listed as the running job "img:{chapter}" with its progress, under a fresh
// stop; an assistant's reports to the door's events as they are and under
// no stop, which its tool does not take.
Result<ChapterImagesOutcome> start_chapter_image_batch(const JobStart& start, const ChapterImagesRequest& req,
                                                       bool listed);

}  // namespace scrivane::storyboard
