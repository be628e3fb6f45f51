#include "services/compliance/report.h"

#include <nlohmann/json.hpp>

namespace scrivane::compliance {

namespace {

using Out = nlohmann::ordered_json;

Out ignore_json(const IgnoreRef& r) {
  return Out{{"id", r.id}, {"reason_code", r.reason_code}, {"reason_text", r.reason_text}};
}

Out optional_int(const std::optional<std::int64_t>& v) { return v ? Out(*v) : Out(nullptr); }

}  // namespace

Out to_json(const LexiconSummary& s) {
  Out out;
  out["version"] = s.version;
  out["builtin_entries"] = s.builtin_entries;
  out["custom_entries"] = s.custom_entries;
  out["custom_source"] = s.custom_source;
  out["product_forbidden_words"] = s.product_forbidden_words;
  out["statute_revision"] = s.statute_revision;
  out["statute_verified_on"] = s.statute_verified_on;
  out["strict_context"] = s.strict_context;
  if (s.custom_warning) out["custom_warning"] = *s.custom_warning;
  return out;
}

Out to_json(const Finding& f) {
  Out out;
  out["entry_id"] = f.entry_id;
  out["term"] = f.term;
  out["matched"] = f.matched;
  out["origin"] = origin_name(f.origin);
  out["basis"] = f.basis;
  out["severity"] = severity_name(f.severity);
  out["category"] = f.category;
  out["suggestions"] = f.suggestions;
  out["note"] = f.note;
  out["may_have_exception"] = f.may_have_exception;
  out["target_kind"] = f.target_kind;
  out["target_id"] = f.target_id;
  out["field"] = f.field;
  out["label"] = f.label;
  out["chapter_id"] = optional_int(f.chapter_id);
  out["shot_no"] = optional_int(f.shot_no);
  out["start"] = f.start;
  out["end"] = f.end;
  out["utf16_start"] = f.utf16_start;
  out["utf16_end"] = f.utf16_end;
  out["before"] = f.before;
  out["after"] = f.after;
  if (f.ignored) out["ignored"] = ignore_json(*f.ignored);
  return out;
}

Out to_json(const MissingFinding& m) {
  Out out;
  out["rule_id"] = m.rule_id;
  out["required_text"] = m.required_text;
  out["origin"] = origin_name(m.origin);
  out["basis"] = m.basis;
  out["severity"] = severity_name(m.severity);
  out["suggestions"] = m.suggestions;
  out["note"] = m.note;
  out["target_kind"] = m.target_kind;
  out["target_id"] = m.target_id;
  if (m.ignored) out["ignored"] = ignore_json(*m.ignored);
  return out;
}

Out ComplianceReport::to_json() const {
  Out out;
  out["disclaimer"] = COMPLIANCE_DISCLAIMER;
  out["justification_notice"] = JUSTIFICATION_NOTICE;
  out["lexicon"] = compliance::to_json(lexicon);
  out["scanned"] = {{"texts", scanned.texts}, {"chars", scanned.chars}, {"chapters", scanned.chapters},
                    {"shots", scanned.shots}};
  out["findings"] = Out::array();
  for (const auto& f : findings) out["findings"].push_back(compliance::to_json(f));
  out["total_findings"] = total_findings;
  out["truncated"] = truncated;
  out["missing"] = Out::array();
  for (const auto& m : missing) out["missing"].push_back(compliance::to_json(m));
  out["ignored_count"] = ignored_count;
  out["suppressed_count"] = suppressed_count;
  out["summary"] = {{"high", summary.high}, {"medium", summary.medium}, {"hint", summary.hint}};
  out["no_findings_note"] = NO_FINDINGS_NOTE;
  return out;
}

Out ComplianceInfo::to_json() const {
  Out out;
  out["disclaimer"] = COMPLIANCE_DISCLAIMER;
  out["justification_notice"] = JUSTIFICATION_NOTICE;
  out["reason_codes"] = Out::array();
  for (const auto& r : reason_codes)
    out["reason_codes"].push_back({{"code", r.code}, {"article", r.article}, {"label", r.label}, {"quote", r.quote}});
  out["lexicon"] = compliance::to_json(lexicon);
  out["statute_source_url"] = statute_source_url;
  out["guide_source_url"] = guide_source_url;
  out["boundary_rules"] = Out::array();
  for (const auto& b : boundary_rules) {
    const BoundaryRule& r = *b.rule;
    Out j;
    j["id"] = r.id;
    j["term"] = r.term;
    j["next_any"] = r.next_any;
    j["prev_any"] = r.prev_any;
    j["basis"] = r.basis;
    j["note"] = r.note;
    if (!r.except_next_any.empty()) j["except_next_any"] = r.except_next_any;
    if (b.covered_by_term) j["covered_by_term"] = *b.covered_by_term;
    if (!r.prev_only_if_next_any.empty()) j["prev_only_if_next_any"] = r.prev_only_if_next_any;
    if (!r.prev_only_except_next_any.empty()) j["prev_only_except_next_any"] = r.prev_only_except_next_any;
    out["boundary_rules"].push_back(std::move(j));
  }
  out["rule_count"] = rule_count;
  out["guide_revision"] = guide_revision;
  out["guide_verified_on"] = guide_verified_on;
  return out;
}

}  // namespace scrivane::compliance
