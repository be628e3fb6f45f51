/*
 * Counts what a chapter's shots have produced: current images, how many of those are not from the
 * AI, videos and dubbing. The summary reads the live shots once, then asks the two helpers about
 * each shot in turn, and the first failing read ends it with that error.
 */
#include "services/storyboard/shots/summary.h"

#include "services/shot_media/media_task.h"
#include "services/shots/shot_rows.h"
#include "shared/text.h"

namespace scrivane::storyboard {

Result<std::optional<std::string>> current_image_source(db::SharedDb& db, const shots::StoryboardShot& shot) {
  if (!shot.image_path || text::is_blank(*shot.image_path)) return std::optional<std::string>{};
  const auto candidate = TRY(shots::find_shot_image_by_path(db, shot.id, *shot.image_path));
  // A path without a candidate row falls back to "ai", so it counts as an image but not as a user
  // image.
  return std::optional<std::string>(candidate ? candidate->source : "ai");
}

Result<bool> latest_done_media_task_of_kind(db::SharedDb& db, std::int64_t shot_id, std::string_view kind) {
  for (const auto& task : TRY(shot_media::query_shot_media_tasks(db, shot_id, kind))) {
    // Tasks that are not done are passed over; the first done one decides and ends the loop. A
    // failed retry therefore does not hide an earlier finished result.
    if (task.status != "done") continue;
    return task.result_path && !text::is_blank(*task.result_path);
  }
  return false;
}

Result<shots::ChapterArtifactSummary> chapter_artifact_summary(db::SharedDb& db, std::int64_t chapter_id) {
  shots::ChapterArtifactSummary out;
  const auto shots = TRY(shots::query_chapter_shots(db, chapter_id));
  out.shots = shots.size();
  for (const auto& shot : shots) {
    if (const auto source = TRY(current_image_source(db, shot))) {
      ++out.shots_with_image;
      // Any source other than "ai" counts here, not just "user".
      if (*source != "ai") ++out.user_images;
    }
    if (TRY(latest_done_media_task_of_kind(db, shot.id, "video"))) ++out.videos;
    if (TRY(latest_done_media_task_of_kind(db, shot.id, "tts"))) ++out.audios;
  }
  return out;
}

}  // namespace scrivane::storyboard
