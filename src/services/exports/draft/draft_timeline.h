// The draft's timeline: the selected shots, in storyboard order, become the
// materials and segments of the picture, dubbing, music and subtitle tracks,
// with every duration worked out in microseconds. A shot's clip or still
// stands as long as its dubbing; a dubbing that outlasts a clip gets a
// freeze frame. Which clip, dubbing and picture a shot has and how long it
// stands without dubbing are the shot-media rules that the film follows,
// except that the draft may take any picture of the shot. Nothing here fails
// the export: what a shot lacks becomes a warning and a gap that the user
// fills in the editor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/db.h"
#include "services/exports/draft/draft_content.h"
#include "services/shots/records.h"

namespace scrivane::exports {

struct DraftTimeline {
  DraftLists lists;
  std::int64_t total = 0;  // the sum of the shot lengths
  std::vector<std::filesystem::path> freeze_pictures;
};

// Appends to `warnings` in the order the problems arise.
DraftTimeline assemble_draft_timeline(db::SharedDb& db, const std::filesystem::path& data_dir,
                                      const std::filesystem::path& draft_dir, DraftRandom& random,
                                      const std::vector<shots::StoryboardShot>& shots,
                                      std::vector<std::string>& warnings);

// A stored media path as an absolute path; blank gives nothing silently, a
// refused path nothing with a log line and a warning naming owner and kind.
std::optional<std::filesystem::path> resolve_draft_media_path(const std::filesystem::path& data_dir,
                                                              const std::optional<std::string>& stored,
                                                              std::string_view kind, std::string_view owner,
                                                              std::vector<std::string>& warnings);

// The stored result of the shot's newest done video task, untrimmed; an
// older done task is not consulted, a failed read is nothing.
std::optional<std::string> latest_done_video_path(db::SharedDb& db, std::int64_t shot_id);

// The header's size, or 1080 × 1920 when it cannot be read.
std::pair<std::uint32_t, std::uint32_t> image_size_or_default(const std::filesystem::path& path);

}  // namespace scrivane::exports
