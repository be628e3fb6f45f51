// AI rewrites of the one sentence that holds a compliance hit: the hit found
// again at its place, the sentence cut around it, up to three rewrites asked
// of the chat model, and every element of the reply re-checked offline
// against the work's lexicon, the built-in efficacy terms and the sentence's
// own claims before it is offered. Nothing is written but usage rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/compliance/records.h"
#include "services/service_context.h"
#include "shared/cancel.h"
#include "shared/error.h"

namespace scrivane::fact_check {

inline constexpr std::size_t MAX_REWRITE_SUGGESTIONS = 3;
inline constexpr std::size_t MAX_REWRITE_CHARS = 400;
inline constexpr std::size_t MAX_REWRITE_SENTENCE_CHARS = 200;
// A reply is a few short sentences; anything far larger is not read.
inline constexpr std::size_t MAX_REWRITE_REPLY_BYTES = 64 * 1024;

struct TermHit {
  std::string term;
  std::vector<std::string> suggestions;
  std::size_t start = 0, end = 0;
  compliance::Severity severity = compliance::Severity::Hint;
};

struct RewriteSentence {
  std::string text;
  std::size_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;
};

struct RewriteDropped {
  std::string text, reason;
};

struct RewriteSuggestResult {
  std::string term;
  RewriteSentence sentence;
  std::vector<std::string> suggestions;
  std::vector<RewriteDropped> dropped;
  std::string note;
  nlohmann::ordered_json to_json() const;
};

// The hits of one text under the work's lexicon, as the check run builds it.
Result<std::vector<TermHit>> scan_project_hits(db::SharedDb& db, std::int64_t project_id, std::string_view text);
// The built-in strict-only terms in a text, whatever the work's context.
Result<std::vector<TermHit>> find_strict_only_terms(std::string_view text);
std::size_t utf16_offset_of_chars(std::u32string_view chars, std::size_t n);

// Checks up to the sentence; everything before the provider is looked at.
Result<RewriteSuggestResult> suggest_compliance_rewrite(const ServiceContext& ctx,
                                                        const compliance::RewriteSuggestRequest& request,
                                                        const CancelToken& cancel);

}  // namespace scrivane::fact_check
