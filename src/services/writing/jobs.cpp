/*
 * Fills gaps in a work chapter by chapter: one job writes missing chapter texts, the other missing
 * summaries, and both report each step as a progress event. A job fixes its list of chapter ids at
 * the start but loads each chapter again when its turn comes, since the user can edit meanwhile.
 * Model failures are counted or reported as events, while database errors leave through TRY as the
 * job's result. In the writing job a chapter is saved, optionally revised and summarized before
 * the next prompt is built. Single chapters can also be summarized directly, without events.
 */
#include "services/writing/jobs.h"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/provider.h"
#include "services/ai/retry.h"
#include "services/ai/stream.h"
#include "services/writing/summary.h"
#include "services/writing/writing.h"
#include "services/works/project.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::writing {
namespace {

constexpr float kSummaryTemperature = 0.3f;
constexpr std::uint32_t kSummaryMaxTokens = 200;
constexpr std::string_view kBlankChapter = "模型返回空内容";
constexpr std::string_view kBlankSummary = "模型返回空摘要";

// White space alone counts as empty throughout: for chapter texts, outlines, summaries and model
// replies.
bool blank(std::string_view s) { return text::trim_whitespace(s).empty(); }

// Goes into the error field of the closing event, so a run without failures leaves that field
// empty; two failures give "2 章失败".
std::string failed_count_text(std::size_t failed) {
  return failed == 0 ? std::string() : fmt::format("{} 章失败", failed);
}

// The work's live chapters, narrowed by `pick`; an empty list is `empty`.
template <class Pick>
Result<std::vector<std::int64_t>> job_chapters(db::SharedDb& db, std::int64_t project_id, Pick pick,
                                               std::string_view empty) {
  // Nothing to do is an invalid-input error with the caller's explanation, so a job never starts
  // with a total of zero.
  auto ids = pick(TRY(works::query_chapters(db, project_id)));
  if (ids.empty()) return fail(AppError::invalid_input(std::string(empty)));
  return ids;
}

// Nothing reaches the page while a chapter is written; the stop flag is
// looked at before each attempt and after every piece of text, and drops
// the transfer.
ChapterAttempts write_chapter(const ServiceContext& ctx, const ai::ChatProviderConfig& provider,
                              std::span<const ai::ChatMessage> messages, const CancelToken& cancel) {
  ChapterAttemptOptions options;
  options.on_item = [&](const tessel::ChatStreamItem& item, std::string& collected) {
    if (const auto* delta = std::get_if<tessel::TextDelta>(&item)) {
      // The piece is added before the stop flag is read, so it is part of the collected text even
      // when the transfer ends here.
      collected += delta->text;
      return is_cancelled(cancel) ? ai::StreamControl::StopWithText : ai::StreamControl::Continue;
    }
    return ends_chat_message(item) ? ai::StreamControl::StopAndFinish : ai::StreamControl::Continue;
  };
  options.cancel = cancel;
  // Text already received does not rule out another attempt, because no reader has seen it.
  options.retry_after_text = true;
  options.what = "整章流式生成";
  return stream_chapter_attempts(ctx, provider, messages, options);
}

// The one-line summary that lets the next chapter's context know what
// happened; a failure only costs the summary.
void summarize_after_writing(db::SharedDb& db, const ai::ChatProviderConfig& provider, const works::Chapter& chapter,
                             std::string_view text) {
  // A failed request and a blank reply both fall through to the last warning; a failed save has
  // its own. Nothing is returned, so the job goes on in each case.
  auto reply = ai::chat_complete(kSummaryTemperature, std::nullopt, provider, build_summary_messages(chapter.title, text));
  if (reply && !blank(*reply)) {
    if (auto saved = save_chapter_summary(db, chapter.id, text::trim_whitespace(*reply)); !saved)
      log::warn(ai::kAiLogTarget, "章节 {} 摘要保存失败（不阻断全本生成）: {}", chapter.id, saved.error().display());
    return;
  }
  log::warn(ai::kAiLogTarget, "章节 {} 摘要生成失败（不阻断全本生成）", chapter.id);
}

}  // namespace

nlohmann::ordered_json BookGenProgress::to_json() const { return record_json::write(*this); }

// The shared form behind both jobs' events; `event` is the channel and `phase` the step. The two
// wrappers below pass no request id.
void emit_job_progress(EventSink& sink, std::string_view event, std::string_view phase, std::uint64_t current,
                       std::uint64_t total, std::string_view title, std::string_view error,
                       const std::optional<std::string>& request_id) {
  emit_quietly(sink, event,
               BookGenProgress{std::string(phase), current, total, std::string(title), std::string(error), request_id}
                   .to_json());
}

void emit_book_gen_progress(EventSink& sink, std::string_view phase, std::uint64_t current, std::uint64_t total,
                            std::string_view title, std::string_view error) {
  emit_job_progress(sink, kBookGenEvent, phase, current, total, title, error);
}

void emit_summary_progress(EventSink& sink, std::string_view phase, std::uint64_t current, std::uint64_t total,
                           std::string_view title, std::string_view error) {
  emit_job_progress(sink, kSummaryGenEvent, phase, current, total, title, error);
}

// Returns all matching chapters in the given order, not just the first. A chapter without text is
// left out, as there is nothing to summarize, and an existing summary is never redone.
std::vector<std::int64_t> next_chapter_to_summarize(const std::vector<works::Chapter>& chapters) {
  std::vector<std::int64_t> ids;
  for (const auto& c : chapters)
    if (!blank(c.content) && blank(c.summary)) ids.push_back(c.id);
  return ids;
}

// The counterpart for writing: an outline is required and existing text excludes the chapter. A
// chapter with neither text nor outline is in neither list.
std::vector<std::int64_t> next_chapter_to_write(const std::vector<works::Chapter>& chapters) {
  std::vector<std::int64_t> ids;
  for (const auto& c : chapters)
    if (blank(c.content) && !blank(c.outline)) ids.push_back(c.id);
  return ids;
}

// The null token means that this call cannot be cancelled.
Result<std::string> summarize_chapter(db::SharedDb& db, const Cipher& cipher, std::int64_t chapter_id,
                                      std::optional<std::int64_t> provider_id) {
  return summarize_chapter_cancellable(db, cipher, chapter_id, provider_id, nullptr);
}

Result<std::string> summarize_chapter_cancellable(db::SharedDb& db, const Cipher& cipher, std::int64_t chapter_id,
                                                  std::optional<std::int64_t> provider_id, const CancelToken& cancel) {
  const auto chapter = TRY(works::get_chapter_or_error(db, chapter_id));
  // Refused before the provider is resolved, so an empty chapter costs no model request.
  if (blank(chapter.content)) return fail(AppError::invalid_input("本章还没有正文，无法生成摘要"));
  const auto provider = TRY(ai::resolve_chat_provider(db, cipher, provider_id));
  auto reply = TRY(ai::chat_complete(kSummaryTemperature, kSummaryMaxTokens, provider,
                                 build_summary_messages(chapter.title, chapter.content), cancel));
  // Trimmed once, so the caller gets exactly the text that was stored.
  std::string summary(text::trim_whitespace(reply));
  TRY(save_chapter_summary(db, chapter.id, summary));
  return summary;
}

Result<void> run_summary_job(const ServiceContext& ctx, const CancelToken& cancel, std::int64_t project_id) {
  db::SharedDb& db = ctx.db;
  EventSink& sink = ctx.events;
  // The provider and the list are settled before the first event; a failure in either is only the
  // returned error.
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, std::nullopt));
  const auto ids = TRY(job_chapters(db, project_id, next_chapter_to_summarize,
                                    "没有需要补摘要的章节（章节都已有摘要，或正文为空）"));
  const std::uint64_t total = ids.size();
  std::uint64_t done = 0;
  std::size_t failed = 0;
  for (std::uint64_t p = 0; p < total; ++p) {
    // A cancelled job returns success, and the event tells the outcome. Summaries saved so far
    // stay.
    if (is_cancelled(cancel)) {
      emit_summary_progress(sink, "cancelled", done, total, "", "");
      return {};
    }
    auto chapter = TRY(works::load_chapter(db, ids[p]));
    // A chapter deleted since the list was made is passed over, as neither done nor failed. With
    // five ids, one deleted and one failed, the job ends at 3 of 5 with "1 章失败".
    if (!chapter) continue;
    // This event carries the position in the list, the others the number completed. If the first
    // chapter fails, the second reports 1 when it starts and 1 again when it is done.
    emit_summary_progress(sink, "writing", p, total, chapter->title, "");
    auto reply = ai::chat_complete(kSummaryTemperature, kSummaryMaxTokens, provider,
                               build_summary_messages(chapter->title, chapter->content));
    if (!reply || blank(*reply)) {
      ++failed;
      emit_summary_progress(sink, "chapter_failed", done, total, chapter->title,
                            reply ? std::string(kBlankSummary) : reply.error().display());
      continue;
    }
    // Unlike a model failure, a failed save ends the whole job.
    TRY(save_chapter_summary(db, chapter->id, text::trim_whitespace(*reply)));
    emit_summary_progress(sink, "done", ++done, total, chapter->title, "");
  }
  emit_summary_progress(sink, "ended", done, total, "", failed_count_text(failed));
  return {};
}

Result<void> run_book_gen_job(const ServiceContext& ctx, const CancelToken& cancel, const BookGenOptions& options) {
  db::SharedDb& db = ctx.db;
  EventSink& sink = ctx.events;
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, std::nullopt));
  const auto ids = TRY(job_chapters(db, options.project_id, next_chapter_to_write,
                                    "没有待生成的章节（需「有章纲、正文为空」；可先用 AI 生成大纲建立带章纲的章节）"));
  // If the project cannot be loaded, the work is treated as a novel; the lookup does not stop the
  // job.
  std::string content_type = "novel";
  if (auto project = works::load_project(db, options.project_id); project && *project)
    content_type = (*project)->content_type;
  // Automatic revision applies to novels only; for other content types the option has no effect.
  const bool revise = options.auto_revise && content_type == "novel";

  const std::uint64_t total = ids.size();
  std::uint64_t done = 0;
  std::size_t failed = 0;
  for (std::uint64_t p = 0; p < total; ++p) {
    if (is_cancelled(cancel)) {
      emit_book_gen_progress(sink, "cancelled", done, total, "", "");
      return {};
    }
    auto chapter = TRY(works::load_chapter(db, ids[p]));
    if (!chapter) continue;
    emit_book_gen_progress(sink, "writing", p, total, chapter->title, "");
    // Built inside the loop, after the previous chapter's text and summary were saved, so that the
    // context can take them in. Building all prompts up front would lose that.
    const auto prompt = build_chapter_messages(db, options.project_id, chapter->id, chapter->title, std::nullopt);
    auto outcome = write_chapter(ctx, provider, prompt.messages, cancel);
    // Text received before the stop is dropped and the chapter stays empty, so a later run selects
    // it again.
    if (outcome.stopped) {
      emit_book_gen_progress(sink, "cancelled", done, total, "", "");
      return {};
    }
    std::optional<std::string> error;
    // A reported error takes precedence; the blank test only covers a request that ended without
    // one.
    if (outcome.error) error = outcome.error->display();
    else if (blank(outcome.text)) error = std::string(kBlankChapter);
    if (!error) {
      // The writer may have typed into the chapter while the model wrote:
      // that text is theirs and is not overwritten.
      auto now = TRY(works::load_chapter(db, chapter->id));
      // Deleted while the model wrote: there is nowhere to put the text, and the chapter is not
      // counted as failed.
      if (!now) continue;
      if (!blank(now->content)) error = "本章在生成期间已写入正文，未覆盖";
    }
    if (error) {
      // Without skip_failed the first failure ends the job. That is still a success result; the
      // "failed" event carries the reason and the chapter's position.
      if (!options.skip_failed) {
        emit_book_gen_progress(sink, "failed", p, total, chapter->title, *error);
        return {};
      }
      ++failed;
      emit_book_gen_progress(sink, "chapter_failed", done, total, chapter->title, *error);
      continue;
    }

    // Saved before the revision starts, so the first version is already stored if the job ends
    // during that step.
    TRY(works::update_chapter_content(db, chapter->id, outcome.text));
    std::string text = std::move(outcome.text);
    if (revise) {
      auto revised = auto_revise_chapter(ctx, provider, chapter->title, text, options.project_id, chapter->id).text;
      // An unchanged text needs no second write.
      if (revised != text) {
        TRY(works::update_chapter_content(db, chapter->id, revised));
        text = std::move(revised);
      }
    }
    // Runs on the final text, so that the summary matches what is stored, and before "done" is
    // reported.
    summarize_after_writing(db, provider, *chapter, text);
    emit_book_gen_progress(sink, "done", ++done, total, chapter->title, "");
  }
  emit_book_gen_progress(sink, "ended", done, total, "", failed_count_text(failed));
  return {};
}

}  // namespace scrivane::writing
