/*
 * Draws the pictures of a chapter one shot after another. Shots are first sorted into those to
 * draw, those without a prompt and those kept because of their image source; each target is then
 * rendered between a "start" and a "done" event. A failed shot is reported in its event and the
 * batch goes on, while a stop ends the loop and still returns the outcome so far. The entry point
 * runs this directly or as a listed job.
 */
#include "services/storyboard/images/image_batch.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/storyboard/images/image_render.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/summary.h"
#include "services/works/project_media.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace {

// Kinds of shot that are filmed or recorded, not drawn; they are compared whole, after trimming.
constexpr std::array<std::string_view, 5> kFootageKinds = {"实拍", "产品实拍", "使用场景", "录屏", "课件"};

}  // namespace

nlohmann::ordered_json ImageProgress::to_json() const { return record_json::write(*this); }

void emit_image_progress(EventSink& events, const ImageProgress& progress) {
  emit_quietly(events, kImageProgressEvent, progress.to_json());
}

nlohmann::ordered_json ChapterImagesOutcome::to_json() const { return record_json::write(*this); }

namespace {
bool is_footage(const shots::StoryboardShot& shot) {
  const auto kind = text::trim_whitespace(shot.visual_kind);
  for (auto k : kFootageKinds)
    if (kind == k) return true;
  return false;
}
}  // namespace

// Both conditions are needed: a footage shot is not drawn even when it has a prompt.
bool shot_needs_ai_image(const shots::StoryboardShot& shot) {
  return !text::is_blank(shot.image_prompt) && !is_footage(shot);
}

Result<ChapterImagesOutcome> run_chapter_image_batch(const ServiceContext& ctx, std::string_view stamp,
                                                     std::int64_t chapter_id,
                                                     const CancelToken& cancel, bool overwrite) {
  const auto shots = TRY(shots::query_chapter_shots(ctx.db, chapter_id));
  // These pointers refer into `shots`, which is const and outlives them.
  std::vector<const shots::StoryboardShot*> candidates;
  ChapterImagesOutcome outcome;
  for (const auto& s : shots) {
    // A footage shot lands in neither list, so only shots that could be drawn once prompted are
    // reported as unprompted.
    if (shot_needs_ai_image(s))
      candidates.push_back(&s);
    else if (!is_footage(s))
      outcome.unprompted_shot_ids.push_back(s.id);
  }
  // Checked before the skipping below: a chapter whose candidates are all skipped succeeds with
  // nothing drawn.
  if (candidates.empty())
    return fail(AppError::invalid_input("本章没有可 AI 出图的分镜（实拍类镜头请用「一键铺满/填充素材」）"));

  std::vector<std::int64_t> targets;
  for (const auto* s : candidates) {
    if (!overwrite) {
      auto source = TRY(current_image_source(ctx.db, *s));
      // Without `overwrite`, a current image from any source but "ai" is kept. A shot with no
      // source is drawn, and so is one with an "ai" image, again.
      if (source && *source != "ai") {
        outcome.skipped_shot_ids.push_back(s->id);
        continue;
      }
    }
    targets.push_back(s->id);
  }

  const std::uint64_t total = targets.size();
  for (std::uint64_t i = 1; i <= total; ++i) {
    if (is_cancelled(cancel)) break;
    const std::int64_t shot_id = targets[i - 1];
    emit_image_progress(ctx.events, {shot_id, i, total, "start", true, ""});
    ShotImageJob job;
    job.shot_id = shot_id;
    // The 1-based position makes the stamp distinct per shot: the third target of stamp "S" gets
    // "S_3".
    job.stamp = fmt::format("{}_{}", stamp, i);
    job.cancel = cancel;
    auto drawn = render_shot_image(ctx, job);
    // A render stopped midway sends no "done" event, so a listener may see a "start" without its
    // pair.
    if (!drawn && drawn.error().kind() == AppError::Kind::Cancelled) break;
    emit_image_progress(ctx.events,
                        {shot_id, i, total, "done", drawn.has_value(), drawn ? "" : drawn.error().display()});
  }

  // Read again because the rows loaded at the beginning predate the renders.
  outcome.shots = TRY(shots::query_chapter_shots(ctx.db, chapter_id));
  return outcome;
}

std::string chapter_images_key(std::int64_t chapter_id) { return fmt::format("img-batch:{}", chapter_id); }

Result<ChapterImagesOutcome> start_chapter_image_batch(const JobStart& start, const ChapterImagesRequest& req,
                                                       bool listed) {
  const std::string stamp = works::local_time_stamp();
  // An unlisted run gets an empty token, so it has no stop key and runs through all its targets.
  if (!listed)
    return run_chapter_image_batch(start.services(start.events), stamp, req.chapter_id, CancelToken{}, req.overwrite);
  // The same key registers the job and finds its token inside the callback; with differing keys a
  // stop would not reach the loop.
  const std::string stop = chapter_images_key(req.chapter_id);
  return start.run_listed(chapter_job(fmt::format("img:{}", req.chapter_id), "image", req.chapter_id),
                          kImageProgressEvent, stop, [&](const ServiceContext& ctx) {
                            return run_chapter_image_batch(ctx, stamp, req.chapter_id, ctx.cancels.find(stop),
                                                           req.overwrite);
                          });
}

}  // namespace scrivane::storyboard
