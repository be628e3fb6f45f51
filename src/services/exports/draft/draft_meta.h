// The draft folder besides its timeline: the draft id, the folder's
// draft_meta_info.json, the freeze pictures an earlier export left, the
// editor's draft index root_meta_info.json, and the three timeline objects
// the export builds itself (a clip's video material, a subtitle's text
// material and its text segment). Keys and fixed values are the editor's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/exports/draft/draft_content.h"
#include "shared/error.h"

namespace scrivane::exports {

inline constexpr std::string_view kDraftLogTarget = "scrivane_lib::services::jianying";

// The Wine prefix the editor runs in on Linux: $WINEPREFIX, else ~/.wine.
std::optional<std::filesystem::path> wine_prefix();
// The per-user local application data folder of the editor's platform. On
// Linux the editor runs under Wine: the prefix of $WINEPREFIX (else
// ~/.wine), drive_c/users/{user}/AppData/Local, when that folder exists.
std::optional<std::filesystem::path> local_app_data_dir();
// {local app data}/JianyingPro/User Data/Projects/com.lveditor.draft.
std::optional<std::filesystem::path> default_drafts_dir();
// The editor's draft index inside that folder.
std::optional<std::filesystem::path> root_meta_info_path();

// 16 random bytes as upper-case hex in groups of 8-4-4-4-12, no version bits.
std::string make_draft_id(DraftRandom& random);

// The draft folder as text with "\" turned into "/".
std::string draft_fold_path(const std::filesystem::path& draft_dir);

DraftJson build_draft_meta_info(const std::filesystem::path& draft_dir, std::string_view draft_name,
                                std::string_view draft_id, const std::filesystem::path& drafts_dir,
                                std::int64_t duration);
// Json or Io error; the file is replaced whole.
Result<void> write_draft_meta_info(const std::filesystem::path& draft_dir, std::string_view draft_name,
                                   std::string_view draft_id, const std::filesystem::path& drafts_dir,
                                   std::int64_t duration);

// Removes materials/freeze_{digits}.png files that `used` does not name.
// Never fails; a failed removal is logged.
void remove_stale_freeze_images(const std::filesystem::path& draft_dir,
                                const std::vector<std::filesystem::path>& used);

// `now_us`: microseconds since the epoch (tm_draft_create and _modified).
DraftJson build_index_entry(const std::filesystem::path& draft_dir, std::string_view draft_name,
                            std::string_view draft_id, const std::filesystem::path& drafts_dir,
                            std::int64_t duration, std::int64_t now_us);

// Puts the draft at the head of the index at root_meta_info_path, replacing
// its earlier entry. An index that does not exist is never created; any
// other failure leaves the file as it was and is logged. Never fails.
void register_draft_in_index(const std::filesystem::path& draft_dir, std::string_view draft_name,
                             std::string_view draft_id, const std::filesystem::path& drafts_dir,
                             std::int64_t duration);
// The same with the index file given.
void register_draft_in_index_at(const std::filesystem::path& index_path, const std::filesystem::path& draft_dir,
                                std::string_view draft_name, std::string_view draft_id,
                                const std::filesystem::path& drafts_dir, std::int64_t duration);

DraftJson build_video_material(std::string_view id, std::string_view path, std::string_view name,
                               std::int64_t duration, std::uint32_t width, std::uint32_t height);
// The compact {styles, text} JSON text the editor keeps in "content".
std::string subtitle_content_text(std::string_view text);
DraftJson build_text_material(std::string_view id, std::string_view text);
DraftJson build_text_segment(std::string_view id, std::string_view material_id, std::int64_t start,
                             std::int64_t duration);

}  // namespace scrivane::exports
