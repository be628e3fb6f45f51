// Streamed AI writing: a whole chapter ("ai://chapter-stream"), the writing
// assistant's actions on a text ("ai://stream") and outlines
// ("ai://outline-stream"). Each sends delta events as the text arrives and
// ends with one done event carrying the whole text, or one error event.
// Failures before the request is sent (provider, chapter) send no event.
//
// A run the page started with a request id carries that id on each of its
// events, and its cancel flag drops the transfer at once: a stopped run
// sends no further event and ends as Cancelled.
//
// Nothing here stores a generated text: the page shows it and the user
// applies it. Chapter writing only keeps the chapter's previous text as a
// version snapshot ("ai_chapter") before it writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/writing/records.h"
#include "database/db.h"
#include "services/ai/mod.h"
#include "services/ai/stream.h"
#include "services/content_type/requests.h"
#include "services/service_context.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "shared/events.h"
#include "tessel/client.h"

namespace scrivane::writing {

inline constexpr std::string_view kAssistStreamEvent = "ai://stream";
inline constexpr std::string_view kChapterStreamEvent = "ai://chapter-stream";

// Who runs a stream: the request id its events carry and the flag that
// stops it; either may be absent.
struct StreamRun {
  std::optional<std::string> request_id;
  CancelToken cancel;
};

struct ChapterPrompt {
  std::string content_type;  // the work's, "novel" when it cannot be read
  std::vector<ai::ChatMessage> messages;
};

// The prompt of one chapter for the work's content type: the full story
// context, the template's chapter messages and the work's style. Never
// fails; what cannot be read is left out.
ChapterPrompt build_chapter_messages(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                     std::string_view title, const std::optional<std::string>& instruction);

struct RevisedChapter {
  std::string text;
  std::uint32_t conflicts = 0;  // found by the consistency check
};

// Checks a freshly written chapter against the story bible and, when there
// are conflicts, asks for a revision that fixes them. Never fails: a failed
// check or revision (logged) keeps the text as it was, and so does a cancel
// (not logged), which the caller reads from its flag.
RevisedChapter auto_revise_chapter(const ServiceContext& ctx, const ai::ChatProviderConfig& provider,
                                   std::string_view title, std::string text, std::int64_t project_id,
                                   std::int64_t chapter_id, const CancelToken& cancel = nullptr);

// The stream reader's handler of chapter writing: non-empty text pieces are
// collected and sent as delta events (and mark the run as started, which
// rules out a retry); the end of the message stops reading.
ai::StreamControl on_chapter_stream_item(const tessel::ChatStreamItem& item, std::string& collected, bool& started,
                                     EventSink& sink, const std::optional<std::string>& request_id = std::nullopt);

// Whether an item ends the model's message (its end, or an error the
// service reports inside the stream).
bool ends_chat_message(const tessel::ChatStreamItem& item);

// How the attempts at one streamed chapter ended: stopped by the caller, an
// error, or the text.
struct ChapterAttempts {
  bool stopped = false;
  std::optional<AppError> error;
  std::string text;
};

struct ChapterAttemptOptions {
  // Sees every item; answering StopWithText means the caller stops the run
  // (its partial text is dropped).
  ai::StreamItemCallback on_item;
  // Looked at before each attempt and reaching the transfer; a set flag
  // stops the run. May be null.
  CancelToken cancel;
  // Whether a transient failure after some text arrived is still retried
  // (not when that text was already shown).
  bool retry_after_text = false;
  std::string_view what;  // names the run in the retry warning
};

// One chapter's streamed request (temperature 0.85, 8192 tokens) with up to
// 3 attempts: transient failures are retried after a back-off, count for
// the circuit breaker, and an open breaker fails at once. A cancelled
// transfer ends the run as stopped.
ChapterAttempts stream_chapter_attempts(const ServiceContext& ctx, const ai::ChatProviderConfig& provider,
                                        std::span<const ai::ChatMessage> messages,
                                        const ChapterAttemptOptions& options);

// The whole chapter, streamed: up to 3 attempts while nothing has been
// shown, then for novel works (auto_revise absent or true) the automatic
// consistency check and revision; the final text travels in the done event.
// The chapter must belong to the named work.
Result<void> generate_chapter_stream(const ServiceContext& ctx, const ChapterGenRequest& request,
                                     const StreamRun& run = {});

// One writing-assistant action, streamed once (no retry).
Result<void> generate_assist_stream(db::SharedDb& db, const Cipher& cipher, const GenerateRequest& request,
                                    EventSink& sink, const StreamRun& run = {});

// The outline of the request's content type, streamed once; returns the
// reply as the model wrote it.
Result<std::string> generate_outline_stream(db::SharedDb& db, const Cipher& cipher, const content_type::OutlineRequest& request,
                                            EventSink& sink, const StreamRun& run = {});

}  // namespace scrivane::writing
