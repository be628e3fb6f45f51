// The user's own recordings: a checked audio file copied into
// storyboard_audios and recorded as a finished "tts" task without provider,
// so that it becomes the shot's dubbing and the chapter dubbing leaves the
// shot alone. Probing reports what an import would find without copying.
// Everything here blocks (files): run it on a blocking worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/shot_media/media_task.h"
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::media {

// One file of a batch import. JSON keys path, ok, error, shot_id; absent
// ones are left out.
struct ImportFileResult {
  std::string path;
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::int64_t> shot_id;
  nlohmann::ordered_json to_json() const;
};

// One probed file. JSON keys path, ok, duration_ms, ext, error; duration and
// extension only when ok, error only when not.
struct AudioProbeResult {
  std::string path;
  bool ok = false;
  std::uint64_t duration_ms = 0;
  std::string ext;
  std::optional<std::string> error;
  nlohmann::ordered_json to_json() const;
};

// Stored as "shot_{shot}_{stamp}_import.{ext}" (ext from the content), or
// "shot_{shot}_{stamp}_{n}_import.{ext}" when that name is taken.
Result<shot_media::MediaTask> import_shot_audio_file(const ServiceContext& ctx, std::int64_t shot_id,
                                                     std::string_view src_path,
                                                     std::string_view stamp);

// File i goes to the chapter's live shot i (stamp "{stamp}_{i}"); files past
// the last shot get no entry. Single failures stay in their entries.
Result<std::vector<ImportFileResult>> import_chapter_audio_files(const ServiceContext& ctx, std::int64_t chapter_id,
                                                                 const std::vector<std::string>& src_paths,
                                                                 std::string_view stamp);

std::vector<AudioProbeResult> probe_audio_files(const std::vector<std::string>& paths);

}  // namespace scrivane::media
