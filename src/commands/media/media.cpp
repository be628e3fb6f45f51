// Shot clips: image-to-video (single, long, still, a chapter's batch), their
// stops, the user's own clips, the media task lists and copying a media file
// out.
#include "commands/dispatch.h"
#include "services/media/ffmpeg_download.h"
#include "services/media/ffmpeg.h"
#include "services/media/video/local_video.h"
#include "services/media/video/video_batch.h"
#include "services/media/video/video_cancel.h"
#include "services/media/video/video_import.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "services/works/project_media.h"
#include "shared/record_json.h"
#include "shared/running_jobs.h"

namespace scrivane::commands {
namespace {

using namespace scrivane::media;

// Polls wait for minutes on end: they stay off the command pool.
SpawnWork blocking_pool(Call& call) {
  // The closure refers to the application and to nothing of the call, so it does not depend on the
  // Call object still existing. The task is moved into the pool to avoid copying whatever it
  // captured.
  return [&app = call.app()](std::function<void()> task) { app.runtime().spawn_blocking(std::move(task)); };
}


Answer task_json(const shot_media::MediaTask& task) { return record_json::write(task); }

// Starting from an explicit array makes an empty task list come out as [] and not as null.
Answer task_list(const std::vector<shot_media::MediaTask>& tasks) {
  Answer out = Answer::array();
  for (const auto& t : tasks) out.push_back(task_json(t));
  return out;
}

Reply preview_shot_video(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  // The qualifier picks the service function, because this handler has the same name and would be
  // found first.
  auto p = CMD_TRY(media::preview_shot_video(call.db(), shot_id));
  Answer out = Answer::object();
  out["prompt"] = p.prompt;
  out["duration"] = p.duration;
  out["has_first_frame"] = p.has_first_frame;
  out["supports_last_frame"] = p.supports_last_frame;
  // Both branches are wrapped in Answer because an integer and nullptr have no common type for the
  // conditional operator. The key is present even when there is no next shot; its value is then
  // null.
  out["next_shot_id"] = p.next_shot_id ? Answer(*p.next_shot_id) : Answer(nullptr);
  out["next_shot_has_image"] = p.next_shot_has_image;
  return out;
}

Reply generate_shot_video(Call& call) {
  ShotVideoRequest req;
  req.shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  req.prompt_override = CMD_TRY(call.optional<std::string>("promptOverride"));
  req.duration_override = CMD_TRY(call.optional<std::uint32_t>("durationOverride"));
  req.last_frame_shot_id = CMD_TRY(call.optional<std::int64_t>("lastFrameShotId"));
  req.stamp = works::local_time_stamp();
    // The run is handed the blocking pool as a function, so the video service can start its
    // waiting work without knowing the application.
    req.spawn = blocking_pool(call);
  // Registered before the run starts and under the key that cancel_shot_video trips, so a stop
  // sent early in the run finds a token. The arguments are read first, so a bad one returns
  // without leaving a token behind.
  call.state().cancel_tokens.register_token(shot_video_key(req.shot_id));
  return task_json(CMD_TRY(run_shot_video(call.services(), req)));
}

// The ffmpeg that still and long clips run: the one found, or fetched on
// demand when a download is configured.
FfmpegSource ffmpeg_for(Call& call) {
    // Nothing is looked up or downloaded here. The lambda keeps its own services context, and the
    // check happens when the clip code calls it; a failure then surfaces as that call's Result.
    return [ctx = call.services()]() -> Result<std::string> { return media::ensure_ffmpeg_installed(ctx); };
}

Reply generate_shot_video_long(Call& call) {
  LongVideoRequest req;
  req.shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  req.target_secs = CMD_TRY(call.required<std::uint32_t>("targetSecs"));
  req.stamp = works::local_time_stamp();
  // The long clip shares its key with the single clip, so one cancel_shot_video serves both, and
  // the two kinds are not told apart by key for the same shot.
  call.state().cancel_tokens.register_token(shot_video_key(req.shot_id));
  return task_json(CMD_TRY(run_long_shot_video(call.services(), req, ffmpeg_for(call))));
}

Reply generate_shot_still_video(Call& call) {
  StillVideoRequest req;
  req.shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  // A double, so 2.5 is accepted, while the long clip's targetSecs is a whole unsigned number.
  req.duration = CMD_TRY(call.required<double>("duration"));
  req.stamp = works::local_time_stamp();
  // This handler has the same name as the service function, so plain lookup stops here; the
  // three-argument function is found through the namespaces of its arguments.
  return task_json(CMD_TRY(generate_shot_still_video(call.services(), req, ffmpeg_for(call))));
}

Reply generate_chapter_videos(Call& call) {
  ChapterVideoRequest req;
  req.chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  // Both switches are off unless the page sends them: a request with just the chapter id neither
  // links to the next shot nor overwrites.
  req.link_next = CMD_TRY(call.optional<bool>("linkNext")).value_or(false);
  req.overwrite = CMD_TRY(call.optional<bool>("overwrite")).value_or(false);
  Answer out = Answer::object();
  // As with chapter dubbing, the answer lists the skipped shots, and the batch is started with the
  // job_start context. Its stop goes through cancel_chapter_videos.
  out["skipped_shot_ids"] = CMD_TRY(start_chapter_video_batch(call.job_start(), req));
  return out;
}

// The chapter-wide jobs running now, so that a reloaded page shows them again.
Reply list_running_jobs(Call& call) {
  Answer out = Answer::array();
  for (const auto& job : call.state().running_jobs.list()) out.push_back(job.to_json());
  return out;
}

Reply cancel_shot_video(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  // The key must be built by the same shot_video_key as at registration; a key made in another way
  // would match no token. The answer is null whether or not a clip was running.
  trip_video_key(call.state().cancel_tokens, shot_video_key(shot_id));
  return Answer(nullptr);
}

Reply cancel_chapter_videos(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  // This trips the chapter's own key, which differs from the per-shot key used above.
  trip_video_key(call.state().cancel_tokens, chapter_videos_key(chapter_id));
  return Answer(nullptr);
}

Reply import_shot_video(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
  // The import runs within the command and answers with the resulting task, so the page needs no
  // second request to show it.
  return task_json(CMD_TRY(
      import_shot_video_file(call.services(), shot_id, src, works::local_time_stamp())));
}

Reply import_chapter_videos(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto srcs = CMD_TRY(call.required<std::vector<std::string>>("srcPaths"));
  return Answer(CMD_TRY(
      import_chapter_video_files(call.services(), chapter_id, srcs, works::local_time_stamp())));
}

Reply export_media_file(Call& call) {
  auto rel = CMD_TRY(call.required<std::string>("relPath"));
  auto dest = CMD_TRY(call.required<std::string>("dest"));
  // The copy is given the data directory and the relative path separately, so relPath is meant to
  // be relative to that directory. A failure leaves through CMD_TRY, so null means the copy
  // reported success.
  CMD_TRY(copy_media_file(call.app().data_dir(), rel, dest));
  return Answer(nullptr);
}

Reply list_media_tasks_for_shot(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  auto kind = CMD_TRY(call.required<std::string>("kind"));
  // The kind is passed on as text and is not checked here; the chapter list below takes no kind at
  // all.
  return task_list(CMD_TRY(shot_media::query_shot_media_tasks(call.db(), shot_id, kind)));
}

Reply list_chapter_media_tasks(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  return task_list(CMD_TRY(shot_media::query_chapter_media_tasks(call.db(), chapter_id)));
}

// A handler missing from this table cannot be reached by name, since the handlers themselves are
// private to this file.
constexpr CommandSpec kMedia[] = {
    {"preview_shot_video", false, preview_shot_video},
    {"generate_shot_video", true, generate_shot_video},
    {"generate_shot_video_long", true, generate_shot_video_long},
    {"generate_shot_still_video", true, generate_shot_still_video},
    {"generate_chapter_videos", true, generate_chapter_videos},
    {"cancel_shot_video", false, cancel_shot_video},
    {"cancel_chapter_videos", false, cancel_chapter_videos},
    {"import_shot_video", false, import_shot_video},
    {"import_chapter_videos", false, import_chapter_videos},
    {"export_media_file", false, export_media_file},
    {"list_media_tasks_for_shot", false, list_media_tasks_for_shot},
    {"list_chapter_media_tasks", false, list_chapter_media_tasks},
    {"list_running_jobs", false, list_running_jobs},
};

}  // namespace

std::span<const CommandSpec> media_commands() { return kMedia; }

}  // namespace scrivane::commands
