// Saving a list of shot drafts (the AI split, an import preview, an outside
// agent) as a chapter's shots: replacing the chapter's storyboard or
// appending to it, in one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/db.h"
#include "services/shots/records.h"
#include "shared/error.h"

namespace scrivane::storyboard {

// The input a draft is stored as: the operation's work and chapter, the
// normalised source, point_id only when in `allowed_points`, and a visual
// kind lifted out of a leading "【…】" of the image prompt when the draft
// has none. AI drafts lose their notes and video prompt.
shots::StoryboardShotInput draft_to_shot_input(const shots::ShotDraft& draft, std::int64_t project_id, std::int64_t chapter_id,
                                        const std::string& source, const std::vector<std::int64_t>& allowed_points);

// The most drafts one save takes: as many shots as one import gives.
inline constexpr std::size_t kSaveMaxDrafts = 1000;

// The number of shots written. More than kSaveMaxDrafts drafts are refused
// before anything is written. The source defaults to "ai" and must be one
// of the three; the chapter must belong to the live work; an empty replace
// is refused unless the source is "ai" (which clears the chapter). Selling
// points outside the work's bound product are dropped. A failure while
// writing leaves the chapter as it was.
Result<std::uint64_t> save_storyboard_from_draft(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                                 const std::vector<shots::ShotDraft>& drafts, bool replace,
                                                 const std::optional<std::string>& source);

}  // namespace scrivane::storyboard
