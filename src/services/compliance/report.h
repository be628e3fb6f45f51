// What the compliance check hands its readers: the report with its findings
// and counts, and the information the page shows about what the check rests
// on. Plain values; the JSON writers put members in their fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/compliance/lexicon.h"
#include "shared/record.h"

namespace scrivane::compliance {

// The report and the page information both write this constant, so they cannot differ in wording.
inline constexpr std::string_view COMPLIANCE_DISCLAIMER =
    "本功能是基于关键词的辅助提示，不构成法律意见。未命中不代表合规，命中也不代表违法（《广告绝对化用语执法指南》第五、六条明确列出了不适用绝对化用语规定的情形）。请以最新法律法规、平台规则和专业意见为准。";
inline constexpr std::string_view JUSTIFICATION_NOTICE =
    "指南第七条原文：“广告绝对化用语属于本指南第五条、第六条规定情形，但广告主无法证明其真实性的，依照《广告法》有关规定予以查处”。选择“忽略”只代表你认为它属于例外情形，请留存能证明其真实性的材料。";
// `ComplianceReport::visit` writes this without looking at the findings, so its presence in the
// JSON does not mean that there were none.
inline constexpr std::string_view NO_FINDINGS_NOTE = "未发现命中词条（不代表合规）";

// Held as an optional by `Finding` and `MissingFinding`: an item counts as ignored when the
// optional is set, even if both reason strings are empty.
struct IgnoreRef {
  SCRIVANE_ANSWER_RECORD(ComplianceIgnoreRef);
  std::int64_t id = 0;
  std::string reason_code, reason_text;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("reason_code", reason_code); v.field("reason_text", reason_text);
  }
};

// Describes the terms a run works with. `load_active_lexicon` returns it beside the custom
// lexicon, and both the report and the page information carry it.
struct LexiconSummary {
  SCRIVANE_ANSWER_RECORD(ComplianceLexiconSummary);
  std::uint32_t version = 0;
  std::uint64_t builtin_entries = 0, custom_entries = 0;
  std::string custom_source;
  std::uint64_t product_forbidden_words = 0;
  std::string statute_revision, statute_verified_on;
  bool strict_context = false;
  std::optional<std::string> custom_warning;

  // Members reach the JSON through this list and in its order, so a member added above but not
  // here stays out of the output.
  template <class V> void visit(V& v) {
    v.field("version", version); v.field("builtin_entries", builtin_entries);
    v.field("custom_entries", custom_entries); v.field("custom_source", custom_source);
    v.field("product_forbidden_words", product_forbidden_words); v.field("statute_revision", statute_revision);
    v.field("statute_verified_on", statute_verified_on); v.field("strict_context", strict_context);
    // With no warning the key is left out altogether, so readers must test for it.
    v.omit_absent("custom_warning", custom_warning);
  }
};

struct ScanStats {
  SCRIVANE_ANSWER_RECORD(ScanStats);
  std::uint64_t texts = 0, chars = 0, chapters = 0, shots = 0;
  bool operator==(const ScanStats&) const = default;

  template <class V> void visit(V& v) {
    v.field("texts", texts); v.field("chars", chars); v.field("chapters", chapters); v.field("shots", shots);
  }
};

struct SeverityCounts {
  SCRIVANE_ANSWER_RECORD(ComplianceCounts);
  std::uint64_t high = 0, medium = 0, hint = 0;
  bool operator==(const SeverityCounts&) const = default;

  template <class V> void visit(V& v) { v.field("high", high); v.field("medium", medium); v.field("hint", hint); }
};

// One hit of a term. `place_hit` in mod.h fills the target, label and span members by name, so
// renaming one of them breaks that template.
struct Finding {
  SCRIVANE_ANSWER_RECORD(ComplianceFinding);
  std::string entry_id, term, matched;
  EntryOrigin origin = EntryOrigin::Custom;
  std::string basis;
  Severity severity = Severity::Hint;
  std::string category;
  std::vector<std::string> suggestions;
  std::string note;
  bool may_have_exception = false;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field, label;
  // Copied from the checked text, and unset where that text belongs to no chapter or shot.
  std::optional<std::int64_t> chapter_id, shot_no;
  // One span on two scales: characters, and UTF-16 units, where a character above U+FFFF counts as
  // two. A two-character hit right after a single emoji runs from 1 to 3 in characters and from 2
  // to 4 in UTF-16.
  std::uint32_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;
  std::string before, after;
  std::optional<IgnoreRef> ignored;

  template <class V> void visit(V& v) {
    v.field("entry_id", entry_id); v.field("term", term); v.field("matched", matched); v.field("origin", origin);
    v.field("basis", basis); v.field("severity", severity); v.field("category", category);
    v.field("suggestions", suggestions); v.field("note", note); v.field("may_have_exception", may_have_exception);
    v.field("target_kind", target_kind); v.field("target_id", target_id); v.field("field", field);
    v.field("label", label); v.field("chapter_id", chapter_id); v.field("shot_no", shot_no); v.field("start", start);
    v.field("end", end); v.field("utf16_start", utf16_start); v.field("utf16_end", utf16_end);
    v.field("before", before); v.field("after", after); v.omit_absent("ignored", ignored);
  }
};

// Stands for a text that should be there and is not, so it has no matched text or offsets and
// points at the whole project. Its defaults are the strict ones, `High` and `StatuteText`, where
// `Finding` starts from `Hint` and `Custom`.
struct MissingFinding {
  SCRIVANE_ANSWER_RECORD(ComplianceMissing);
  std::string rule_id, required_text;
  EntryOrigin origin = EntryOrigin::StatuteText;
  std::string basis;
  Severity severity = Severity::High;
  std::vector<std::string> suggestions;
  std::string note;
  std::string target_kind = "project";
  std::int64_t target_id = 0;
  std::optional<IgnoreRef> ignored;

  template <class V> void visit(V& v) {
    v.field("rule_id", rule_id); v.field("required_text", required_text); v.field("origin", origin);
    v.field("basis", basis); v.field("severity", severity); v.field("suggestions", suggestions);
    v.field("note", note); v.field("target_kind", target_kind); v.field("target_id", target_id);
    v.omit_absent("ignored", ignored);
  }
};

struct ComplianceReport {
  SCRIVANE_ANSWER_RECORD(ComplianceReport);
  LexiconSummary lexicon;
  ScanStats scanned;
  std::vector<Finding> findings;
  // Kept apart from the list because the list is capped (`MAX_FINDINGS`, 1000): take the number of
  // findings from here, not from `findings.size()`.
  std::uint64_t total_findings = 0;
  bool truncated = false;
  std::vector<MissingFinding> missing;
  std::uint64_t ignored_count = 0, suppressed_count = 0;
  SeverityCounts summary;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    // `fixed` writes constants that have no member behind them, so code that fills a report cannot
    // change or forget them.
    v.fixed("disclaimer", COMPLIANCE_DISCLAIMER); v.fixed("justification_notice", JUSTIFICATION_NOTICE);
    v.field("lexicon", lexicon); v.field("scanned", scanned); v.field("findings", findings);
    v.field("total_findings", total_findings); v.field("truncated", truncated); v.field("missing", missing);
    v.field("ignored_count", ignored_count); v.field("suppressed_count", suppressed_count);
    v.field("summary", summary); v.fixed("no_findings_note", NO_FINDINGS_NOTE);
  }
};

// Holds only views, so the texts behind them must outlive the record; string literals do.
struct ReasonCode {
  SCRIVANE_ANSWER_RECORD(ComplianceReasonCode);
  std::string_view code, article, label, quote;

  template <class V> void visit(V& v) {
    v.field("code", code); v.field("article", article); v.field("label", label); v.field("quote", quote);
  }
};

// Borrows the rule, which must stay alive until `to_json` has run. It has no `visit`, since
// `ComplianceInfo::to_json` writes its keys itself.
struct BoundaryInfo {
  const BoundaryRule* rule = nullptr;
  std::optional<std::string> covered_by_term;
};

// Has no `visit` either: a new member appears in the JSON only once `to_json` in report.cpp writes
// it.
struct ComplianceInfo {
  std::vector<ReasonCode> reason_codes;
  LexiconSummary lexicon;
  std::string statute_source_url, guide_source_url;
  std::vector<BoundaryInfo> boundary_rules;
  std::uint64_t rule_count = 0;
  std::string guide_revision, guide_verified_on;
  nlohmann::ordered_json to_json() const;
};


}  // namespace scrivane::compliance
