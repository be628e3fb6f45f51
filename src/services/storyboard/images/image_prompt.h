// What a text-to-image request for a shot or a character portrait carries:
// the prompt in its fixed 【】 layout, the negative prompt of the work's art
// style, and the reference images (character portraits, the scene's first
// picture) as data URLs. Read-only; lookups that only enrich the request
// (characters, the chapter's shots, image files) leave their piece out when
// they fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/shots/records.h"
#include "services/works/bible.h"
#include "shared/error.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::storyboard {

// Used when a work has no art style of its own.
extern const std::string_view kDefaultArtStyle;
// At most this many character portraits go with one shot.
inline constexpr std::size_t kMaxCharacterRefs = 3;

// The work's trimmed art style, else the default (also for a work that
// cannot be read).
std::string project_style_prompt(db::SharedDb& db, std::int64_t project_id);
// Anime styles keep photographs out, other styles drawings; both end with
// the generic defect list.
std::string style_negative_prompt(std::string_view style);
// The phrases of the shot's angle, composition, lens and lighting, joined
// with "，"; empty when none is in the table.
std::string camera_angle_prompt(const shots::StoryboardShot& shot);
std::string build_shot_image_prompt(db::SharedDb& db, const shots::StoryboardShot& shot);

// The portraits of the first three distinct named characters that have a
// usable one. A stored portrait that fails the picture check (kept from
// before the check, or changed on disk) is left out, its character's trimmed
// name added to `unusable` when given.
std::vector<std::string> collect_character_ref_images(db::SharedDb& db, const std::filesystem::path& data_dir,
                                                      std::int64_t project_id,
                                                      const std::vector<std::string>& names,
                                                      std::vector<std::string>* unusable = nullptr);
// The current image of the earliest shot of the same scene before this one.
std::optional<std::string> find_scene_ref_image(db::SharedDb& db, const std::filesystem::path& data_dir,
                                                const shots::StoryboardShot& shot);
// A stored media path as a data URL; none when it does not resolve inside
// the media folders (logged) or cannot be read.
std::optional<std::string> stored_image_data_url(const std::filesystem::path& data_dir, std::string_view stored);
// The file at `file` as a data URL whose media type follows the extension
// of `named_as`.
std::optional<std::string> image_file_data_url(const std::filesystem::path& file, std::string_view named_as);

// True for texts that only say nothing was filled in ("暂无", "待补充", …).
bool is_placeholder_text(std::string_view text);

Result<std::optional<works::Character>> get_character(db::SharedDb& db, std::int64_t character_id);
AppError character_not_found(std::int64_t character_id);
// The style heading and the character's image prompt, or a description made
// of its name and hints when it has none.
Result<std::string> build_character_ref_prompt(db::SharedDb& db, std::int64_t character_id);

// What a generation of the shot without overrides would send.
struct ShotImagePreview {
  SCRIVANE_ANSWER_RECORD(ShotImagePreview);
  std::string prompt, negative_prompt;
  std::vector<std::string> ref_images;
  // Characters whose portrait was left out as no usable picture; written
  // as "unusable_refs" only when there are some.
  std::vector<std::string> unusable_refs;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("prompt", prompt); v.field("negative_prompt", negative_prompt); v.field("ref_images", ref_images);
    v.omit_empty("unusable_refs", unusable_refs);
  }
};
// The style's negative prompt, then "，" and the terms of the shot's own
// that it does not name yet (compared without regard to ASCII case), joined
// with "，".
std::string shot_negative_prompt(db::SharedDb& db, const shots::StoryboardShot& shot);
ShotImagePreview compose_shot_image_request(db::SharedDb& db, const std::filesystem::path& data_dir,
                                            const shots::StoryboardShot& shot);
// NotFound "分镜 '{}' 不存在" for a missing shot.
Result<ShotImagePreview> preview_shot_image(const ServiceContext& ctx, std::int64_t shot_id);

}  // namespace scrivane::storyboard
