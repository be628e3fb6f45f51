/*
 * Makes the clips of one chapter in sequence and returns the ids of the shots it left alone
 * because their video came from the user. The starter stamps the request and hands the run to the
 * job list under the chapter's stop key, and the run looks up that same key before each shot. Each
 * clip is made inline by run_shot_video, so one has ended or failed before the next begins. A
 * failed clip costs only its own shot, whereas a failed query before the loop ends the run with
 * its error.
 */
#include "services/media/video/video_batch.h"

#include <map>

#include <fmt/format.h>

#include "services/media/video/video_cancel.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "services/works/project_media.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::media {

namespace {
constexpr const char* kLogTarget = "scrivane_lib::services::media";

bool has_image_path(const shots::StoryboardShot& shot) {
  return shot.image_path && !text::is_blank(*shot.image_path);
}

// Shot → the shot right after it, when that one has a picture (its status
// does not matter: it only lends its image as the last frame).
std::map<std::int64_t, std::int64_t> link_map(const std::vector<shots::StoryboardShot>& shots) {
  // Pairs neighbours in list order, whether or not the first of the pair has a picture. For shots
  // 11, 12, 13 with pictures on 12 and 13 the map is 11→12 and 12→13; the last shot never gets an
  // entry.
  std::map<std::int64_t, std::int64_t> out;
  for (std::size_t i = 0; i + 1 < shots.size(); ++i)
    if (has_image_path(shots[i + 1])) out.emplace(shots[i].id, shots[i + 1].id);
  return out;
}

bool has_unfinished_video(db::SharedDb& db, std::int64_t shot_id) {
  // Judges by the first row the query returns. A failed query counts as nothing unfinished, so the
  // shot is then attempted rather than passed over.
  auto tasks = shot_media::query_shot_media_tasks(db, shot_id, "video");
  if (!tasks || tasks->empty()) return false;
  const std::string& status = tasks->front().status;
  return status == "pending" || status == "running";
}
}  // namespace

Result<std::vector<std::int64_t>> run_chapter_video_batch(const ServiceContext& ctx, const ChapterVideoRequest& req) {
  const auto shots = TRY(shots::query_chapter_shots(ctx.db, req.chapter_id));
  const auto candidates = shot_media::imaged_shot_ids(shots);
  if (candidates.empty()) return fail(AppError::invalid_input("本章没有已出图的分镜，无法生成视频（请先出图）"));

  std::vector<std::int64_t> skipped, work;
  for (auto id : candidates) {
    // With overwrite set the query is not run at all and every candidate goes to work.
    if (!req.overwrite && TRY(shot_media::latest_done_is_user_media(ctx.db, id, "video")))
      skipped.push_back(id);
    else
      work.push_back(id);
  }
  // Having nothing left to do is a success: the caller still learns which shots were skipped.
  if (work.empty()) return skipped;

  // Built from all the chapter's shots, not from the work list, so a shot skipped here can still
  // lend its picture to the one before it.
  const auto links = req.link_next ? link_map(shots) : std::map<std::int64_t, std::int64_t>{};
  const std::string key = chapter_videos_key(req.chapter_id);
  for (auto id : work) {
    // The token is looked up anew each round, so a stop pressed during a clip is seen here even if
    // it was registered after the loop began.
    if (is_cancelled(ctx.cancels.find(key))) break;
    // Checked just before each clip, not once up front, because a task may have been started for a
    // later shot while earlier clips were rendering. Such a shot is only logged, not added to the
    // returned list.
    if (has_unfinished_video(ctx.db, id)) {
      log::info(kLogTarget, "分镜 {} 已有进行中视频任务，批量跳过", id);
      continue;
    }
    ShotVideoRequest clip;
    clip.shot_id = id;
    // The shot id keeps the stamps of one run apart: stamp S gives S_11 and S_12.
    clip.stamp = fmt::format("{}_{}", req.stamp, id);
    clip.detached = false;
    if (auto it = links.find(id); it != links.end()) clip.last_frame_shot_id = it->second;
    if (auto made = run_shot_video(ctx, clip); !made)
      log::warn(kLogTarget, "分镜 {} 图生视频失败（继续后续）: {}", id, made.error().display());
  }
  return skipped;
}

Result<std::vector<std::int64_t>> start_chapter_video_batch(const JobStart& start, ChapterVideoRequest req) {
  // Set before the run is handed over, so that all clips of the run share one base stamp and a
  // stamp supplied by the caller is replaced.
  req.stamp = works::local_time_stamp();
  return start.run_listed(chapter_job(fmt::format("vid:{}", req.chapter_id), "video", req.chapter_id),
                          shot_media::kMediaProgressEvent, chapter_videos_key(req.chapter_id),
                          [&](const ServiceContext& ctx) { return run_chapter_video_batch(ctx, req); });
}

}  // namespace scrivane::media
