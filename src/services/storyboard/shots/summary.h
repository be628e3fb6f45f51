// What hangs on a chapter's storyboard: the counts shown before a replace
// or a clear cuts the chapter's images, videos and dubbing loose. Read-only;
// each read takes the lock by itself, so the counts are no snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/db.h"
#include "services/shots/records.h"
#include "shared/error.h"

namespace scrivane::storyboard {

// Nothing when the shot's image_path is absent or blank; else the source of
// the newest live candidate with that exact path, "ai" when there is none.
Result<std::optional<std::string>> current_image_source(db::SharedDb& db, const shots::StoryboardShot& shot);

// Whether the shot's newest done task of the kind has a non-blank result
// path (older done tasks are not consulted).
Result<bool> latest_done_media_task_of_kind(db::SharedDb& db, std::int64_t shot_id, std::string_view kind);

// Five zeros for a chapter without live shots or an unknown id.
Result<shots::ChapterArtifactSummary> chapter_artifact_summary(db::SharedDb& db, std::int64_t chapter_id);

}  // namespace scrivane::storyboard
