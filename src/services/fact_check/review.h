// The AI review of a script against its product's data: the rule-based
// report of the scope unchanged, and beside it the model's hints, each kept
// only when its quote stands verbatim (after normalisation) in the segment
// it names. When the review cannot run, the report comes with a status
// saying why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/compliance/records.h"
#include "services/fact_check/mod.h"
#include "services/service_context.h"
#include "shared/cancel.h"
#include "shared/error.h"

namespace scrivane::fact_check {

inline constexpr std::size_t MAX_FACT_REVIEW_CHARS = 20000;
inline constexpr std::size_t MAX_FACT_REVIEW_HINTS = 30;
inline constexpr std::size_t MAX_FACT_REVIEW_REPLY_BYTES = 256 * 1024;

struct FactAiHint {
  SCRIVANE_ANSWER_RECORD(FactAiHint);
  std::string quote, reason, target_kind;
  std::int64_t target_id = 0;
  std::string field, label;
  std::optional<std::int64_t> chapter_id, shot_no;
  std::uint32_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;

  template <class V> void visit(V& v) {
    v.field("quote", quote); v.field("reason", reason); v.field("target_kind", target_kind);
    v.field("target_id", target_id); v.field("field", field); v.field("label", label);
    v.field("chapter_id", chapter_id); v.field("shot_no", shot_no); v.field("start", start); v.field("end", end);
    v.field("utf16_start", utf16_start); v.field("utf16_end", utf16_end);
  }
};

struct FactAiDropped {
  SCRIVANE_ANSWER_RECORD(FactAiDropped);
  std::string quote, reason;

  template <class V> void visit(V& v) { v.field("quote", quote); v.field("reason", reason); }
};

struct FactAiReview {
  SCRIVANE_ANSWER_RECORD(FactAiReview);
  std::string status, note;
  std::vector<FactAiHint> hints;
  std::vector<FactAiDropped> dropped;

  template <class V> void visit(V& v) {
    v.field("status", status); v.field("note", note); v.field("hints", hints); v.field("dropped", dropped);
  }
};

struct FactCheckWithAi {
  SCRIVANE_ANSWER_RECORD(FactReviewResult);
  FactCheckReport report;
  FactAiReview ai;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("report", report); v.field("ai", ai); }
};

// The model's reply checked against the numbered segments.
FactAiReview check_fact_review_reply(const nlohmann::json& reply,
                                     const std::vector<const compliance::CheckText*>& segments);

Result<FactCheckWithAi> review_facts(const ServiceContext& ctx, const compliance::FactReviewRequest& request,
                                     const CancelToken& cancel);

}  // namespace scrivane::fact_check
