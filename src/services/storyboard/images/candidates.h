// Image candidates of a shot. Every picture ever drawn for a shot, imported
// into it or carried in by a package stays a live shot_image row; one of
// them is the shot's current image (storyboard_shot.image_path, with status
// "done" and its seed). Recording, listing, choosing and deleting
// candidates, and reading pictures back for the page.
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
#include "services/storyboard/shots/editing.h"  // shot_not_found
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::storyboard {

// NotFound "候选图 '{id}' 不存在或已删除".
AppError candidate_not_found(std::int64_t image_id);

// The live candidate, or nothing.
Result<std::optional<shots::ShotImage>> get_shot_image(db::SharedDb& db, std::int64_t image_id);

// The id of the live candidate of the shot that holds `path`: an existing
// one is reused unchanged, else a row is inserted. With `set_current` the
// shot's previous current image first becomes a candidate (source "ai", the
// shot's prompt and seed) when it is none, and then `path` becomes current
// (status "done", the new seed). One transaction; NotFound for a shot that
// is not live.
Result<std::int64_t> record_shot_image(db::SharedDb& db, std::int64_t shot_id, std::string_view path,
                                       std::string_view source, std::string_view prompt_snapshot,
                                       const std::optional<std::string>& seed,
                                       std::optional<std::int64_t> provider_id, bool set_current);

// "storyboard_images/{project}/{chapter}": where a shot's pictures lie.
std::string shot_image_folder(const shots::StoryboardShot& shot);

// Copies a user's picture (validate_image_file) into the shot's folder as
// "shot_{id}_{stamp}_import.{ext}" (or the next free "_{n}" variant) and
// makes it the shot's current candidate, source "import". A copy whose
// size is wrong, or that cannot be recorded, is removed again.
Result<shots::ShotImage> import_candidate_image(const ServiceContext& ctx, std::int64_t shot_id,
                                         const std::filesystem::path& src,
                                         std::string_view stamp);

// The shot's live candidates, oldest first, after backfilling its current
// image.
Result<std::vector<shots::ShotImage>> list_shot_image_candidates(db::SharedDb& db, std::int64_t shot_id);
// Records the shot's current image as a candidate (source "ai", not made
// current) when no live candidate holds its path.
Result<void> backfill_current_image_candidate(db::SharedDb& db, const shots::StoryboardShot& shot);
// Makes a live candidate of the shot whose file exists its current image;
// answers the shot read afterwards.
Result<shots::StoryboardShot> set_current_shot_image_candidate(const ServiceContext& ctx, std::int64_t shot_id,
                                                        std::int64_t image_id);
// Soft-deletes a candidate (the file stays); when it was current, the newest
// remaining candidate whose file exists becomes current, or the shot falls
// back to no image and "pending". Answers the shot read afterwards.
Result<shots::StoryboardShot> delete_shot_image_candidate(const ServiceContext& ctx, std::int64_t image_id);
// Writes image_path, status and seed of a live shot; whether a row changed.
Result<bool> update_shot_image_state(db::SharedDb& db, std::int64_t shot_id, const std::optional<std::string>& path,
                                     std::string_view status, const std::optional<std::string>& seed);
// The statements of record_shot_image without set_current and of
// update_shot_image_state, for a writer of many shots that prepares them
// once on the connection it holds.
struct ShotImageStatements {
  db::Statement live_shot, live_candidate, insert, state;
  static Result<ShotImageStatements> prepare(db::Connection& conn);
};
// record_shot_image without set_current and update_shot_image_state through
// `st`, prepared on `conn`, inside the caller's transaction.
Result<std::int64_t> record_shot_image(db::Connection& conn, ShotImageStatements& st, std::int64_t shot_id,
                                       std::string_view path, std::string_view source,
                                       std::string_view prompt_snapshot, const std::optional<std::string>& seed,
                                       std::optional<std::int64_t> provider_id);
Result<bool> update_shot_image_state(ShotImageStatements& st, std::int64_t shot_id,
                                     const std::optional<std::string>& path, std::string_view status,
                                     const std::optional<std::string>& seed);
// A valid media path of the data folder that names an existing regular file.
bool candidate_file_exists(const std::filesystem::path& data_dir, std::string_view path);

// The shot's JSON form plus `image_absolute_path` (for AI assistants).
nlohmann::ordered_json shot_json_with_absolute_path(const shots::StoryboardShot& shot, const std::filesystem::path& data_dir);

// Shots of the chapter that claim a finished picture ("done", a non-blank
// image_path) whose file is not a valid media path, is missing, is no
// regular file or is under 1 KiB lose the picture and become "failed", and
// their done image tasks are failed, so that a batch draws them again.
// Answers how many; a failure inside one shot's repair is dropped.
Result<std::uint64_t> reconcile_chapter_images(const ServiceContext& ctx, std::int64_t chapter_id);

// The shot's current image as a data URL, typed by the stored extension.
Result<std::string> shot_image_data_url(const ServiceContext& ctx, std::int64_t shot_id);
// A local file (up to 20 MiB) as a data URL typed by its extension: png,
// jpg/jpeg, webp, gif; anything else reads as image/png.
Result<std::string> read_image_file_as_data_url(std::string_view path);

}  // namespace scrivane::storyboard
