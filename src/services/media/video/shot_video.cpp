/*
 * Makes one image-to-video clip for a shot, with the shot's picture as first frame. run_shot_video
 * checks the request, inserts the task row, submits to the service and then either polls itself or
 * hands the polling to a spawned job. poll_video_until_done waits for the clip's address,
 * downloads the file and finishes the row. Progress is kept in the row and announced through
 * events, with the row written before the event that reports an outcome. Prompt building, provider
 * loading and client creation are separate functions because the long clip uses them too.
 */
#include "services/media/video/shot_video.h"

#include <atomic>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/crypto.h"
#include "services/ai/provider.h"
#include "services/media/media_files.h"
#include "services/media/video/clip_length.h"
#include "services/media/video/video_download.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/image_prompt.h"
#include "services/shots/shot_rows.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "tessel/protocol.h"

namespace scrivane::media {
namespace fs = std::filesystem;
using shot_media::MediaTask;
using shots::StoryboardShot;
using storyboard::shot_image_data_url;

namespace {


constexpr const char* kLogTarget = "scrivane_lib::services::media";

std::string trimmed(std::string_view s) { return std::string(text::trim_whitespace(s)); }

// Matches the whole name only. An unknown or empty camera gives null, and the caller then derives
// the motion from the shot type.
const char* camera_phrase(std::string_view camera) {
  static constexpr std::pair<std::string_view, const char*> kCameras[] = {
      {"固定", "镜头固定不动，构图稳定"},       {"推镜", "镜头缓慢推进，拉近主体"},
      {"急推", "镜头快速推近，强调情绪冲击"},   {"拉镜", "镜头缓慢拉远，交代环境与人物关系"},
      {"摇镜", "镜头水平摇移，扫视场景"},       {"移镜", "镜头平稳横移，跟随画面"},
      {"跟镜", "镜头跟随人物运动，主体保持居中"}, {"升降", "镜头缓慢升降，展现空间纵深"},
      {"环绕", "镜头环绕主体缓慢移动"},         {"手持", "手持镜头轻微晃动，纪实临场感"},
      {"变焦", "镜头变焦配合对焦变化"},
  };
  for (const auto& [key, phrase] : kCameras)
    if (key == camera) return phrase;
  return nullptr;
}

// Searches for parts of the name, so the order of the tests decides: "中近景" contains both "近" and
// "中" and gets the close phrase because "近" is tested first.
const char* shot_type_phrase(std::string_view shot_type) {
  if (text::contains(shot_type, "特写")) return "镜头缓慢轻推，聚焦面部表情";
  if (text::contains(shot_type, "近")) return "镜头轻微手持微晃，贴近人物";
  if (text::contains(shot_type, "中")) return "镜头平稳，轻微跟随人物动作";
  if (text::contains(shot_type, "全")) return "镜头缓慢平移，展现全身动作";
  if (text::contains(shot_type, "远")) return "镜头缓慢拉远或横移，交代环境";
  return "镜头平稳自然";
}

bool has_image(const StoryboardShot& shot) { return shot.image_path && !text::is_blank(*shot.image_path); }

Result<MediaTask> read_task(db::SharedDb& db, std::int64_t task_id) {
  auto task = TRY(shot_media::get_media_task(db, task_id));
  if (!task) return fail(AppError::not_found(fmt::format("任务 '{}' 不存在", task_id)));
  return std::move(*task);
}


}  // namespace

// Keeps the service's invalid-input errors apart from the rest, so that callers can still tell
// them from other failures.
AppError media_error(const tessel::MediaError& error) {
  return error.is_invalid_input() ? AppError::invalid_input(error.text()) : AppError::custom(error.text());
}

void emit_video_progress(const ServiceContext& ctx, std::int64_t task_id, std::int64_t shot_id, std::string_view phase,
                         std::string_view result_path, std::string_view error) {
  shot_media::emit_media_progress(ctx.events, task_id, shot_id, "video", phase, result_path, error);
}

// A prompt stored with the shot replaces everything below. Otherwise the parts are joined with
// "。": a "近景" shot with camera "推镜" starts with "近景镜头", then the angle if there is one, then the
// slow push-in, followed by action, scene, the rule on voices and the request to keep to the first
// frame.
std::string build_video_prompt(const StoryboardShot& shot) {
  if (!text::is_blank(shot.video_prompt)) return trimmed(shot.video_prompt);
  std::vector<std::string> parts;
  if (auto type = trimmed(shot.shot_type); !type.empty()) parts.push_back(type + "镜头");
  if (auto angle = storyboard::camera_angle_prompt(shot); !angle.empty()) parts.push_back(std::move(angle));
  const char* motion = camera_phrase(text::trim_whitespace(shot.camera));
  parts.emplace_back(motion ? motion : shot_type_phrase(text::trim_whitespace(shot.shot_type)));
  parts.push_back(text::is_blank(shot.action) ? std::string("画面：人物自然的细微动态与表情")
                                               : "画面：" + trimmed(shot.action));
  if (!text::is_blank(shot.scene)) parts.push_back("场景：" + trimmed(shot.scene));
  parts.emplace_back(text::is_blank(shot.dialogue)
                         ? "不要生成任何语音 / 旁白 / 人声（可保留环境背景音）"
                         : "人物可随台词自然开合嘴唇做出说话口型，但不要生成任何语音 / 旁白 / 人声（可保留环境背景音）");
  parts.emplace_back("保持首帧的人物形象、构图与光线一致，运动自然流畅，避免画面跳变或角色变形");
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "。";
    out += parts[i];
  }
  return out;
}

// Works out what a clip would be asked for, without inserting a task or contacting the service.
// Only a shot that cannot be loaded makes it fail.
Result<ShotVideoPreview> preview_shot_video(db::SharedDb& db, std::int64_t shot_id) {
  const StoryboardShot shot = TRY(shots::require_storyboard_shot(db, shot_id));
  ShotVideoPreview out;
  out.prompt = build_video_prompt(shot);
  out.duration = target_clip_secs(shot.shot_type, speech_secs(shot.dialogue, shot.narration));
  out.has_first_frame = has_image(shot);
  // Any failure to read the provider only means no last frame is offered.
  if (auto id = ai::find_provider_id_by_kind(db, "video"); id && *id)
    if (auto row = ai::get_api_provider(db, **id); row && *row)
      out.supports_last_frame = tessel::is_generic_video_api((*row)->endpoint, (*row)->extra);
  if (auto shots = shots::query_chapter_shots(db, shot.chapter_id)) {
    // Stops one short of the end, so the chapter's last shot has no next shot and the fields keep
    // their defaults.
    for (std::size_t i = 0; i + 1 < shots->size(); ++i)
      if ((*shots)[i].id == shot.id) {
        out.next_shot_id = (*shots)[i + 1].id;
        out.next_shot_has_image = has_image((*shots)[i + 1]);
        break;
      }
  }
  return out;
}

// Checks from the outside in: a provider is configured, its row exists, it has an endpoint, it has
// a key. Each gap has its own message, so the user learns which setting to complete. The result
// holds the decrypted key.
Result<VideoProvider> load_video_provider(db::SharedDb& db, const Cipher& cipher) {
  auto id = TRY(ai::find_provider_id_by_kind(db, "video"));
  if (!id) return fail(AppError::provider_not_configured("video", "尚未配置视频供应商，请在 设置 → 视频 添加并启用"));
  auto row = TRY(ai::get_api_provider(db, *id));
  if (!row) return fail(AppError::not_found("视频供应商不存在"));
  if (text::is_blank(row->endpoint))
    return fail(AppError::provider_not_configured("video", "视频供应商未配置端点，请在 设置 → 视频 补全"));
  auto key = TRY(ai::decrypt_provider_api_key(db, cipher, row->id));
  if (!key)
    return fail(AppError::provider_not_configured("video", "视频供应商尚未配置 API Key，请在 设置 → 视频 填写"));
  return VideoProvider{row->id, row->endpoint, row->model, std::move(*key), row->extra};
}

tessel::VideoClient video_client_for(const VideoProvider& p) {
  return tessel::detect_video_vendor(p.endpoint, p.model, p.api_key, p.extra);
}

// Expects a task that has already been submitted, with the service's id in it. A cancel is looked
// for before each wait, so one that arrives during the wait takes effect only after the query that
// follows. With 5 s and 180 polls the waiting alone adds up to 15 minutes.
Result<MediaTask> poll_video_until_done(const ServiceContext& ctx, const tessel::VideoClient& client,
                                        const PolledTask& task, const VideoCancelWatch& watch) {
  const std::uint32_t max_polls = ctx.video_poll.max_polls;
  std::optional<std::string> url;
  for (std::uint32_t i = 0; i < max_polls && !url; ++i) {
    if (watch.cancelled()) {
      (void)shot_media::update_media_task_cancelled(ctx.db, task.task_id);
      emit_video_progress(ctx, task.task_id, task.shot_id, "cancelled", "", "已取消");
      return fail(AppError::cancelled());
    }
    // Polls block their worker, which is why they run on the blocking pool.
    std::this_thread::sleep_for(ctx.video_poll.interval);
    emit_video_progress(ctx, task.task_id, task.shot_id, "running");
    auto state = tessel::query_video_task(client, task.external_id);
    // A failed query says nothing about the clip itself, so it only costs one of the polls.
    if (!state) {
      log::warn(kLogTarget, "图生视频轮询出错（将重试）: {}", state.error().text());
      continue;
    }
    if (state->is_failed()) {
      // The same reworded reason goes to the row, the event and the returned error.
      const std::string message = tessel::describe_moderation_rejection(state->reason());
      (void)shot_media::fail_media_task(ctx.db, task.task_id, message);
      emit_video_progress(ctx, task.task_id, task.shot_id, "failed", "", message);
      return fail(AppError::custom(fmt::format("图生视频失败: {}", message)));
    }
    if (state->is_succeeded()) url = state->url();
  }
  // Running out of polls is not recorded as a failure on the row, because the service may still be
  // working on the clip. Only the event and the error report it.
  if (!url) {
    emit_video_progress(ctx, task.task_id, task.shot_id, "timeout", "", kVideoTimeoutNote);
    return fail(AppError::custom("图生视频轮询超时（任务仍在云端，可稍后续跑/重试）"));
  }

  // The name is claimed only once there is something to download, so a cancelled, failed or
  // timed-out clip leaves no empty file.
  const ClaimedFile file = TRY(claim_media_file(ctx.data_dir, shot_video_folder(task.project_id, task.chapter_id),
                                                fmt::format("shot_{}_{}", task.shot_id, task.stamp), ".mp4"));
  if (auto downloaded = download_video_file(*url, file.abs); !downloaded) {
    // Without this the empty claimed file would stay and keep its name occupied.
    remove_quietly(file.abs);
    return fail(std::move(downloaded).error());
  }
  TRY(shot_media::finish_media_task(ctx.db, task.task_id, file.rel));
  emit_video_progress(ctx, task.task_id, task.shot_id, "done", file.rel, "");
  return read_task(ctx.db, task.task_id);
}

namespace {

// The background poll of a detached clip: the outcome shows in the row and
// the events only.
void background_poll(ServiceContext ctx, tessel::VideoClient client, PolledTask task, VideoCancelWatch watch) {
  (void)poll_video_until_done(ctx, client, task, watch);
}

// The last frame is optional: if the provider does not support one, or the other shot's picture
// cannot be read, this is logged and the clip is made from its first frame alone.
std::string last_frame_for(const ServiceContext& ctx, const VideoProvider& provider, std::int64_t shot_id,
                           std::int64_t last_shot_id) {
  if (!tessel::is_generic_video_api(provider.endpoint, provider.extra)) {
    log::info(kLogTarget, "当前视频供应商不支持首尾帧，忽略尾帧镜 {}（分镜 {}）", last_shot_id, shot_id);
    return {};
  }
  auto frame = shot_image_data_url(ctx, last_shot_id);
  if (!frame) {
    log::warn(kLogTarget, "分镜 {} 取尾帧（镜 {}）失败，退回纯首帧: {}", shot_id, last_shot_id,
              frame.error().display());
    return {};
  }
  log::info(kLogTarget, "分镜 {} 启用首尾帧衔接（尾帧取自镜 {}）", shot_id, last_shot_id);
  return std::move(*frame);
}

}  // namespace

Result<MediaTask> run_shot_video(const ServiceContext& ctx, const ShotVideoRequest& req) {
  // Trips older than this start are not meant for this clip.
  const StoryboardShot shot = TRY(shots::require_storyboard_shot(ctx.db, req.shot_id));
  VideoCancelWatch watch(ctx.cancels, shot.id, shot.chapter_id);
  if (!has_image(shot)) return fail(AppError::invalid_input("请先给该分镜出图，再生成视频（图作首帧）"));
  const VideoProvider provider = TRY(load_video_provider(ctx.db, ctx.cipher));
  // Read before the row is inserted, so a picture that cannot be loaded fails the request without
  // leaving a task.
  std::string first_frame = TRY(shot_image_data_url(ctx, shot.id));

  const std::int64_t task_id = TRY(shot_media::insert_media_task(ctx.db, shot.id, "video", provider.id));
  tessel::VideoRequest request = tessel::default_video_request();
  // A blank override counts as none, so clearing the text brings the built prompt back.
  request.prompt = req.prompt_override && !text::is_blank(*req.prompt_override) ? trimmed(*req.prompt_override)
                                                                                : build_video_prompt(shot);
  // An override is snapped as well, 7 becoming 8 for example. Without one, the length follows from
  // the dialogue, the narration and the shot type.
  request.duration = req.duration_override
                         ? snap_video_secs(*req.duration_override)
                         : target_clip_secs(shot.shot_type, speech_secs(shot.dialogue, shot.narration));
  request.first_frame = std::move(first_frame);
  if (req.last_frame_shot_id) request.last_frame = last_frame_for(ctx, provider, shot.id, *req.last_frame_shot_id);
  tessel::VideoClient client = video_client_for(provider);

  emit_video_progress(ctx, task_id, shot.id, "submit");
  auto external = tessel::submit_video_task(client, request);
  if (!external) {
    // The row and the event get the reworded reason, while the returned error keeps the service's
    // own text and its kind.
    const std::string message = tessel::describe_moderation_rejection(external.error().text());
    (void)shot_media::fail_media_task(ctx.db, task_id, message);
    emit_video_progress(ctx, task_id, shot.id, "failed", "", message);
    return fail(media_error(external.error()));
  }
  // Stores the service's id in the row before any polling starts.
  TRY(shot_media::mark_media_task_running(ctx.db, task_id, *external));

  PolledTask polled{task_id, shot.id, shot.project_id, shot.chapter_id, *external, req.stamp};
    // Detaching needs both the wish and a spawn function. Without either, the call blocks here
    // until the clip is done, cancelled, failed or timed out.
    if (!req.detached || !req.spawn) return poll_video_until_done(ctx, client, polled, watch);
  emit_video_progress(ctx, task_id, shot.id, "running");
  // The job may outlive this call, so it captures by value. The client is moved into it and must
  // not be used here afterwards.
  req.spawn([ctx, client = std::move(client), polled, watch] { background_poll(ctx, client, polled, watch); });
  // Returns the task as it stands now, normally still running; the outcome follows through the row
  // and the events.
  return read_task(ctx.db, task_id);
}

}  // namespace scrivane::media
