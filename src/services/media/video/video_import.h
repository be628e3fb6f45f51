// The user's own clips: a file whose first bytes show a video (mp4, mov,
// m4v, webm, mkv) is copied into storyboard_videos and recorded as a
// finished video task without provider, so it becomes the shot's current
// video and the chapter batch leaves the shot alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/media/video/video_probe.h"
#include "services/shot_media/media_task.h"
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::media {

// Stored as "shot_{shot}_{stamp}_import.{ext}", ext the source's own in
// lower case ("mp4" without one).
Result<shot_media::MediaTask> import_shot_video_file(const ServiceContext& ctx, std::int64_t shot_id,
                                                     const std::filesystem::path& src,
                                                     std::string_view stamp);

// Files laid on the chapter's live shots in order (file i → shot i, stamp
// "{stamp}_{i}"); failures and surplus files are logged. Answers how many
// were imported.
Result<std::uint64_t> import_chapter_video_files(const ServiceContext& ctx, std::int64_t chapter_id,
                                                 const std::vector<std::string>& src_paths, std::string_view stamp);

// The file of a media artefact that may be copied out: a media path of a
// file that exists.
Result<std::filesystem::path> exportable_media_file(const std::filesystem::path& data_dir, std::string_view rel_path);
// That artefact copied out to a place of the user's choice, replacing a
// file there once the copy is whole.
Result<void> copy_media_file(const std::filesystem::path& data_dir, std::string_view rel_path,
                             const std::filesystem::path& dest);

}  // namespace scrivane::media
