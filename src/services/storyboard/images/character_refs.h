// A character's image prompt filled in by the chat provider, and its
// reference portrait (character.ref_image_path, a media path under
// character_refs): the user's own picture copied in, cleared, copied out, or
// read as a data URL. Generated portraits come from image_render.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "database/db.h"
#include "services/service_context.h"
#include "shared/cancel.h"
#include "shared/error.h"

namespace scrivane::storyboard {

// Fills a blank image prompt of the character with one asked of the chat
// provider; a failing request is only logged. NotFound for a missing one;
// Cancelled when `cancel` (may be empty) ends the request, nothing stored.
Result<void> ensure_character_image_prompt(const ServiceContext& ctx, std::int64_t character_id,
                                           const CancelToken& cancel = nullptr);

// Sets (or with none clears) the live character's path: true when a row
// changed.
Result<bool> update_character_ref_image_path(db::SharedDb& db, std::int64_t character_id,
                                             std::optional<std::string_view> path);

// Copies `src` to "character_refs/{id}_{stamp}.{ext}" (the source's
// extension lower-cased, "png" without one) and stores that path.
Result<std::string> import_character_ref_image(const ServiceContext& ctx, std::int64_t character_id,
                                               const std::filesystem::path& src,
                                               std::string_view stamp);
Result<void> clear_character_ref_image(db::SharedDb& db, std::int64_t character_id);
Result<void> export_character_ref_image(const ServiceContext& ctx, std::int64_t character_id,
                                        const std::filesystem::path& dest);
Result<std::string> read_character_ref_image(const ServiceContext& ctx, std::int64_t character_id);

}  // namespace scrivane::storyboard
