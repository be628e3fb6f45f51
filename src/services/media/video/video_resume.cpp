/*
 * Sorts the unfinished tasks found at start and polls the submitted video ones again.
 * take_unfinished_video_tasks hands its list to resume_video_tasks, which reads task, provider and
 * shot afresh before each poll. A task for which one of these lookups fails is skipped with its
 * row untouched.
 */
#include "services/media/video/video_resume.h"

#include <fmt/format.h>

#include "services/ai/crypto.h"
#include "services/ai/provider.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "shared/log.h"

namespace scrivane::media {

namespace {

constexpr const char* kLogTarget = "scrivane_lib::services::media";

Result<std::vector<shot_media::MediaTask>> unfinished_tasks(db::SharedDb& db) {
  auto conn = TRY(db.lock());
  return conn->query_list<shot_media::MediaTask>(
      shot_media::media_task_select() + " WHERE status IN ('pending','running') ORDER BY id ASC",
      shot_media::map_media_task_row);
}

// The provider of a submitted task as it stands now; nothing when it is gone
// or unusable, which leaves the task for a later start.
std::optional<VideoProvider> provider_of(const ServiceContext& ctx, std::int64_t provider_id) {
  auto row = ai::get_api_provider(ctx.db, provider_id);
  if (!row || !*row) return std::nullopt;
  auto key = ai::decrypt_provider_api_key(ctx.db, ctx.cipher, provider_id);
  if (!key || !*key) return std::nullopt;
  return VideoProvider{(*row)->id, (*row)->endpoint, (*row)->model, std::move(**key), (*row)->extra};
}

}  // namespace

// A failed read is logged and gives an empty list, so the caller simply has nothing to resume.
std::vector<shot_media::MediaTask> take_unfinished_video_tasks(const ServiceContext& ctx) {
  auto tasks = unfinished_tasks(ctx.db);
  if (!tasks) {
    log::warn(kLogTarget, "断点续跑：读取未完成任务失败: {}", tasks.error().display());
    return {};
  }
  std::vector<shot_media::MediaTask> submitted;
  for (auto& task : *tasks) {
    if (task.kind != "video") continue;
    // Without the service's own task id there is nothing to poll. This check is also what lets
    // resume_video_tasks dereference external_task_id unchecked.
    if (!task.external_task_id) {
      (void)shot_media::fail_media_task(ctx.db, task.id, kNotSubmittedError);
      continue;
    }
    submitted.push_back(std::move(task));
  }
  return submitted;
}

void resume_video_tasks(const ServiceContext& ctx, const std::vector<shot_media::MediaTask>& tasks) {
  for (const auto& task : tasks) {
    // Polls run one after another, so the status in `tasks` may be long out of date by the time a
    // task's turn comes.
    auto now = shot_media::get_media_task(ctx.db, task.id);
    if (!now || !*now || ((*now)->status != "pending" && (*now)->status != "running")) continue;
    if (!task.provider_id) continue;
    auto provider = provider_of(ctx, *task.provider_id);
    if (!provider) continue;
    auto shot = shots::get_storyboard_shot(ctx.db, task.shot_id);
    if (!shot || !*shot) continue;
    // The last member sets the resumed clip apart by task: task 12 of shot 5 gives "resume12",
    // hence "shot_5_resume12.mp4".
    PolledTask polled{task.id, task.shot_id, (*shot)->project_id, (*shot)->chapter_id, *task.external_task_id,
                      fmt::format("resume{}", task.id)};
    VideoCancelWatch watch(ctx.cancels, task.shot_id, (*shot)->chapter_id);
    (void)poll_video_until_done(ctx, video_client_for(*provider), polled, watch);
  }
}

}  // namespace scrivane::media
