// Result files of shot media. Names carry a one-second stamp, so two jobs of
// one shot in the same second would meet: a name is claimed by creating the
// file exclusively, the next free numbered variant when it is taken.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shared/error.h"
#include "shared/new_file.h"

namespace scrivane::media {

using scrivane::ClaimedFile;

// "storyboard_videos/{project}/{chapter}".
std::string shot_video_folder(std::int64_t project_id, std::int64_t chapter_id);

// Creates the folder, then the empty file "{stem}{tail}" in it, or else
// "{stem}_{n}{tail}" for n = 2, 3, ... (tail: "_still.mp4", ".mp4", ...).
Result<ClaimedFile> claim_media_file(const std::filesystem::path& data_dir, std::string_view folder_rel,
                                     std::string_view stem, std::string_view tail);

// Moves a finished temporary file over the claimed one; on failure both go.
Result<void> settle_into(const std::filesystem::path& temp, const ClaimedFile& claimed);

// A temporary file beside `near` (same folder, so a rename can replace it).
Result<std::filesystem::path> make_temp_beside(const std::filesystem::path& near);

// Removal of leftovers; failures are of no interest.
void remove_quietly(const std::filesystem::path& path);

}  // namespace scrivane::media
