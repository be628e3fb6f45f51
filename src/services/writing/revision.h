// The messages of a chapter revision: rewrite the chapter so that a list of
// problems (conflicts with the story bible, or review findings passed as
// conflicts) disappears while everything else stays as it was.
#pragma once

#include <string_view>
#include <vector>

#include "services/writing/records.h"
#include "services/ai/mod.h"

namespace scrivane::writing {

// [system, user]: the context, the chapter under its title and the numbered
// problem list ("1. [setting] issue（建议：suggestion）"); the category and
// location of a conflict are not used. No I/O.
std::vector<ai::ChatMessage> build_revision_messages(std::string_view context, std::string_view title,
                                                 std::string_view text, const std::vector<ConflictItem>& conflicts);

}  // namespace scrivane::writing
