// A work's cover image and background music: files copied into the media
// folders project_covers and project_bgm under "{id}_{stamp}.{ext}", and the
// paths stored in the work's row. Replaced or cleared files stay on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/db.h"
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::works {

// The local time as "%Y%m%d%H%M%S", the stamp of imported file names.
std::string local_time_stamp();

// Whether a live row changed; no path stores NULL. Both set updated_at.
Result<bool> set_project_cover_path(db::SharedDb& db, std::int64_t project_id,
                                    const std::optional<std::string>& path);
Result<bool> set_project_bgm_path(db::SharedDb& db, std::int64_t project_id, const std::optional<std::string>& path);

// The picture check of a cover file: its bytes (read once), or the refusal.
// It lives with the pictures (storyboard::validate_image_file), above this
// layer, so the caller hands it in.
using CoverPictureCheck = std::function<Result<std::string>(const std::filesystem::path&)>;

// Copies an image file (PNG, JPEG, WebP or GIF by its content, as `check`
// judges it) in as the work's cover; the extension is the source's when
// png/jpg/jpeg/webp, else png. The bytes written are the ones checked.
// Answers the stored media path.
Result<std::string> import_project_cover(const ServiceContext& ctx, std::int64_t project_id,
                                         const std::filesystem::path& src_path,
                                         std::string_view stamp, const CoverPictureCheck& check);
// The cover as "data:{mime};base64,{bytes}".
Result<std::string> read_project_cover(const ServiceContext& ctx, std::int64_t project_id);
Result<void> clear_project_cover(db::SharedDb& db, std::int64_t project_id);

// Copies an audio file (mp3, wav, m4a, aac, flac, ogg by extension) into
// project_bgm; answers its media path without storing it.
Result<std::string> import_project_bgm_file(const ServiceContext& ctx, std::int64_t project_id,
                                            const std::filesystem::path& src_path,
                                            std::string_view stamp);
// import_project_bgm_file, then stores the path.
Result<std::string> import_project_bgm(const ServiceContext& ctx, std::int64_t project_id,
                                       const std::filesystem::path& src_path,
                                       std::string_view stamp);
Result<void> clear_project_bgm(db::SharedDb& db, std::int64_t project_id);
// Clamped to [0, 1].
Result<void> set_project_bgm_volume(db::SharedDb& db, std::int64_t project_id, double volume);

// A relative path into one of the media folders; never an error.
bool is_valid_media_rel_path(std::string_view path);

}  // namespace scrivane::works
