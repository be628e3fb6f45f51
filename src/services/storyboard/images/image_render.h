// Pictures from the configured text-to-image provider: one shot's image
// (a media task of kind "image", a new candidate, optionally the current
// image) and a character's reference portrait. Both block while the
// provider works; run them inside a background task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/service_context.h"
#include "services/shots/records.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "tessel/media/image.h"

namespace scrivane::storyboard {

// The image provider to draw with, its key decrypted.
struct ImageProvider {
  std::int64_t id = 0;
  tessel::ImageClient client;
};
// ProviderNotConfigured (image) without a provider, an endpoint or a key;
// NotFound "生图供应商不存在" for a dangling id.
Result<ImageProvider> load_image_provider(db::SharedDb& db, const Cipher& cipher);

struct ShotImageJob {
  std::int64_t shot_id = 0;
  // Replaces the whole composed prompt when not blank.
  std::optional<std::string> prompt_override;
  // At most three pictures from each list go along; the shot's own id and
  // repeats are skipped, relative paths are media paths of the data folder.
  std::vector<std::int64_t> extra_ref_shot_ids;
  std::vector<std::string> extra_ref_image_paths;
  bool set_current = true;
  std::string stamp;  // "%Y%m%d%H%M%S", in the file name
  CancelToken cancel;  // may be empty
};

// The shot as stored afterwards. A tripped token ends the wait for the
// provider within 200 ms with Cancelled; the abandoned call's picture is
// never stored. Once the task row exists every failure closes it as failed
// (cancelled for a cancel) and reports it.
Result<shots::StoryboardShot> render_shot_image(const ServiceContext& ctx, const ShotImageJob& job);

// The reference images a job sends besides the composed ones (the extra
// shots' current images, then the extra files), three of each at most.
std::vector<std::string> extra_reference_images(db::SharedDb& db, const std::filesystem::path& data_dir,
                                                const ShotImageJob& job);

// The shot's seed as a decimal 64-bit integer ("+"/"-" allowed, blanks
// around it); anything else sends none.
std::optional<std::int64_t> parse_shot_seed(const std::optional<std::string>& seed);

// Draws the character's portrait, stores it as
// "character_refs/{id}_{stamp}.{ext}" and makes it the reference image.
Result<std::string> render_character_ref_image(const ServiceContext& ctx, std::int64_t character_id,
                                               const std::optional<std::string>& prompt_override,
                                               std::string_view stamp);
// The same, stopped by `cancel` (may be empty): a tripped token ends the
// prompt fill or the drawing, and its transfer, with Cancelled, and nothing
// is stored.
Result<std::string> render_character_ref_image_until(const ServiceContext& ctx, std::int64_t character_id,
                                                     const std::optional<std::string>& prompt_override,
                                                     std::string_view stamp, const CancelToken& cancel);

}  // namespace scrivane::storyboard
