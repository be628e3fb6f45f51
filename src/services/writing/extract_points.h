// Selling points drafted by a chat model from a pasted product detail text.
// The model is not trusted: every quoted evidence is looked up again in the
// pasted text and replaced by the passage found there, each draft must pass
// the rules of a hand-entered point, repeats of the product's points and of
// earlier drafts are dropped, the count is capped so that the product stays
// within its 100 points, and high-risk advertising terms are attached.
// Nothing is stored; the writer accepts drafts through the product library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/product/records.h"
#include "services/service_context.h"
#include "database/db.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "tessel/client.h"
#include "shared/record.h"

namespace scrivane::writing {

inline constexpr std::size_t kMaxSourceTextBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxDraftsPerRun = 30;
inline constexpr std::size_t kMaxEvidencePassageChars = 500;

struct PointDraft {
  SCRIVANE_ANSWER_RECORD(PointDraft);
  std::string text;
  std::string kind;
  std::string evidence;  // the source's own passage; empty when not found
  bool unverified = false;
  bool kind_defaulted = false;
  std::vector<std::string> risk_terms;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("text", text); v.field("kind", kind); v.field("evidence", evidence); v.field("unverified", unverified);
    v.field("kind_defaulted", kind_defaulted); v.field("risk_terms", risk_terms);
  }
};

struct DroppedPointDraft {
  SCRIVANE_ANSWER_RECORD(DroppedPointDraft);
  std::string text;  // cut to 60 characters
  std::string reason;

  template <class V> void visit(V& v) { v.field("text", text); v.field("reason", reason); }
};

struct ExtractPointsResult {
  SCRIVANE_ANSWER_RECORD(ExtractPointsResult);
  std::vector<PointDraft> drafts;
  std::vector<DroppedPointDraft> dropped;
  std::uint64_t max_drafts = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("drafts", drafts); v.field("dropped", dropped); v.field("max_drafts", max_drafts);
  }
};

// What the advertising-law check is asked about one draft, and what the
// extraction reads of each finding.
struct DraftRiskScope {
  std::string text;
  std::optional<std::int64_t> project_id, product_id;
};
struct RiskFinding {
  std::string term;
  std::string severity;  // "hint", "medium" or "high"
};
// The keyword check over a text scope, ignored findings left out. A failure
// only costs the draft its risk terms.
using DraftRiskCheck = std::function<Result<std::vector<RiskFinding>>(db::SharedDb&, const DraftRiskScope&)>;

// The passage of `source` that the model's `evidence` quotes, compared
// without white space, control and invisible characters and combining
// marks, with full-width ASCII folded and letters lowered. Nothing when the
// quote is blank, not there, or the passage is over 500 characters or
// holds a NUL.
std::optional<std::string> locate_evidence(std::string_view source, std::string_view evidence);

// Runs on the calling thread. `cancel` may be null; a cancel seen by the
// chat call ends it as Cancelled. Without `risk_check` drafts carry no risk
// terms.
Result<ExtractPointsResult> extract_selling_points(const ServiceContext& ctx,
                                                   const product::ExtractPointsRequest& request, const CancelToken& cancel,
                                                   const DraftRiskCheck& risk_check = {});

}  // namespace scrivane::writing
