// The row writer of storyboard shots, shared by the creators and the
// importers (position rule as in services/works/row_writers.h).
#pragma once

#include <cstdint>

#include "database/db.h"
#include "services/storyboard/records.h"
#include "shared/error.h"

namespace scrivane::storyboard {

// The caller holds the lock. shot_no defaults to order_index + 1, source to
// "ai" (a given source is trimmed), characters to "[]".
Result<std::int64_t> append_storyboard_shot(db::Connection& conn, const StoryboardShotInput& input);

}  // namespace scrivane::storyboard
