/*
 * Writes the report and the page information as ordered JSON, where keys keep the order in which
 * they are inserted. The report goes through its `visit`; the information is put together by hand,
 * because its boundary rules have keys that come and go.
 */
#include "services/compliance/report.h"

#include <nlohmann/json.hpp>

#include "shared/record_json.h"

namespace scrivane::compliance {

using Out = nlohmann::ordered_json;

Out ComplianceReport::to_json() const { return record_json::write(*this); }

// The boundary rules are the lexicon's own, written with the keys each rule
// has (its optional lists only when set).
Out ComplianceInfo::to_json() const {
  Out out;
  out["disclaimer"] = COMPLIANCE_DISCLAIMER;
  out["justification_notice"] = JUSTIFICATION_NOTICE;
  // Created as an array before the loop, so that an empty list is written as [] and not as null.
  out["reason_codes"] = Out::array();
  for (const auto& r : reason_codes) out["reason_codes"].push_back(record_json::write(r));
  out["lexicon"] = record_json::write(lexicon);
  out["statute_source_url"] = statute_source_url;
  out["guide_source_url"] = guide_source_url;
  out["boundary_rules"] = Out::array();
  for (const auto& b : boundary_rules) {
    // Dereferenced untested: an entry must have its `rule` set before it gets here.
    const BoundaryRule& r = *b.rule;
    Out j;
    j["id"] = r.id;
    j["term"] = r.term;
    j["next_any"] = r.next_any;
    j["prev_any"] = r.prev_any;
    j["basis"] = r.basis;
    j["note"] = r.note;
    // `next_any` and `prev_any` are written even when empty; these later lists lose their key
    // instead.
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
