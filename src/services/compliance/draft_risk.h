// The advertising-law check as the selling-point extraction asks it: one
// draft's text against the lexicon of its work and product, ignored
// findings left out. Both doors of the extraction (the page's command and
// the assistants' tool) pass it, so a draft's high-risk terms never depend
// on which door asked.
#pragma once

#include "services/writing/extract_points.h"

namespace scrivane::compliance {

writing::DraftRiskCheck draft_risk_check();

}  // namespace scrivane::compliance
