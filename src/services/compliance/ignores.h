// The ignore records of a work (one ignored compliance finding each): the
// stored record and the reader of a work's live ignores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <optional>
#include <span>
#include <string_view>

#include "database/db.h"
#include "services/works/purge.h"
#include "services/compliance/records.h"
#include "services/compliance/report.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::compliance {

// Read back (project package) with field, rule_id, reason_code,
// reason_text and created_at defaulting to the empty text.
struct ComplianceIgnore {
  SCRIVANE_STORED_RECORD(ComplianceIgnore, "compliance_ignore");
  std::int64_t id = 0, project_id = 0;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field, term, rule_id, reason_code, reason_text, created_at;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("project_id", project_id); v.field("target_kind", target_kind);
    v.field("target_id", target_id); v.or_default("field", field); v.field("term", term);
    v.or_default("rule_id", rule_id); v.or_default("reason_code", reason_code);
    v.or_default("reason_text", reason_text); v.or_default("created_at", created_at);
  }
};

// The ten reasons a user may give, in the order the page lists them.
std::span<const ReasonCode> reason_code_table();
// The fields of a target kind the check reads; empty for any other kind.
std::vector<std::string_view> ignore_fields_of(std::string_view kind);

// The work's live ignores by id.
Result<std::vector<ComplianceIgnore>> query_compliance_ignores(db::SharedDb& db, std::int64_t project_id);
Result<std::vector<ComplianceIgnore>> query_compliance_ignores(db::Connection& conn, std::int64_t project_id);

// The work an ignore is checked against, as its caller loaded it (the
// package import checks against its new work before that is shown).
struct IgnoreWork {
  std::int64_t id = 0;
  std::optional<std::int64_t> product_id;
};

// The input checked and cleaned: kind, target (live and of this work),
// term, reason code and text, field. NotFound for a missing target,
// InvalidInput for the rest. An ignore without a field (a missing required
// text of a work or its product) must name a must-include rule's text.
Result<ComplianceIgnoreInput> add_compliance_ignore_record(db::SharedDb& db, const IgnoreWork& work,
                                                           const ComplianceIgnoreInput& input);
// Kind, field, target id and the term's matching key: equal keys are the
// same ignore (the compliance check looks hits up by it too).
std::string compliance_ignore_key(std::string_view kind, std::string_view field, std::int64_t target_id,
                                  std::string_view term);
Result<std::int64_t> insert_compliance_ignore(db::SharedDb& db, const ComplianceIgnoreInput& input);
Result<std::int64_t> insert_compliance_ignore(db::Connection& conn, const ComplianceIgnoreInput& input);

// The commands' services: the live ignores of a live work; an add that
// answers the existing id for an equal key and writes nothing then; a soft
// removal by id.
Result<std::vector<ComplianceIgnore>> list_compliance_ignores(db::SharedDb& db, std::int64_t project_id);
Result<std::int64_t> add_compliance_ignore(db::SharedDb& db, const ComplianceIgnoreInput& input);
Result<void> remove_compliance_ignore(db::SharedDb& db, std::int64_t id);

// The ignores' share of a work's hard delete.
works::PurgeShare work_purge_share();

}  // namespace scrivane::compliance
