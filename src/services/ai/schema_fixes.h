// The schema steps' data fixes that need the AI provider settings' knowledge.
#pragma once

#include "database/schema.h"

namespace scrivane::ai {

// Chat providers on the Anthropic protocol whose endpoint lacks "/v1" gain
// it: the library now appends only the method path. Answers the rows fixed.
Result<std::int64_t> repair_anthropic_endpoints(db::Connection& conn);

// The fixes that set-up hands to db::migrate_schema.
db::DataFixes schema_data_fixes();

}  // namespace scrivane::ai
