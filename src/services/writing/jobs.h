// Chapter summaries (one on demand, or every chapter that lacks one as a
// background job) and whole-book writing (every chapter that has an outline
// but no text, in reading order). The jobs report only through BookGenProgress
// events, look at their stop flag between steps, and never roll back what
// they stored: running one again continues where it stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/service_context.h"
#include "services/works/chapter.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "shared/events.h"
#include "tessel/client.h"
#include "shared/record.h"

namespace scrivane::writing {

inline constexpr std::string_view kBookGenEvent = "ai://book-gen";
inline constexpr std::string_view kSummaryGenEvent = "ai://summary-gen";

// The payload of the jobs' progress events; all five keys always present,
// and the request id of a run the page named, so that a page takes only its
// own run's progress.
struct BookGenProgress {
  SCRIVANE_ANSWER_RECORD(BookGenProgress);
  std::string phase;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string title;
  std::string error;
  std::optional<std::string> request_id;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("phase", phase); v.field("current", current); v.field("total", total); v.field("title", title);
    v.field("error", error); v.omit_absent("requestId", request_id);
  }
};

// One BookGenProgress under `event`; emission never fails the job.
void emit_job_progress(EventSink& sink, std::string_view event, std::string_view phase, std::uint64_t current,
                       std::uint64_t total, std::string_view title, std::string_view error,
                       const std::optional<std::string>& request_id = std::nullopt);
void emit_book_gen_progress(EventSink& sink, std::string_view phase, std::uint64_t current, std::uint64_t total,
                            std::string_view title, std::string_view error);
void emit_summary_progress(EventSink& sink, std::string_view phase, std::uint64_t current, std::uint64_t total,
                           std::string_view title, std::string_view error);

// Chapters with text and no summary (blanks count as none), in list order.
std::vector<std::int64_t> next_chapter_to_summarize(const std::vector<works::Chapter>& chapters);
// Chapters with an outline and no text (blanks count as none), in list order.
std::vector<std::int64_t> next_chapter_to_write(const std::vector<works::Chapter>& chapters);

// Summarises one live chapter with text and stores the trimmed reply; a
// blank reply is refused rather than stored over the summary there.
Result<std::string> summarize_chapter(db::SharedDb& db, const Cipher& cipher, std::int64_t chapter_id,
                                      std::optional<std::int64_t> provider_id);
// The same under the page's request id: the flag drops the transfer, the
// call ends as Cancelled and the summary there stays.
Result<std::string> summarize_chapter_cancellable(db::SharedDb& db, const Cipher& cipher, std::int64_t chapter_id,
                                                  std::optional<std::int64_t> provider_id, const CancelToken& cancel);

// The batch summary job, run to its end on the calling thread. An error is
// a failure before or between chapters; no event reports it.
Result<void> run_summary_job(const ServiceContext& ctx, const CancelToken& cancel, std::int64_t project_id);

struct BookGenOptions {
  std::int64_t project_id = 0;
  bool skip_failed = false;
  bool auto_revise = true;
};

// The whole-book job, run to its end on the calling thread; errors as above.
Result<void> run_book_gen_job(const ServiceContext& ctx, const CancelToken& cancel, const BookGenOptions& options);

}  // namespace scrivane::writing
