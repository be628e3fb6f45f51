#include "mcp/tool_arms.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "mcp/answer_paths.h"
#include "mcp/args.h"
#include "mcp/local_files.h"
#include "mcp/timestamp.h"
#include "mcp/tool_forms.h"
#include "services/film/assembly/chapter_film_job.h"
#include "services/film/film_records.h"
#include "services/media/audio/audio_import.h"
#include "services/media/audio/chapter_audio.h"
#include "services/media/audio/shot_audio.h"
#include "services/media/video/shot_video.h"
#include "services/media/video/video_batch.h"
#include "services/media/video/video_import.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/image_batch.h"
#include "services/storyboard/images/image_render.h"
#include "services/shots/shot_rows.h"
#include "services/writing/voices.h"
#include "shared/record_json.h"

namespace scrivane::mcp {
namespace {

namespace fs = std::filesystem;
using shot_media::MediaTask;
using shots::ShotImage;
using shots::StoryboardShot;

constexpr std::string_view kVideoNote =
    "已提交本章逐镜图生视频任务，用 list_chapter_media_tasks 轮询 status / result_absolute_path；skippedShotIds "
    "为因已有自导入 / 静图成片视频而默认跳过的镜头（overwrite=true 可覆盖）";
constexpr std::string_view kDubbingNote =
    "已提交本章逐镜配音任务，用 list_chapter_media_tasks 轮询；skippedShotIds 为因已有自导入配音而默认跳过的镜头（overwrite=true 可覆盖）";

constexpr std::string_view kVideoExtensions[] = {"mp4", "mov", "webm", "mkv", "m4v"};
constexpr std::uint64_t kVideoLimit = 2147483648ull;
constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg", "webp"};
constexpr std::uint64_t kImageLimit = 52428800ull;
constexpr std::string_view kAudioExtensions[] = {"mp3", "wav", "m4a", "aac", "ogg", "flac"};
constexpr std::uint64_t kAudioLimit = 209715200ull;

Json shot_json(const StoryboardShot& shot, const fs::path& data_dir) {
  Json out(record_json::write(shot));
  add_absolute_path_field(out, data_dir, "image_path", "image_absolute_path");
  return out;
}

Json image_json(const ShotImage& image, const fs::path& data_dir) {
  Json out(record_json::write(image));
  add_absolute_path_field(out, data_dir, "path", "absolute_path");
  return out;
}

template <class Task>
Json task_json(const Task& task, const fs::path& data_dir) {
  Json out = record(task);
  add_absolute_path_field(out, data_dir, "result_path", "result_absolute_path");
  return out;
}

Json image_list_json(const std::vector<ShotImage>& images, const fs::path& data_dir) {
  Json out = Json::array();
  for (const auto& image : images) out.push_back(image_json(image, data_dir));
  return out;
}

Json ref_image_json(const std::string& rel, const fs::path& data_dir) {
  return Json{{"refImagePath", rel}, {"absolutePath", (data_dir / rel).string()}};
}

// Written out: its service takes a job record, the flag defaulting to true.
RpcResult<Json> generate_shot_image(const McpHost& host, const Json& args, const McpCaller&) {
  storyboard::ShotImageJob job;
  job.shot_id = TRY_RPC(required_int_arg(args, "shotId"));
  job.set_current = TRY_RPC(typed_flag_arg(args, "setCurrent")).value_or(true);
  job.stamp = local_timestamp();
  return paths_call<storyboard::render_shot_image, shot_json>(host, job);
}

// A user's own clip or recording, a checked local file, imported as the
// shot's newest media task. Written out: the file is read through the fence,
// which needs the host.
template <auto Import>
RpcResult<Json> import_own_media(const McpHost& host, const Json& args, std::span<const std::string_view> extensions,
                                 std::uint64_t limit) {
  const auto shot_id = TRY_RPC(required_int_arg(args, "shotId"));
  const FencedFile src = TRY_RPC(read_local_file_arg(args, "srcPath", extensions, limit, local_file_context(host)));
  return paths_call<Import, task_json<MediaTask>>(host, shot_id, src.held().string(), local_timestamp());
}

// Written out: a fenced file (import_own_media).
RpcResult<Json> import_shot_video(const McpHost& host, const Json& args, const McpCaller&) {
  return import_own_media<media::import_shot_video_file>(host, args, kVideoExtensions, kVideoLimit);
}

// Written out: a fenced file, and the answer holds the shot read after it.
RpcResult<Json> import_shot_image(const McpHost& host, const Json& args, const McpCaller&) {
  const auto shot_id = TRY_RPC(required_int_arg(args, "shotId"));
  const FencedFile src =
      TRY_RPC(read_local_file_arg(args, "srcPath", kImageExtensions, kImageLimit, local_file_context(host)));
  const fs::path dir = TRY_RPC(rpc_app_data_dir(host));
  const auto image = TRY_RPC(
      storyboard::import_candidate_image(host.services(), shot_id, src.held(), local_timestamp()));
  const auto shot = TRY_RPC(shots::get_storyboard_shot(host.db(), shot_id));
  if (!shot) return rpc_fail("notfound", fmt::format("未找到: 分镜 '{}' 不存在", shot_id));
  return Json{{"image", image_json(image, dir)}, {"shot", shot_json(*shot, dir)}};
}

// Written out: a fenced file (import_own_media).
RpcResult<Json> import_shot_audio(const McpHost& host, const Json& args, const McpCaller&) {
  return import_own_media<media::import_shot_audio_file>(host, args, kAudioExtensions, kAudioLimit);
}

Json chapter_images_json(const storyboard::ChapterImagesOutcome& outcome, const fs::path& data_dir) {
  Json shots = Json::array();
  for (const auto& shot : outcome.shots) shots.push_back(shot_json(shot, data_dir));
  return Json{{"shots", std::move(shots)},
              {"skipped_shot_ids", outcome.skipped_shot_ids},
              {"skipped_count", outcome.skipped_shot_ids.size()}};
}

// Written out: a request record with a flag, the batch started for the window.
RpcResult<Json> generate_chapter_images(const McpHost& host, const Json& args, const McpCaller&) {
  storyboard::ChapterImagesRequest req;
  req.chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  req.overwrite = TRY_RPC(typed_flag_arg(args, "overwrite")).value_or(false);
  return paths_call<storyboard::start_chapter_image_batch, chapter_images_json>(host, host.job_start(host.events),
                                                                                 req, false);
}

// Written out: its request also carries how the poll goes on after the answer.
RpcResult<Json> generate_shot_video(const McpHost& host, const Json& args, const McpCaller&) {
  media::ShotVideoRequest req;
  req.shot_id = TRY_RPC(required_int_arg(args, "shotId"));
  req.last_frame_shot_id = TRY_RPC(typed_int_arg(args, "lastFrameShotId"));
  req.stamp = local_timestamp();
  req.detached = true;  // answers once the service took the clip; the poll goes on in the background
  req.spawn = blocking_pool(host);
  return paths_call<media::run_shot_video, task_json<MediaTask>>(host, req);
}

// A chapter batch as an assistant starts it: answered once started, with
// the shots it passes over. The page's stop for the chapter trips it,
// whoever started it.
template <class Request, auto Start>
RpcResult<Json> started_batch(const McpHost& host, const Request& req, std::string_view note) {
  TRY_RPC(rpc_app_data_dir(host));  // a job the program's window follows
  auto skipped = TRY_RPC(Start(host.job_start(host.events), req));
  return Json{{"ok", true}, {"skippedShotIds", std::move(skipped)}, {"note", note}};
}

// Written out: a request record with two flags, answered with a note.
RpcResult<Json> generate_chapter_videos(const McpHost& host, const Json& args, const McpCaller&) {
  media::ChapterVideoRequest req;
  req.chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  req.link_next = TRY_RPC(typed_flag_arg(args, "linkNext")).value_or(false);
  req.overwrite = TRY_RPC(typed_flag_arg(args, "overwrite")).value_or(false);
  return started_batch<media::ChapterVideoRequest, media::start_chapter_video_batch>(host, req, kVideoNote);
}

// Written out: a request record with two flags, answered with a note.
RpcResult<Json> generate_chapter_audios(const McpHost& host, const Json& args, const McpCaller&) {
  media::ChapterDubbingRequest req;
  req.chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  req.allow_unconfigured = TRY_RPC(typed_flag_arg(args, "allowUnconfigured")).value_or(false);
  req.overwrite = TRY_RPC(typed_flag_arg(args, "overwrite")).value_or(false);
  return started_batch<media::ChapterDubbingRequest, media::start_chapter_dubbing>(host, req, kDubbingNote);
}

// Written out: the film is answered as running at once, a mode no form passes.
RpcResult<Json> generate_chapter_film(const McpHost& host, const Json& args, const McpCaller&) {
  film::ChapterFilmRequest req;
  req.project_id = TRY_RPC(required_int_arg(args, "projectId"));
  req.chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  return paths_call<film::start_chapter_film, task_json<film::FilmTask>>(host, host.job_start(host.events),
                                                                         std::move(req), film::FilmAnswer::Running);
}

constexpr ToolArm kArms[] = {
    {"generate_shot_image", generate_shot_image},
    {"generate_character_ref_image", with_paths<storyboard::render_character_ref_image, ref_image_json,
                                                Req<std::int64_t, "characterId">, Lenient<std::string, "promptOverride">,
                                                Stamp>},
    {"import_shot_video", import_shot_video},
    {"import_shot_image", import_shot_image},
    {"import_shot_audio", import_shot_audio},
    {"list_shot_images", with_paths<storyboard::list_shot_image_candidates, image_list_json, Req<std::int64_t, "shotId">>},
    {"set_current_shot_image", with_paths<storyboard::set_current_shot_image_candidate, shot_json,
                                          Req<std::int64_t, "shotId">, Req<std::int64_t, "imageId">>},
    {"delete_shot_image", with_paths<storyboard::delete_shot_image_candidate, shot_json, Req<std::int64_t, "imageId">>},
    {"generate_chapter_images", generate_chapter_images},
    {"generate_shot_video", generate_shot_video},
    {"generate_chapter_videos", generate_chapter_videos},
    {"generate_shot_audio", with_paths<media::dub_shot, task_json<MediaTask>, Stamp, Req<std::int64_t, "shotId">>},
    {"generate_chapter_audios", generate_chapter_audios},
    {"generate_chapter_film", generate_chapter_film},
    {"recommend_character_voice", keyed<"voiceId", by_id<writing::recommend_voice, "characterId">>},
};

}  // namespace

std::span<const ToolArm> media_arms() { return kArms; }

}  // namespace scrivane::mcp
