/*
 * Turns a list of shot drafts into stored shots of one chapter. The work is in two phases:
 * everything that can be refused or looked up (count, source, ownership, selling points) is
 * settled first, and the drafts are converted in memory. After that one hold of the lock and one
 * transaction retire the old shots, when asked, and append the new ones in draft order. The
 * lookups take the shared database themselves, so they stay ahead of the lock.
 */
#include "services/storyboard/shots/save.h"

#include <algorithm>

#include <fmt/format.h>

#include "services/product/product.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/editing.h"
#include "services/works/project.h"
#include "shared/text.h"

namespace scrivane::storyboard {

namespace {

constexpr std::string_view kOpenTag = "【";
constexpr std::string_view kCloseTag = "】";

// {visual kind, image prompt}: a leading "【label】" of the prompt becomes
// the kind when the draft names none.
std::pair<std::string, std::string> lift_visual_kind(std::string_view visual_kind, std::string_view image_prompt) {
  const auto kind = text::trim_whitespace(visual_kind);
  const auto prompt = text::trim_whitespace(image_prompt);
  // A kind named by the draft wins, and the prompt then keeps its leading bracket, if it has one.
  if (!kind.empty()) return {std::string(kind), std::string(prompt)};
  if (prompt.starts_with(kOpenTag)) {
    const auto close = prompt.find(kCloseTag, kOpenTag.size());
    if (close != std::string_view::npos) {
      // The offsets are byte counts taken from the tags, whose characters are several bytes long
      // in UTF-8. "【特写】 雨夜" gives the kind "特写" and the prompt "雨夜".
      const auto label = text::trim_whitespace(prompt.substr(kOpenTag.size(), close - kOpenTag.size()));
      if (!label.empty())
        return {std::string(label), std::string(text::trim_whitespace(prompt.substr(close + kCloseTag.size())))};
    }
  }
  // Reached with no leading tag, no closing tag or a blank label such as "【】"; the prompt then
  // stays whole.
  return {std::string(), std::string(prompt)};
}

}  // namespace

shots::StoryboardShotInput draft_to_shot_input(const shots::ShotDraft& draft, std::int64_t project_id, std::int64_t chapter_id,
                                        const std::string& source, const std::vector<std::int64_t>& allowed_points) {
  shots::StoryboardShotInput in;
  in.project_id = project_id;
  in.chapter_id = chapter_id;
  // An unknown point is dropped without an error, so one stale id does not refuse the whole save.
  if (draft.point_id && std::ranges::find(allowed_points, *draft.point_id) != allowed_points.end())
    in.point_id = draft.point_id;
  auto [kind, prompt] = lift_visual_kind(draft.visual_kind, draft.image_prompt);
  in.visual_kind = std::move(kind);
  in.image_prompt = std::move(prompt);
  const bool from_ai = source == "ai";
  in.notes = from_ai ? std::string() : draft.notes;
  in.video_prompt = from_ai ? std::string() : draft.video_prompt;
  in.scene = draft.scene;
  in.shot_type = draft.shot_type;
  in.characters = draft.characters;
  in.action = draft.action;
  in.dialogue = draft.dialogue;
  in.narration = draft.narration;
  in.emotion = draft.emotion;
  in.camera = draft.camera;
  in.angle = draft.angle;
  in.composition = draft.composition;
  in.lens = draft.lens;
  in.lighting = draft.lighting;
  in.speaker = draft.speaker;
  in.negative_prompt = draft.negative_prompt;
  in.source = source;
  return in;
}

Result<std::uint64_t> save_storyboard_from_draft(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                                 const std::vector<shots::ShotDraft>& drafts, bool replace,
                                                 const std::optional<std::string>& source) {
  if (drafts.size() > kSaveMaxDrafts)
    return fail(AppError::invalid_input(
        fmt::format("一次最多保存 {} 个分镜，当前 {} 个；请分批保存", kSaveMaxDrafts, drafts.size())));
  // A source of blanks counts as absent and becomes "ai" like a missing one; the check below sees
  // the trimmed text.
  std::string normalised = source ? std::string(text::trim_whitespace(*source)) : std::string();
  if (normalised.empty()) normalised = "ai";
  TRY(check_shot_source(normalised));
  const auto project = TRY(works::load_project_and_chapter(db, project_id, chapter_id)).first;
  // An empty AI replace passes and goes on to the transaction, which retires the old shots,
  // inserts none and returns 0.
  if (replace && drafts.empty() && normalised != "ai")
    return fail(AppError::invalid_input("没有可导入的分镜，已取消（替换本章不会清空现有分镜）"));

  std::vector<std::int64_t> allowed_points;
  const bool any_point = std::ranges::any_of(drafts, [](const shots::ShotDraft& d) { return d.point_id.has_value(); });
  // For a work without a bound product the list stays empty, so the conversion drops every
  // point_id. The query is skipped when no draft names a point.
  if (any_point && project.product_id) {
    for (const auto& point : TRY(product::query_product_points(db, *project.product_id)))
      allowed_points.push_back(point.id);
  }
  std::vector<shots::StoryboardShotInput> inputs;
  inputs.reserve(drafts.size());
  for (const auto& draft : drafts)
    inputs.push_back(draft_to_shot_input(draft, project_id, chapter_id, normalised, allowed_points));

  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  // Must run before the inserts: the new rows carry the same chapter_id and would be caught by
  // this update too.
  if (replace)
    TRY(conn->execute(
        "UPDATE storyboard_shot SET deleted_at = datetime('now', 'localtime') WHERE chapter_id = ?1 AND "
        "deleted_at IS NULL",
        chapter_id));
  for (const auto& input : inputs) TRY(shots::append_storyboard_shot(*conn, input));
  // An error return above skips the commit, so the retired shots and the new ones stand or fall
  // together.
  TRY(tx.commit());
  return static_cast<std::uint64_t>(inputs.size());
}

}  // namespace scrivane::storyboard
