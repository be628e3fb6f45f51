// Media paths: paths relative to the application data folder whose first
// component names a media folder. Every path that comes from the page, an AI
// assistant or the database goes through resolve_media_path before it becomes
// a file, so that none can reach a file outside the media folders.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.h"

namespace scrivane {

// The media folders directly under the application data folder. A first
// component "dev-<folder>" counts as <folder>.
inline constexpr std::array<std::string_view, 9> MEDIA_FOLDERS = {
    "storyboard_images", "storyboard_videos", "storyboard_audios", "storyboard_films", "character_refs",
    "materials",         "project_covers",    "project_bgm",       "imported_media",
};

inline constexpr std::string_view MEDIA_LOG_TARGET = "scrivane_lib::services::media";

// The components of a relative path (separators "/" and "\", empty and "."
// components skipped), or InvalidInput: empty, NUL, absolute, "..", colon.
Result<std::vector<std::string>> check_media_rel_path(std::string_view rel);

// The checked components appended to `data_dir`. Where the path, or for a
// path that does not exist yet its nearest existing ancestor, really lies
// (links followed) must be inside the data folder.
Result<std::filesystem::path> join_media_path(const std::filesystem::path& data_dir, std::string_view rel);

// Whether the first component that is not empty or "." names a media folder.
bool is_media_folder_path(std::string_view rel);

// The absolute (joined, not canonical) path of a media artefact. Its real
// location, links followed, must lie in a media folder of the data folder;
// a path that does not exist yet is checked through its nearest existing
// ancestor, so that callers may create it.
Result<std::filesystem::path> resolve_media_path(const std::filesystem::path& data_dir, std::string_view rel);

// resolve_media_path for a path read from the database: a failure is logged
// (warn) with `label` naming the owner, and the artefact counts as missing.
std::optional<std::filesystem::path> resolve_stored_media_path(const std::filesystem::path& data_dir,
                                                               std::string_view stored,
                                                               std::string_view label);

// An existing background-music file in project_bgm or imported_media with an
// audio extension; the messages quote `path` as given.
Result<std::filesystem::path> resolve_project_bgm_path(const std::filesystem::path& data_dir,
                                                       std::string_view path);

// "storyboard_films/{id}/cover": where a work's generated covers lie.
std::string project_cover_rel_dir(std::int64_t project_id);

// "cover_" + one or more ASCII digits and "_" + ".png".
bool is_cover_file_name(std::string_view name);

// Whether the file starts with a PNG, JPEG, BMP or WebP signature; any read
// failure gives false.
bool looks_like_image_file(const std::filesystem::path& path);

}  // namespace scrivane
