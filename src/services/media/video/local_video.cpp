/*
 * Makes two kinds of clip with a local ffmpeg. The still clip is rendered straight into a claimed
 * file, and its task row is written only afterwards, already finished. The long clip gets its row
 * first, then loops: submit a segment, poll it, download it into a work folder and take a frame
 * from its end to open the next one. LongJob holds what these steps share, while
 * run_long_shot_video keeps the order and records failures on the row. The segments are finally
 * joined into one claimed file and the work folder is removed.
 */
#include "services/media/video/local_video.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "services/ai/crypto.h"
#include "services/media/ffmpeg.h"
#include "services/media/media_files.h"
#include "services/media/video/clip_length.h"
#include "services/media/video/still_clip.h"
#include "services/media/video/video_download.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/image_files.h"
#include "services/shots/shot_rows.h"
#include "shared/file_read.h"
#include "shared/file_write.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"

namespace scrivane::media {
namespace fs = std::filesystem;
using shot_media::MediaTask;
using shots::StoryboardShot;
using storyboard::shot_image_data_url;

namespace {

constexpr const char* kLogTarget = "scrivane_lib::services::media";
constexpr std::uint32_t kSegmentSecs = 5;
constexpr std::uint32_t kMaxSegments = 6;

bool has_image(const StoryboardShot& shot) { return shot.image_path && !text::is_blank(*shot.image_path); }

Result<MediaTask> read_task(db::SharedDb& db, std::int64_t task_id, std::string missing) {
  auto task = TRY(shot_media::get_media_task(db, task_id));
  if (!task) return fail(AppError::not_found(std::move(missing)));
  return std::move(*task);
}

void remove_tree_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

// ---- still ----

Result<MediaTask> generate_shot_still_video(const ServiceContext& ctx, const StillVideoRequest& req,
                                            const FfmpegSource& ffmpeg) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  const StoryboardShot shot = TRY(shots::require_storyboard_shot(db, req.shot_id));
  if (!has_image(shot)) return fail(AppError::invalid_input("请先给该分镜出图，再生成静图视频"));
  const fs::path image = TRY(resolve_media_path(data_dir, std::string(text::trim_whitespace(*shot.image_path))));
  std::error_code ec;
  if (!fs::is_regular_file(image, ec)) return fail(AppError::invalid_input("分镜出图文件不存在"));
  // NaN is caught separately because std::clamp would hand it back unchanged. A duration left at 0
  // becomes 2 s, and 20 becomes 15.
  const double secs = std::isnan(req.duration) ? 2.0 : std::clamp(req.duration, 2.0, 15.0);
  const std::string program = TRY(ffmpeg());

  // Claimed only after ffmpeg has been found, so a missing program leaves no empty file behind.
  const ClaimedFile clip = TRY(claim_media_file(data_dir, shot_video_folder(shot.project_id, shot.chapter_id),
                                                fmt::format("shot_{}_{}", shot.id, req.stamp), "_still.mp4"));
  if (auto ran = run_ffmpeg(program, render_still_clip(image, secs, clip.abs), std::nullopt); !ran) {
    remove_quietly(clip.abs);
    return fail(std::move(ran).error());
  }
  // The row is inserted after the render, so a failed render leaves no task, and it carries no
  // provider because no service took part.
  const std::int64_t task_id = TRY(shot_media::insert_media_task(db, shot.id, "video", std::nullopt));
  TRY(shot_media::finish_media_task(db, task_id, clip.rel));
  return read_task(db, task_id, "任务不存在");
}

// ---- long ----

std::uint32_t long_video_segments(std::uint32_t target_secs) {
  const std::uint32_t t = std::max<std::uint32_t>(target_secs, 1);
  // Rounds up in integers: 12 s gives (12 + 4) / 5 = 3 segments, 5 s gives 1, and 60 s would give
  // 12 but is cut to 6.
  return std::min<std::uint32_t>((t + kSegmentSecs - 1) / kSegmentSecs, kMaxSegments);
}

std::string concat_list(const std::vector<fs::path>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string path = segments[i].string();
    // Must come before the quoting below, whose escape contains a backslash that this would turn
    // into a slash.
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string quoted;
    // Inside single quotes the list format has no escape, so a quote closes the string, adds an
    // escaped quote and opens it again.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    if (i) out += '\n';
    out += fmt::format("file '{}'", quoted);
  }
  return out;
}

namespace {

// One long job after its task row exists: every failure is recorded on the
// row by the caller, except the cancel, which records itself.
class LongJob {
 public:
  // The context, shot and watch are kept by reference, so the job must not outlive the call that
  // owns them.
  LongJob(const ServiceContext& ctx, const StoryboardShot& shot, std::int64_t task_id, const VideoCancelWatch& watch,
          fs::path work, std::string program)
      : ctx_(ctx), shot_(shot), task_id_(task_id), watch_(watch), work_(std::move(work)),
        program_(std::move(program)) {}

  // When this returns true, the row, the event and the work folder are already dealt with. The
  // caller should only return the cancelled error, as recording a failure as well would overwrite
  // the cancelled state.
  bool cancel_if_asked() {
    if (!watch_.cancelled()) return false;
    (void)shot_media::update_media_task_cancelled(ctx_.db, task_id_);
    emit_video_progress(ctx_, task_id_, shot_.id, "cancelled", "", "已取消");
    remove_tree_quietly(work_);
    return true;
  }

  // The segment's clip address at the service.
  Result<std::string> render_segment(const tessel::VideoClient& client, tessel::VideoRequest request) {
    auto external = tessel::submit_video_task(client, request);
    if (!external) return fail(media_error(external.error()));
    const VideoPollTiming timing = ctx_.video_poll;
    // Each round checks for a cancel, waits, then asks. A cancel during the wait is therefore
    // noticed in the next round, after one more query. A query that fails is logged and uses up a
    // round, so a service that cannot be reached still ends in the timeout. At 5 s and 180 rounds
    // a segment gets at least 15 minutes.
    for (std::uint32_t i = 0; i < timing.max_polls; ++i) {
      if (cancel_if_asked()) return fail(AppError::cancelled());
      std::this_thread::sleep_for(timing.interval);
      auto state = tessel::query_video_task(client, *external);
      if (!state) {
        log::warn(kLogTarget, "续写段轮询出错（将重试）: {}", state.error().text());
        continue;
      }
      if (state->is_failed()) return fail(AppError::custom(fmt::format("图生视频失败: {}", state->reason())));
      if (state->is_succeeded()) return state->url();
    }
    return fail(AppError::custom("续写段轮询超时（任务仍在云端）"));
  }

  // The segment's last frame as a data URL, or nothing (the next segment
  // then starts from the shot's picture again).
  std::optional<std::string> last_frame(const fs::path& segment) {
    fs::path png = segment;
    // Turns "seg_00.mp4" into "seg_00.last.png", so each picture stays next to its segment without
    // replacing it.
    png.replace_extension("last.png");
    // Seeks to 0.2 s before the end of the segment and writes one frame from there.
    auto ran = run_ffmpeg(program_,
                          {"-y", "-sseof", "-0.2", "-i", segment.string(), "-frames:v", "1", "-q:v", "2", png.string()},
                          std::nullopt);
    // A failed run and an unreadable picture end in the same place, since both only cost the
    // continuity between two segments, not the job.
    Result<std::string> bytes = ran ? read_data_url_file(png) : Result<std::string>(fail(std::move(ran).error()));
    remove_quietly(png);
    if (!bytes) {
      log::warn(kLogTarget, "抽取尾帧失败，下一段回退分镜图重锚定: {}", bytes.error().display());
      return std::nullopt;
    }
    return "data:image/png;base64," + ai::base64_encode(*bytes);
  }

  Result<ClaimedFile> join(const std::vector<fs::path>& segments) {
    if (segments.empty()) return fail(AppError::invalid_input("没有可拼接的视频段"));
    const ClaimedFile out = TRY(claim_media_file(ctx_.data_dir, shot_video_folder(shot_.project_id, shot_.chapter_id),
                                                 fmt::format("shot_{}_{}", shot_.id, stamp_), ".mp4"));
    // The list takes its name from the claimed file, so two joins that claimed different names do
    // not share a list.
    fs::path list = out.abs;
    list.replace_extension("concat.txt");
    if (auto written = write_file_replacing(list, concat_list(segments)); !written) {
      remove_quietly(out.abs);
      return fail(std::move(written).error());
    }
    // "-y" is needed because the claimed output already exists as an empty file, and "-safe 0"
    // because the demuxer otherwise refuses absolute paths. The segments are encoded again rather
    // than copied.
    auto ran = run_ffmpeg(program_,
                          {"-y", "-f", "concat", "-safe", "0", "-i", list.string(), "-c:v", "libx264", "-pix_fmt",
                           "yuv420p", "-c:a", "aac", out.abs.string()},
                          std::nullopt);
    if (!ran) {
      remove_quietly(out.abs);
      return fail(std::move(ran).error());
    }
    remove_quietly(list);
    return out;
  }

  // To be called before join, which builds the result's name from the stamp.
  void set_stamp(std::string stamp) { stamp_ = std::move(stamp); }

 private:
  const ServiceContext& ctx_;
  const StoryboardShot& shot_;
  std::int64_t task_id_;
  const VideoCancelWatch& watch_;
  fs::path work_;
  std::string program_;
  std::string stamp_;
};

}  // namespace

Result<MediaTask> run_long_shot_video(const ServiceContext& ctx, const LongVideoRequest& req,
                                      const FfmpegSource& ffmpeg) {
  const StoryboardShot shot = TRY(shots::require_storyboard_shot(ctx.db, req.shot_id));
  VideoCancelWatch watch(ctx.cancels, shot.id, shot.chapter_id);
  if (!has_image(shot)) return fail(AppError::invalid_input("请先给该分镜出图，再生成视频（图作首帧）"));
  const std::uint32_t n = long_video_segments(req.target_secs);
  // A target of up to 5 s needs no joining, so it becomes an ordinary clip before ffmpeg is even
  // looked for. That clip is not detached: the call returns when it has ended, as the long one
  // does.
  if (n < 2) {
    ShotVideoRequest single;
    single.shot_id = shot.id;
    single.stamp = req.stamp;
    single.duration_override = kSegmentSecs;
    single.detached = false;
    return run_shot_video(ctx, single);
  }
  log::info(kLogTarget, "分镜 {} 尾帧续写：目标 {}s → {} 段（单段 {}s）", shot.id, req.target_secs, n, kSegmentSecs);
  // Provider, ffmpeg and picture are all obtained before the row is inserted, so a failure in one
  // of them leaves no task behind.
  const VideoProvider provider = TRY(load_video_provider(ctx.db, ctx.cipher));
  const std::string program = TRY(ffmpeg());
  const std::string image = TRY(shot_image_data_url(ctx, shot.id));
  const std::string prompt = build_video_prompt(shot);
  const std::uint32_t segment_secs = snap_video_secs(kSegmentSecs);

  const std::int64_t task_id = TRY(shot_media::insert_media_task(ctx.db, shot.id, "video", provider.id));
  const tessel::VideoClient client = video_client_for(provider);
  // Named by the task, not the stamp: two long clips of a shot in one second
  // must not share their segments.
  const fs::path work = ctx.data_dir / "video_long_work" / fmt::format("{}_{}", shot.id, task_id);
  LongJob job(ctx, shot, task_id, watch, work, program);
  job.set_stamp(req.stamp);

  // Ends the job after an error other than a cancel: row, event, work folder, then the error
  // itself. The text is taken first because the error is moved away at the end.
  auto fail_task = [&](AppError error) -> Result<MediaTask> {
    const std::string text = error.display();
    (void)shot_media::fail_media_task(ctx.db, task_id, text);
    emit_video_progress(ctx, task_id, shot.id, "failed", "", text);
    remove_tree_quietly(work);
    return fail(std::move(error));
  };

  remove_tree_quietly(work);
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) {
    const AppError error = AppError::io(fmt::format("{}: {}", work.string(), ec.message()), ec.value());
    (void)shot_media::fail_media_task(ctx.db, task_id, error.display());
    return fail(error);
  }

  std::vector<fs::path> segments;
  std::optional<std::string> previous_last;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (job.cancel_if_asked()) return fail(AppError::cancelled());
    tessel::VideoRequest request = tessel::default_video_request();
    request.prompt = prompt;
    request.duration = segment_secs;
    // Every third segment starts from the shot's own picture again, so drift from frame to frame
    // passes through two handovers at most. With six segments, 0 and 3 use the picture and 1, 2, 4
    // and 5 the previous frame, or the picture too if that frame could not be taken.
    request.first_frame = (k % 3 != 0 && previous_last) ? *previous_last : image;
    emit_video_progress(ctx, task_id, shot.id, "running", "", fmt::format("续写第 {}/{} 段", k + 1, n));
    auto url = job.render_segment(client, std::move(request));
    if (!url) {
      // A cancel has already been recorded by cancel_if_asked, so it must not pass through
      // fail_task.
      if (url.error().kind() == AppError::Kind::Cancelled) return fail(std::move(url).error());
      return fail_task(std::move(url).error());
    }
    const fs::path segment = work / fmt::format("seg_{:02}.mp4", k);
    if (auto got = download_video_file(*url, segment); !got) return fail_task(std::move(got).error());
    // The last segment has no successor, so no frame is taken from it.
    previous_last = k + 1 < n ? job.last_frame(segment) : std::nullopt;
    segments.push_back(segment);
  }

  auto joined = job.join(segments);
  if (!joined) return fail_task(std::move(joined).error());
  // The row is finished before the "done" event goes out, so whoever reads it on that event finds
  // the result.
  if (auto done = shot_media::finish_media_task(ctx.db, task_id, joined->rel); !done)
    return fail_task(std::move(done).error());
  emit_video_progress(ctx, task_id, shot.id, "done", joined->rel, "");
  remove_tree_quietly(work);
  return read_task(ctx.db, task_id, fmt::format("任务 '{}' 不存在", task_id));
}

}  // namespace scrivane::media
