/*
 * Adapts the compliance check to the callback shape the writing service expects: a draft becomes a
 * text scope, and a finding comes back as just its term and severity name.
 */
#include "services/compliance/draft_risk.h"

#include "services/compliance/lexicon.h"
#include "services/compliance/mod.h"

namespace scrivane::compliance {

writing::DraftRiskCheck draft_risk_check() {
  return [](db::SharedDb& db, const writing::DraftRiskScope& draft) -> Result<std::vector<writing::RiskFinding>> {
    ComplianceScope scope;
    scope.kind = ComplianceScope::Kind::Text;
    scope.text = draft.text;
    scope.project_id = draft.project_id;
    scope.product_id = draft.product_id;
    // A failed check returns its error from the callback here, so it never looks like a draft
    // without findings.
    auto report = TRY(run_compliance_check(db, scope, false));
    std::vector<writing::RiskFinding> findings;
    findings.reserve(report.findings.size());
    for (auto& f : report.findings) findings.push_back({std::move(f.term), std::string(severity_name(f.severity))});
    return findings;
  };
}

}  // namespace scrivane::compliance
