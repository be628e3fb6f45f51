// The user's own pictures brought into a storyboard: one picture for one
// shot, or a batch laid on a chapter's shots in storyboard order. The file
// work blocks; the commands run it on a blocking worker.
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
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::storyboard {

// One file of a batch import; `error` only when not ok.
struct ImportFileResult {
  std::string path;  // as the caller passed it
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::int64_t> shot_id;
  // Keys path, ok, error, shot_id; absent values left out.
  nlohmann::ordered_json to_json() const;
  bool operator==(const ImportFileResult&) const = default;
};

// Imports the picture as the shot's current candidate; answers the shot.
Result<shots::StoryboardShot> import_shot_image_file(const ServiceContext& ctx, std::int64_t shot_id,
                                              const std::filesystem::path& src,
                                              std::string_view stamp);

// File i goes to the chapter's shot i (stamp "{stamp}_{i}"); files beyond
// the last shot are left out with a warning, and a failed file fails only
// its own entry.
Result<std::vector<ImportFileResult>> import_chapter_image_files(const ServiceContext& ctx, std::int64_t chapter_id,
                                                                 const std::vector<std::string>& src_paths,
                                                                 std::string_view stamp);

}  // namespace scrivane::storyboard
