/*
 * Runs the image provider for a shot or a character portrait and stores the picture it returns.
 * Both paths load the provider, build a request with the prompt functions, call
 * generate_cancellable, and write the file under an extension taken from its bytes. The shot path
 * also opens a media task before the call and closes it as cancelled, failed or done, with a
 * progress event each time. A file is written before the database row that names it. Cancelling is
 * a flag, polled while the call runs on a detached thread that owns copies of what it uses.
 */
#include "services/storyboard/images/image_render.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "services/ai/crypto.h"
#include "services/ai/provider.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/character_refs.h"
#include "services/storyboard/images/image_files.h"
#include "services/storyboard/images/image_prompt.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/editing.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/new_file.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kLog = "scrivane_lib::services::storyboard";
// Applied to the shot ids and to the file paths separately, so a job can add up to 6 pictures to
// the composed ones.
constexpr std::size_t kMaxExtraRefs = 3;
// Reference files named by absolute path must be pictures of at most this size.
constexpr std::uintmax_t kMaxAbsoluteRefBytes = 20u << 20;
// Roughly the longest time a cancel goes unnoticed while the provider is working.
constexpr auto kCancelPoll = 200ms;

AppError image_not_configured(std::string msg) { return AppError::provider_not_configured("image", std::move(msg)); }

// Keeps the invalid-input kind, so callers can tell a refused request from other provider
// failures, which become custom errors.
AppError media_error_to_app(const tessel::MediaError& error) {
  if (error.is_invalid_input()) return AppError::invalid_input(error.text());
  return AppError::custom(error.text());
}

// The clock a provider call sleeps on. A call that was given up may run on
// after its caller (and the caller's clock) are gone, so it moves to the
// system clock when released.
class ReleasableClock final : public tessel::Clock {
 public:
  // Holds a plain pointer: `inner` has to stay alive until release() is called or the provider
  // call has ended.
  explicit ReleasableClock(tessel::Clock& inner) : inner_(&inner) {}
  std::chrono::steady_clock::time_point now() override { return current().now(); }
  void sleep_for(std::chrono::milliseconds d) override { current().sleep_for(d); }
  void release() {
    std::lock_guard lock(mu_);
    inner_ = &tessel::system_clock();
  }

 private:
  // The lock covers just the read of the pointer, not the sleep that follows, so release() does
  // not have to wait until a sleeping provider call wakes up.
  tessel::Clock& current() {
    std::lock_guard lock(mu_);
    return *inner_;
  }
  std::mutex mu_;
  tessel::Clock* inner_;
};

using ImageOutcome = tessel::MediaResult<tessel::GeneratedImage>;

// The provider call on a thread of its own, so that a cancel can stop the
// wait at once (a task service's poll sleeps are not cut short); nothing of
// the caller is shared with it but owned copies. The flag also goes with the
// request, so that the abandoned call drops its transfer instead of holding
// the connection until the service answers. A picture that arrives with the
// cancel is dropped as well.
std::optional<ImageOutcome> generate_cancellable(const tessel::ImageClient& client,
                                                 const tessel::ImageRequest& request, tessel::Clock& clock,
                                                 const CancelToken& cancel) {
  // Without a token the call runs on the caller's thread with the caller's own clock, and the
  // result is never empty.
  if (!cancel) return tessel::generate_image(client, request, clock);
  if (is_cancelled(cancel)) return std::nullopt;
  auto shared_clock = std::make_shared<ReleasableClock>(clock);
  std::promise<ImageOutcome> promise;
  auto outcome = promise.get_future();
  tessel::ImageRequest sent = request;
  sent.cancel = cancel;
  // The thread is detached because joining it would bring back the wait that a cancel should end.
  // The promise and the clock belong to the lambda, so the call can still finish and set its value
  // after the caller has left. The future comes from a promise and not from std::async, so
  // dropping it does not block either.
  std::thread([client, sent = std::move(sent), shared_clock, promise = std::move(promise)]() mutable {
    promise.set_value(tessel::generate_image(client, sent, *shared_clock));
  }).detach();
  while (outcome.wait_for(kCancelPoll) != std::future_status::ready) {
    if (is_cancelled(cancel)) {
      // Has to come before the return: afterwards the caller may destroy the clock it passed in.
      shared_clock->release();
      return std::nullopt;
    }
  }
  if (is_cancelled(cancel)) return std::nullopt;
  return outcome.get();
}

// The picture file of a reference path: a media path of the data folder, or
// an absolute path of a real picture of bounded size. Nothing else is read.
std::optional<std::string> extra_file_data_url(const fs::path& data_dir, std::string_view path) {
  const fs::path given(path);
  // A relative path has to resolve as a stored media path. An absolute one skips that step and
  // must instead pass the size limit and the picture check below.
  if (!given.is_absolute()) {
    auto file = resolve_stored_media_path(data_dir, path, "出图参考图");
    if (!file) return std::nullopt;
    return image_file_data_url(*file, path);
  }
  std::error_code ec;
  // The size is asked for before the content is read, so a huge file is not loaded first. A file
  // of exactly 20971520 bytes still passes.
  const auto size = fs::file_size(given, ec);
  if (ec || size > kMaxAbsoluteRefBytes) {
    log::warn(kLog, "出图参考图 {} 不可读或过大，已跳过", path);
    return std::nullopt;
  }
  auto checked = validate_image_file(given);
  if (!checked) {
    log::warn(kLog, "出图参考图 {} 不是有效图片，已跳过: {}", path, checked.error().display());
    return std::nullopt;
  }
  // Uses the bytes and the extension that the check returned, so what is sent is what was checked
  // and the name of the file does not decide its media type.
  return data_url(image_mime_by_extension(checked->extension), checked->bytes);
}

// The stored extension: what the bytes are, whatever the provider or the
// result URL said (the client has already refused bytes of no image).
std::string stored_extension(std::string_view bytes) {
  // The first 16 bytes are enough for the format test, and a shorter input is passed whole. An
  // unrecognized format is stored as png.
  const auto format = detect_image_format(bytes.substr(0, 16));
  return std::string(format ? image_format_extension(*format) : "png");
}

// Closes the task of a failed run: the shot loses its "done" only when it has
// no picture, the row and the page learn the text.
AppError fail_run(const ServiceContext& ctx, const shots::StoryboardShot& shot, std::int64_t task_id, AppError error) {
  const std::string text = error.display();
  shot_media::fail_shot_media(ctx.db, shot.id);
  (void)shot_media::fail_media_task(ctx.db, task_id, text);
  shot_media::emit_media_progress(ctx.events, task_id, shot.id, "image", "failed", "", text);
  log::warn(kLog, "分镜 {} 出图失败: {}", shot.id, text);
  // Handed back unchanged, so a call site can record the failure and return the error in one
  // expression.
  return error;
}

}  // namespace

// Checks from the outside in: an enabled provider, its record, the endpoint, then the key. The
// first gap decides the message the user sees, and the key is decrypted last, once the rest is
// known to be there.
Result<ImageProvider> load_image_provider(db::SharedDb& db, const Cipher& cipher) {
  auto id = TRY(ai::find_provider_id_by_kind(db, "image"));
  if (!id) return fail(image_not_configured("尚未配置生图供应商，请在 设置 → 生图 添加并启用"));
  auto provider = TRY(ai::get_api_provider(db, *id));
  if (!provider) return fail(AppError::not_found("生图供应商不存在"));
  if (text::is_blank(provider->endpoint))
    return fail(image_not_configured("生图供应商未配置端点，请在 设置 → 生图 补全"));
  auto key = TRY(ai::decrypt_provider_api_key(db, cipher, *id));
  if (!key) return fail(image_not_configured("生图供应商尚未配置 API Key，请在 设置 → 生图 填写"));
  return ImageProvider{*id, tessel::tag_image_endpoint(provider->endpoint, provider->model, std::move(*key))};
}

std::optional<std::int64_t> parse_shot_seed(const std::optional<std::string>& seed) {
  if (!seed) return std::nullopt;
  std::string_view s = text::trim_whitespace(*seed);
  // std::from_chars takes a minus sign but no plus, so one leading plus is removed by hand; a
  // second one is refused below. " +42 " gives 42 and "++42" gives none.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The number has to fill the whole text and fit 64 bits: "12a" stops early and an overflow sets
  // ec, and both mean no seed instead of an error.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string> extra_reference_images(db::SharedDb& db, const fs::path& data_dir, const ShotImageJob& job) {
  std::vector<std::string> out;
  // Starts with the job's own shot, so a shot is not sent its own current picture as an extra
  // reference.
  std::set<std::int64_t> seen{job.shot_id};
  std::size_t taken = 0;
  for (const auto id : job.extra_ref_shot_ids) {
    // Counts pictures that loaded. A missing shot, one without a picture or an unreadable file is
    // passed over, and the next id gets its chance.
    if (taken >= kMaxExtraRefs) break;
    if (!seen.insert(id).second) continue;
    auto shot = shots::get_storyboard_shot(db, id);
    if (!shot || !*shot || !(*shot)->image_path || text::is_blank(*(*shot)->image_path)) continue;
    if (auto url = stored_image_data_url(data_dir, *(*shot)->image_path)) {
      out.push_back(std::move(*url));
      ++taken;
    }
  }
  // The paths get a fresh allowance, whatever the shot ids used up.
  taken = 0;
  for (const auto& raw : job.extra_ref_image_paths) {
    if (taken >= kMaxExtraRefs) break;
    const auto path = text::trim_whitespace(raw);
    if (path.empty()) continue;
    if (auto url = extra_file_data_url(data_dir, path)) {
      out.push_back(std::move(*url));
      ++taken;
    }
  }
  return out;
}

Result<shots::StoryboardShot> render_shot_image(const ServiceContext& ctx, const ShotImageJob& job) {
  const fs::path& data_dir = ctx.data_dir;
  const shots::StoryboardShot shot = TRY(shots::require_storyboard_shot(ctx.db, job.shot_id));
  // A view into `job`, which outlives this call. A blank override counts as none.
  const std::string_view override_text =
      job.prompt_override ? text::trim_whitespace(*job.prompt_override) : std::string_view();
  if (text::is_blank(shot.image_prompt) && override_text.empty())
    return fail(AppError::invalid_input("该分镜还没有出图提示词，请先生成/填写"));
  // Loaded before the task is inserted, so a missing prompt or an incomplete provider setup
  // returns its error without leaving a task row behind.
  const ImageProvider provider = TRY(load_image_provider(ctx.db, ctx.cipher));

  // Composed even when an override is given, since the negative prompt and the reference pictures
  // are used either way.
  ShotImagePreview composed = compose_shot_image_request(ctx.db, data_dir, shot);
  tessel::ImageRequest request = tessel::default_image_request();
  // An override replaces the whole composed text, with its style heading, scene and character
  // anchors.
  request.prompt = override_text.empty() ? std::move(composed.prompt) : std::string(override_text);
  request.negative_prompt = std::move(composed.negative_prompt);
  request.reference_images = std::move(composed.ref_images);
  for (auto& url : extra_reference_images(ctx.db, data_dir, job)) request.reference_images.push_back(std::move(url));
  request.seed = parse_shot_seed(shot.seed);

  // From here on an early return must first close this task and emit the matching event; otherwise
  // the row stays open and the page keeps showing a running job.
  const std::int64_t task_id = TRY(shot_media::insert_media_task(ctx.db, shot.id, "image", provider.id));
  shot_media::emit_media_progress(ctx.events, task_id, shot.id, "image", "submit");

  auto outcome = generate_cancellable(provider.client, request, ctx.clock, job.cancel);
  // The outer optional is empty for a cancel, while the inner result tells whether the provider
  // failed. A cancel closes the task but does not mark the shot's media as failed.
  if (!outcome) {
    (void)shot_media::update_media_task_cancelled(ctx.db, task_id);
    shot_media::emit_media_progress(ctx.events, task_id, shot.id, "image", "cancelled", "", "已取消");
    log::info(kLog, "分镜 {} 出图已取消", shot.id);
    return fail(AppError::cancelled());
  }
  if (!*outcome) return fail(fail_run(ctx, shot, task_id, media_error_to_app(outcome->error())));
  tessel::GeneratedImage& image = **outcome;

  const std::string ext = stored_extension(image.bytes);
  const std::string base = fmt::format("shot_{}_{}", shot.id, job.stamp);
  // The callback offers names until one is free: for shot 7 and stamp "s" these are shot_7_s.png,
  // then shot_7_s_2.png. The returned path is relative to the data folder, the form that is
  // recorded below.
  auto rel = unique_image_file_name(data_dir, shot_image_folder(shot), [&](int n) {
    return n == 1 ? fmt::format("{}.{}", base, ext) : fmt::format("{}_{}.{}", base, n, ext);
  }, image.bytes);
  if (!rel) return fail(fail_run(ctx, shot, task_id, std::move(rel).error()));

  std::error_code ec;
  const fs::path file = data_dir / *rel;
  // Compares the size on disk with the bytes received, so a truncated picture does not become the
  // shot's image.
  const auto written = fs::file_size(file, ec);
  if (ec || written != image.bytes.size()) {
    // The text has to be built before the remove below, which overwrites `ec`. If the size could
    // not be read, `written` holds no real size, so 0 is reported.
    const std::string text = fmt::format("出图落盘校验失败：应写入 {} 字节，实际 {} 字节（磁盘空间不足或写入被中断）",
                                         image.bytes.size(), ec ? 0 : written);
    fs::remove(file, ec);
    shot_media::fail_shot_media(ctx.db, shot.id);
    (void)shot_media::fail_media_task(ctx.db, task_id, text);
    shot_media::emit_media_progress(ctx.events, task_id, shot.id, "image", "failed", "", text);
    log::error(kLog, "分镜 {} {}", shot.id, text);
    return fail(AppError::custom(text));
  }

  // Records the seed the provider reported, not the one requested; without a report it stays
  // empty.
  const std::optional<std::string> seed =
      image.seed ? std::optional<std::string>(std::to_string(*image.seed)) : std::nullopt;
  auto recorded = record_shot_image(ctx.db, shot.id, *rel, "ai", request.prompt, seed, provider.id, job.set_current);
  if (!recorded) {
    // Without a record nothing would point to the file, so it is removed before the failure is
    // reported.
    fs::remove(file, ec);
    return fail(fail_run(ctx, shot, task_id, std::move(recorded).error()));
  }
  (void)shot_media::finish_media_task(ctx.db, task_id, *rel);
  shot_media::emit_media_progress(ctx.events, task_id, shot.id, "image", "done", *rel);

  // Read again because `shot` was loaded before the picture was recorded and still holds the old
  // values.
  return shots::require_storyboard_shot(ctx.db, shot.id);
}

Result<std::string> render_character_ref_image(const ServiceContext& ctx, std::int64_t character_id,
                                               const std::optional<std::string>& prompt_override,
                                               std::string_view stamp) {
  // The null token makes the provider call run in place, so this variant cannot be stopped while
  // it waits.
  return render_character_ref_image_until(ctx, character_id, prompt_override, stamp, nullptr);
}

Result<std::string> render_character_ref_image_until(const ServiceContext& ctx, std::int64_t character_id,
                                                     const std::optional<std::string>& prompt_override,
                                                     std::string_view stamp, const CancelToken& cancel) {
  std::string prompt;
  if (prompt_override && !text::is_blank(*prompt_override)) {
    prompt = std::string(text::trim_whitespace(*prompt_override));
  } else {
    // Must come before the build step, which reads the character's row itself and so picks up a
    // prompt stored here. With an override both steps are skipped.
    TRY(ensure_character_image_prompt(ctx, character_id, cancel));
    prompt = TRY(build_character_ref_prompt(ctx.db, character_id));
  }
  const ImageProvider provider = TRY(load_image_provider(ctx.db, ctx.cipher));

  std::string style;
  if (auto character = get_character(ctx.db, character_id); character && *character)
    style = project_style_prompt(ctx.db, (*character)->project_id);
  tessel::ImageRequest request = tessel::default_image_request();
  request.prompt = std::move(prompt);
  request.negative_prompt = style_negative_prompt(style);
  // A portrait request carries no reference pictures and opens no media task, so its result
  // reaches the caller through the return value alone.
  auto image = generate_cancellable(provider.client, request, ctx.clock, cancel);
  if (!image) {
    log::info(kLog, "角色 {} 参考图生成已取消", character_id);
    return fail(AppError::cancelled());
  }
  if (!*image) return fail(media_error_to_app(image->error()));
  const std::string& bytes = (*image)->bytes;

  const std::string stem = fmt::format("{}_{}", character_id, stamp);
  const std::string tail = fmt::format(".{}", stored_extension(bytes));
  const std::string rel = TRY(write_new_media_file(
      ctx.data_dir, "character_refs", [&](int n) { return numbered_file_name(stem, tail, n); }, bytes,
      "图片文件"));
  // Reached only after the file was written, so a failed write leaves the character's previous
  // portrait path in place.
  TRY(update_character_ref_image_path(ctx.db, character_id, std::string_view(rel)));
  return rel;
}

}  // namespace scrivane::storyboard
