// Chapter candidates of product works: two or three whole versions of one
// selling script, each with its own way in, written one after another and
// returned side by side. Nothing is written until the writer adopts one;
// adoption keeps the chapter's previous text as a version first.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/service_context.h"
#include "services/writing/records.h"
#include "database/db.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "shared/events.h"
#include "tessel/client.h"
#include "shared/record.h"

namespace scrivane::writing {

inline constexpr std::string_view kChapterCandidatesEvent = "ai://chapter-candidates";

struct ChapterCandidate {
  SCRIVANE_ANSWER_RECORD(ChapterCandidate);
  std::uint32_t index = 0;  // from 1
  std::string angle;
  std::string content;  // as the model wrote it
  std::uint64_t word_count = 0;

  template <class V> void visit(V& v) {
    v.field("index", index); v.field("angle", angle); v.field("content", content); v.field("word_count", word_count);
  }
};

struct CandidateFailure {
  SCRIVANE_ANSWER_RECORD(CandidateFailure);
  std::uint32_t index = 0;
  std::string error;

  template <class V> void visit(V& v) { v.field("index", index); v.field("error", error); }
};

struct ChapterCandidatesResult {
  SCRIVANE_ANSWER_RECORD(ChapterCandidatesResult);
  std::uint32_t requested = 0;
  std::vector<ChapterCandidate> candidates;
  bool cancelled = false;
  std::optional<CandidateFailure> failed;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("requested", requested); v.field("candidates", candidates); v.field("cancelled", cancelled);
    v.omit_absent("failed", failed);
  }
};

// Runs on the calling thread until every candidate is written, one fails or
// `cancel` is seen. The first candidate's failure is the error; a later one
// comes back in `failed` with the candidates before it. Every progress event
// carries `request_id` when the page named its run: the one run of the
// program is watched by every page, and only the one that started it may
// take its progress for its own.
Result<ChapterCandidatesResult> generate_chapter_candidates(
    const ServiceContext& ctx, const ChapterCandidatesRequest& request, const CancelToken& cancel,
    const std::optional<std::string>& request_id = std::nullopt);

struct AdoptCandidateResult {
  SCRIVANE_ANSWER_RECORD(AdoptCandidateResult);
  std::uint64_t word_count = 0;
  std::optional<std::int64_t> version_id;  // none when the old text was blank
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("word_count", word_count); v.field("version_id", version_id); }
};

// Replaces the chapter's text, keeping a non-blank old text as an
// "ai_candidate" version, in one transaction.
Result<AdoptCandidateResult> adopt_chapter_candidate(db::SharedDb& db, std::int64_t project_id,
                                                     std::int64_t chapter_id, std::string_view content);

}  // namespace scrivane::writing
