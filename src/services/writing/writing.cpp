/*
 * Streams model text for chapters, assisted edits and outlines to the page as delta events, closed
 * by a done or error event unless the run is stopped. A chapter takes the longer path: its old
 * text is kept as a version, stream_chapter_attempts retries transient failures under the shared
 * circuit breaker, and a novel chapter may then pass through auto_revise_chapter before the done
 * event. Assisted edits and outlines use stream_once, which neither retries nor consults the
 * breaker. Errors found before streaming starts, such as an unknown provider, come back in the
 * Result without an event.
 */
#include "services/writing/writing.h"

#include <chrono>

#include <fmt/format.h>

#include "services/works/story_context.h"
#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/ai/retry.h"
#include "services/writing/revision.h"
#include "services/writing/consistency.h"
#include "services/works/chapter.h"
#include "services/content_type/mod.h"
#include "services/content_type/product_facts.h"
#include "services/works/project.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::writing {
namespace {

constexpr float kChapterTemperature = 0.85f;
constexpr std::uint32_t kChapterMaxTokens = 8192;
// Counts the first request too, so there are at most two retries.
constexpr std::uint32_t kChapterAttempts = 3;
constexpr float kRevisionTemperature = 0.4f;
constexpr std::uint32_t kRevisionMaxTokens = 8192;
constexpr float kAssistTemperature = 0.8f;
constexpr float kOutlineTemperature = 0.7f;
constexpr std::string_view kDefaultContentType = "novel";
constexpr std::string_view kProductContentType = "product";
constexpr std::string_view kChapterVersionSource = "ai_chapter";

// An empty delta counts as no text: it sends no event and does not mark an attempt as started. The
// pointer leads into `item` and must not be kept beyond it.
const tessel::TextDelta* text_piece(const tessel::ChatStreamItem& item) {
  const auto* delta = std::get_if<tessel::TextDelta>(&item);
  return delta && !delta->text.empty() ? delta : nullptr;
}

// The live work, or nothing when it is missing or cannot be read.
std::optional<works::Project> project_for_prompt(db::SharedDb& db, std::int64_t project_id) {
  // The Result wraps an optional, hence the two tests and the double dereference. Callers treat
  // both cases alike: they go on without the work's style and use a default content type.
  auto project = works::load_project(db, project_id);
  if (!project || !*project) return std::nullopt;
  return std::move(**project);
}

// Expects the system message at the front, where the templates put it.
void append_style(std::vector<ai::ChatMessage>& messages, const std::optional<works::Project>& project) {
  if (!project || messages.empty()) return;
  ai::append_to_system_message(messages.front(), true, project->style_prompt, project->style_sample);
}

bool is_cancel(const AppError& error) { return error.kind() == AppError::Kind::Cancelled; }

// Sends the request once and forwards its text pieces as delta events on
// `event`; the done or error event closes the run, and a stopped run sends
// neither.
Result<std::string> stream_once(const ai::ChatProviderConfig& provider, std::span<const ai::ChatMessage> messages,
                                float temperature, EventSink& sink, std::string_view event, const StreamRun& run) {
  // No token limit is passed here, unlike for a chapter.
  auto reply = ai::open_chat_stream(temperature, std::nullopt, provider, messages, run.cancel);
  // A failure to open the stream is turned into the same kind of Result as a failure while
  // reading, so the code below handles both in one place.
  Result<std::string> text = reply ? ai::read_chat_stream(std::move(*reply),
                                                      [&](const tessel::ChatStreamItem& item, std::string& collected) {
                                                        if (const auto* delta = text_piece(item)) {
                                                          collected += delta->text;
                                                          ai::emit_stream_event(
                                                              sink, event, ai::stream_delta_event(delta->text, run.request_id));
                                                          return ai::StreamControl::Continue;
                                                        }
                                                        return ends_chat_message(item) ? ai::StreamControl::StopAndFinish
                                                                                  : ai::StreamControl::Continue;
                                                      })
                                   : Result<std::string>(fail(std::move(reply).error()));
  // Tested before the outcome, so a stopped run returns Cancelled even when its whole text had
  // already arrived.
  if (is_cancelled(run.cancel)) return fail(AppError::cancelled());
  if (!text) {
    // The transfer can also end as Cancelled by itself; that too sends no error event.
    if (!is_cancel(text.error()))
      ai::emit_stream_event(sink, event, ai::stream_error_event(text.error().display(), run.request_id));
    return text;
  }
  ai::emit_stream_event(sink, event, ai::stream_done_event(*text, run.request_id));
  return text;
}

}  // namespace

ChapterPrompt build_chapter_messages(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                     std::string_view title, const std::optional<std::string>& instruction) {
  // A failed assembly does not stop the prompt: the template then gets an empty context.
  auto context = works::assemble_story_context(db, works::full_story_context(project_id, chapter_id));
  const auto project = project_for_prompt(db, project_id);
  ChapterPrompt prompt;
  prompt.content_type = project ? project->content_type : std::string(kDefaultContentType);
  prompt.messages = content_type::content_template_for(prompt.content_type)
                        .chapter_messages(context ? *context : std::string(), title, instruction);
  // Before the style: its note yields to the rules above it, and the facts
  // constraint is one of them.
  if (prompt.content_type == kProductContentType) {
    // A work with no bound product, or one whose product cannot be read, goes on without the
    // facts.
    if (auto bound = content_type::load_bound_product(db, project_id))
      content_type::inject_product_facts(prompt.messages, *bound, false);
  }
  append_style(prompt.messages, project);
  return prompt;
}

// Gives back usable text on every path: the revision when there is one, else the draft it was
// given. The count is the number of conflicts found, not fixed, so three conflicts followed by a
// failed revision return the draft and 3.
RevisedChapter auto_revise_chapter(const ServiceContext& ctx, const ai::ChatProviderConfig& provider,
                                   std::string_view title, std::string text, std::int64_t project_id,
                                   std::int64_t chapter_id, const CancelToken& cancel) {
  // One assembly serves the check and the revision; without it both go on
  // with no context.
  auto assembled = works::assemble_story_context(ctx.db, works::full_story_context(project_id, chapter_id));
  const std::string context = assembled ? std::move(*assembled) : std::string();
  auto conflicts = check_consistency(provider, ctx.breaker, context, text, cancel);
  // Tested before the result, so that a user's stop is not logged as a failed check.
  if (is_cancelled(cancel)) return {std::move(text), 0};
  if (!conflicts) {
    log::warn(ai::kAiLogTarget, "章节 {} 自动一致性检查失败（跳过回炉）：{}", chapter_id, conflicts.error().display());
    return {std::move(text), 0};
  }
  const auto count = static_cast<std::uint32_t>(conflicts->size());
  // Nothing to fix, so the second model call is skipped.
  if (count == 0) return {std::move(text), 0};

  const auto messages = build_revision_messages(context, title, text, *conflicts);
  auto revised = ai::chat_complete(kRevisionTemperature, kRevisionMaxTokens, provider, messages, cancel);
  if (is_cancelled(cancel)) return {std::move(text), count};
  if (!revised) {
    log::warn(ai::kAiLogTarget, "章节 {} 回炉修订失败（保留原正文）：{}", chapter_id, revised.error().display());
    return {std::move(text), count};
  }
  // A blank reply is a successful call, so without this test it would replace the whole chapter.
  // The trimming is for the test alone; a usable revision is returned as the model wrote it.
  if (text::trim_whitespace(*revised).empty()) {
    log::warn(ai::kAiLogTarget, "章节 {} 回炉返回空内容，保留原正文", chapter_id);
    return {std::move(text), count};
  }
  return {std::move(*revised), count};
}

// The end of the message (or an error the service reports inside the
// stream) stops reading; the decoder's outcome then decides.
bool ends_chat_message(const tessel::ChatStreamItem& item) {
  return std::holds_alternative<tessel::Finished>(item) || std::holds_alternative<tessel::Error>(item);
}

// Ends in one of three ways: `stopped` set, `error` set, or `text` filled. It sends no events
// itself; the caller's on_item does that and decides when reading ends. A stop is reported apart
// from errors so that the caller can leave out the error event.
ChapterAttempts stream_chapter_attempts(const ServiceContext& ctx, const ai::ChatProviderConfig& provider,
                                        std::span<const ai::ChatMessage> messages,
                                        const ChapterAttemptOptions& options) {
  tessel::Clock& clock = ctx.clock;
  for (std::uint32_t attempt = 0;; ++attempt) {
    ChapterAttempts out;
    if (is_cancelled(options.cancel)) {
      out.stopped = true;
      return out;
    }
    // Asked before each attempt, not once: the failures recorded below can open the breaker and
    // end the loop before its attempts are used up.
    if (!ctx.breaker.allows(clock.now())) {
      out.error = ai::circuit_open_error();
      return out;
    }
    // Reset for each attempt, so it tells whether this attempt has delivered text.
    bool started = false;
    auto reply = ai::open_chat_stream(kChapterTemperature, kChapterMaxTokens, provider, messages, options.cancel);
    Result<std::string> outcome =
        reply ? ai::read_chat_stream(std::move(*reply),
                                 [&](const tessel::ChatStreamItem& item, std::string& collected) {
                                   if (text_piece(item)) started = true;
                                   const auto control = options.on_item(item, collected);
                                   // StopWithText from the callback means that the caller wants to
                                   // stop, while StopAndFinish is the normal end of a message.
                                   if (control == ai::StreamControl::StopWithText) out.stopped = true;
                                   return control;
                                 })
              : Result<std::string>(fail(std::move(reply).error()));
    // A stop comes before the outcome and is not recorded in the breaker, since it says nothing
    // about the provider's health. Text collected so far is not returned.
    if (out.stopped || is_cancelled(options.cancel)) {
      out.stopped = true;
      return out;
    }
    if (outcome) {
      ctx.breaker.record_success();
      out.text = std::move(*outcome);
      return out;
    }
    // Other errors, which a repeat would not cure, leave the breaker's count alone and end the
    // loop at once.
    const bool transient = ai::is_transient_provider_error(outcome.error());
    if (transient) ctx.breaker.record_failure(clock.now());
    // With three attempts numbered 0, 1 and 2, a transient failure at 0 or 1 waits and tries
    // again, and at 2 it is returned because 2 + 1 reaches the limit. Once text has been
    // delivered, a retry would send the chapter's opening a second time, so it needs
    // retry_after_text.
    if (!transient || attempt + 1 >= kChapterAttempts || (started && !options.retry_after_text)) {
      out.error = std::move(outcome).error();
      return out;
    }
    const auto delay = ai::retry_delay_ms(attempt);
    log::warn(ai::kAiLogTarget, "{}第 {} 次失败（{}），{}ms 后重试", options.what, attempt + 1,
              outcome.error().display(), delay);
    // A stop meanwhile is seen before the next attempt.
    clock.sleep_for(std::chrono::milliseconds(delay));
  }
}

// The per-item step of a chapter stream, made to be called from an on_item callback. `started`
// belongs to the caller and is set but never cleared here, so it stays true across retries.
ai::StreamControl on_chapter_stream_item(const tessel::ChatStreamItem& item, std::string& collected, bool& started,
                                     EventSink& sink, const std::optional<std::string>& request_id) {
  if (const auto* delta = text_piece(item)) {
    collected += delta->text;
    started = true;
    ai::emit_stream_event(sink, kChapterStreamEvent, ai::stream_delta_event(delta->text, request_id));
    return ai::StreamControl::Continue;
  }
  return ends_chat_message(item) ? ai::StreamControl::StopAndFinish : ai::StreamControl::Continue;
}

Result<void> generate_chapter_stream(const ServiceContext& ctx, const ChapterGenRequest& request,
                                     const StreamRun& run) {
  db::SharedDb& db = ctx.db;
  EventSink& sink = ctx.events;
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, request.provider_id));
  // By id alone the chapter could be another work's (its text would be
  // snapshotted and sent): it must belong to the work of the request.
  const auto chapter = TRY(works::load_project_and_chapter(db, request.project_id, request.chapter_id)).second;
  // A blank chapter has nothing to lose, so no version is made. This must come before the request,
  // while the stored text is still the old one.
  if (!text::trim_whitespace(chapter.content).empty()) {
    works::keep_version_before_ai(db, chapter, kChapterVersionSource);
  }
  const auto prompt = build_chapter_messages(db, request.project_id, request.chapter_id, chapter.title,
                                             request.instruction);

  bool started = false;
  ChapterAttemptOptions options;
  options.on_item = [&](const tessel::ChatStreamItem& item, std::string& collected) {
    return on_chapter_stream_item(item, collected, started, sink, run.request_id);
  };
  options.cancel = run.cancel;
  options.what = "整章交互式生成";
  auto attempts = stream_chapter_attempts(ctx, provider, prompt.messages, options);
  // A stopped run returns without a closing event, here and after the revision below.
  if (attempts.stopped) return fail(AppError::cancelled());
  std::optional<AppError> failure = std::move(attempts.error);
  std::string text = std::move(attempts.text);
  if (failure) {
    ai::emit_stream_event(sink, kChapterStreamEvent, ai::stream_error_event(failure->display(), run.request_id));
    return fail(std::move(*failure));
  }

  // Runs when the request does not say otherwise. The page has already received the draft as
  // deltas, so the text in the done event can differ from the pieces joined together; the done
  // text is the final one.
  if (prompt.content_type == "novel" && request.auto_revise.value_or(true))
    text = auto_revise_chapter(ctx, provider, chapter.title, std::move(text), request.project_id, request.chapter_id,
                               run.cancel)
               .text;
  // auto_revise_chapter hands back the draft when it is stopped, so the flag has to be tested
  // again or a stopped run would send a done event.
  if (is_cancelled(run.cancel)) return fail(AppError::cancelled());
  ai::emit_stream_event(sink, kChapterStreamEvent, ai::stream_done_event(text, run.request_id));
  return {};
}

Result<void> generate_assist_stream(db::SharedDb& db, const Cipher& cipher, const GenerateRequest& request,
                                    EventSink& sink, const StreamRun& run) {
  const auto provider = TRY(ai::resolve_chat_provider(db, cipher, request.provider_id));
  // Blank extra context is treated as absent, so no empty heading is added below.
  std::optional<std::string> extra;
  if (request.context) {
    if (auto trimmed = text::trim_whitespace(*request.context); !trimmed.empty()) extra = std::string(trimmed);
  }

  // Starts with the user's own notes, which remain the whole context when there is no work or its
  // story context is empty or unreadable. Otherwise the story context replaces them and the notes
  // follow it under "【补充设定】". With neither, the template receives no context at all.
  std::optional<std::string> context = extra;
  std::optional<works::Project> project;
  if (request.project_id) {
    auto story = works::assemble_story_context(db, works::full_story_context(*request.project_id, request.chapter_id));
    if (story && !story->empty()) {
      context = std::move(*story);
      if (extra) *context += fmt::format("\n\n【补充设定】\n{}", *extra);
    }
    project = project_for_prompt(db, *request.project_id);
  }
  const std::string content_type = project ? project->content_type : std::string(kDefaultContentType);
  auto messages = content_type::content_template_for(content_type)
                      .assist_messages(request.action, request.content, request.instruction, context);
  append_style(messages, project);

  // The text has already gone out in the done event, so it is dropped here and only a failure is
  // passed on.
  TRY(stream_once(provider, messages, kAssistTemperature, sink, kAssistStreamEvent, run));
  return {};
}

Result<std::string> generate_outline_stream(db::SharedDb& db, const Cipher& cipher, const content_type::OutlineRequest& request,
                                            EventSink& sink, const StreamRun& run) {
  const auto provider = TRY(ai::resolve_chat_provider(db, cipher, request.provider_id));
  const auto& tmpl = content_type::content_template_for(request.content_type.value_or(std::string(kDefaultContentType)));
  auto messages = tmpl.structure_messages(request);
  // Only the style: the work's own content type does not choose the template.
  if (request.project_id) append_style(messages, project_for_prompt(db, *request.project_id));
  // Unlike the assisted edit, the outline's full text is also returned, so the caller can work
  // with it without collecting the events.
  return stream_once(provider, messages, kOutlineTemperature, sink, ai::kOutlineStreamEvent, run);
}

}  // namespace scrivane::writing
