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
#include "services/compliance/report.h"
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

inline constexpr std::string_view REWRITE_NOTICE =
    "改写建议由 AI 生成，只改写命中词所在的这一句，仅供参考。每条建议都做过离线复检：仍含命中词、新增中 / 高级命中词、新增原句没有的数字 / 单位 / 百分比 / 品牌 / 认证检测类说法的建议已剔除；复检只看字面，不能判断意思有没有改变，也不代表建议句不再需要人工判断。请核对后再填入，不构成法律意见。";

struct RewriteSentence {
  SCRIVANE_ANSWER_RECORD(RewriteSentence);
  std::string text;
  std::size_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;

  template <class V> void visit(V& v) {
    v.field("text", text); v.field("start", start); v.field("end", end); v.field("utf16_start", utf16_start);
    v.field("utf16_end", utf16_end);
  }
};

struct RewriteDropped {
  SCRIVANE_ANSWER_RECORD(RewriteDropped);
  std::string text, reason;

  template <class V> void visit(V& v) { v.field("text", text); v.field("reason", reason); }
};

struct RewriteSuggestResult {
  SCRIVANE_ANSWER_RECORD(RewriteSuggestion);
  std::string term;
  RewriteSentence sentence;
  std::vector<std::string> suggestions;
  std::vector<RewriteDropped> dropped;
  std::string note;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.fixed("disclaimer", compliance::COMPLIANCE_DISCLAIMER); v.fixed("notice", REWRITE_NOTICE);
    v.field("term", term); v.field("sentence", sentence); v.field("suggestions", suggestions);
    v.field("dropped", dropped); v.field("note", note);
  }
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
