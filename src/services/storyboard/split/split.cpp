/*
 * Asks a chat model to break a chapter into shots and returns the parsed drafts. The request is
 * checked against chapter, provider and work before the template builds the messages, and the
 * reply is then streamed and parsed strictly. A reply that cannot be parsed gets one repair round.
 * The cancel flag is tested after each transfer, ahead of that transfer's own error. Both routes
 * end in the same completion step, so a repaired reply is filled in just like a first one.
 */
#include "services/storyboard/split/split.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/ai/stream.h"
#include "services/content_type/mod.h"
#include "services/storyboard/split/draft_reply.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/log.h"
#include "shared/reader_error.h"
#include "shared/text.h"

namespace scrivane::storyboard {

namespace {

constexpr float kSplitTemperature = 0.6f;
// Lower than for the split itself: the repair should restate the same shots in valid form, not
// invent new ones.
constexpr float kRepairTemperature = 0.2f;

// Used for the first reply and the repaired one, so a code fence around the array does not count
// as a parse failure in either.
std::expected<std::vector<shots::ShotDraft>, std::string> read_reply(std::string_view reply) {
  return parse_shot_drafts(ai::strip_code_fence(reply, /*object_expected=*/false));
}

void complete_drafts(std::vector<shots::ShotDraft>& drafts, const std::optional<std::vector<std::int64_t>>& point_ids) {
  for (auto& draft : drafts) {
    if (text::is_blank(draft.negative_prompt)) draft.negative_prompt = std::string(kDefaultNegativePrompt);
    std::optional<std::int64_t> point_id;
    // point_index counts from 1: with ids {40, 41}, index 2 gives 41, while 0 or 3 gives none. The
    // lower bound is tested before the unsigned cast, which would turn a negative index into a
    // huge number.
    if (point_ids && draft.point_index && *draft.point_index >= 1 &&
        static_cast<std::uint64_t>(*draft.point_index) <= point_ids->size())
      point_id = (*point_ids)[static_cast<std::size_t>(*draft.point_index - 1)];
    // Assigned even when nothing was mapped, so a point_id the model wrote itself does not
    // survive.
    draft.point_id = point_id;
    draft.point_index.reset();
  }
}

}  // namespace

Result<std::vector<shots::ShotDraft>> split_chapter_into_shots(const ServiceContext& ctx, const shots::StoryboardGenRequest& request,
                                                        EventSink* sink, const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto chapter = TRY(works::get_chapter_or_error(db, request.chapter_id));
  if (text::is_blank(chapter.content)) return fail(AppError::invalid_input("本章还没有正文，无法拆分镜"));
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, request.provider_id));
  const auto project = TRY(works::load_project(db, request.project_id));
  if (!project) return fail(works::work_not_found(request.project_id));
  if (chapter.project_id != request.project_id)
    return fail(works::chapter_not_in_work(request.chapter_id, request.project_id, chapter.project_id));

  const auto& tmpl = content_type::content_template_for(project->content_type);
  const auto split = tmpl.split_messages(db, request, chapter.content);

  // A stopped transfer fails in the transport's words; the stop is what the caller sees.
  const auto stopped = [&cancel] { return is_cancelled(cancel); };
  auto reply = ai::open_chat_stream(kSplitTemperature, std::nullopt, provider, split.messages, cancel);
  // Tested before the reply is looked at, so a stop is reported as Cancelled and not as a failed
  // connection.
  if (stopped()) return fail(AppError::cancelled());
  std::string buffer;
  std::uint64_t last_shots = 0;
  // A failed open is carried into raw, so that one cancel test and one error return below serve
  // both opening and reading.
  auto raw = reply ? ai::read_storyboard_stream(std::move(*reply), buffer, sink, last_shots, request.chapter_id)
                   : Result<std::string>(fail(std::move(reply).error()));
  if (stopped()) return fail(AppError::cancelled());
  if (!raw) return fail(std::move(raw).error());

  auto drafts = read_reply(*raw);
  if (!drafts) {
    log::warn(ai::kAiLogTarget, "分镜流式 JSON 解析失败，发起一次修复重试");
    // The model gets its own faulty reply back as an assistant turn, after the original messages,
    // so that "上面的输出" in the repair text has something to refer to.
    std::vector<ai::ChatMessage> repair = split.messages;
    repair.push_back(ai::assistant_message(*raw));
    repair.push_back(ai::ChatMessage{"user", std::string(kSplitRepairText)});
    // This request passes no sink, so the page gets no progress from the repair round until the
    // final event.
    auto second = ai::chat_complete(kRepairTemperature, std::nullopt, provider, repair, cancel);
    if (stopped()) return fail(AppError::cancelled());
    if (!second) return fail(std::move(second).error());
    drafts = read_reply(*second);
    if (!drafts) {
      // The writer reads the cause; the log keeps the reader's own words.
      log::warn(ai::kAiLogTarget, "分镜修复重试后仍无法解析: {}", drafts.error());
      return fail(AppError::custom(fmt::format("分镜解析失败（已修复重试）: {}", reader_error_cause(drafts.error()))));
    }
  }
  // point_ids comes from the same template call as the messages, so the numbering the model saw
  // and the ids mapped here belong together.
  complete_drafts(*drafts, split.point_ids);
  if (sink)
    ai::emit_storyboard_progress(*sink, nlohmann::ordered_json{{"chapterId", request.chapter_id},
                                                               {"shots", drafts->size()},
                                                               {"done", true}});
  return std::move(*drafts);
}

}  // namespace scrivane::storyboard
