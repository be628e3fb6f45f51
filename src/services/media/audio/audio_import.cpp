/*
 * Copies a user's audio files into the data folder and records each as the dubbing of a shot, or
 * only probes them. A single import checks the path, inspects the content, stores it and then
 * records it; a failure after storing removes the copy again. The chapter import pairs files with
 * shots by position and runs the single import for each pair, so one bad file does not stop the
 * rest. Probing goes through the same path and content checks but stores nothing.
 */
#include "services/media/audio/audio_import.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "services/media/audio/audio_probe.h"
#include "services/media/audio/shot_audio.h"
#include "services/media/media_files.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/image_files.h"
#include "services/shots/shot_rows.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"

namespace scrivane::media {
namespace fs = std::filesystem;

namespace {

// A size that cannot be read counts as 0, which the import's comparison treats as a failed write,
// since empty files are refused earlier.
std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

nlohmann::ordered_json ImportFileResult::to_json() const {
  nlohmann::ordered_json out;
  out["path"] = path;
  out["ok"] = ok;
  if (error) out["error"] = *error;
  if (shot_id) out["shot_id"] = *shot_id;
  return out;
}

nlohmann::ordered_json AudioProbeResult::to_json() const {
  nlohmann::ordered_json out;
  out["path"] = path;
  out["ok"] = ok;
  if (ok) {
    out["duration_ms"] = duration_ms;
    out["ext"] = ext;
  }
  if (error) out["error"] = *error;
  return out;
}

Result<shot_media::MediaTask> import_shot_audio_file(const ServiceContext& ctx, std::int64_t shot_id,
                                                     std::string_view src_path,
                                                     std::string_view stamp) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  const auto shot = TRY(shots::require_storyboard_shot(db, shot_id));
  const fs::path src(std::string(text::trim_whitespace(src_path)));
  TRY(check_audio_file(src));
  // The file is read once, and the same bytes are inspected and stored, so a change to the source
  // in between cannot put unchecked content into the data folder.
  const std::string bytes = TRY(storyboard::read_file_bytes(src));
  const AudioInfo info = TRY(inspect_audio_bytes(bytes));

  const std::string stem = fmt::format("shot_{}_{}", shot_id, stamp);
  const std::string rel = TRY(storyboard::unique_image_file_name(
      data_dir, shot_audio_folder(shot.project_id, shot.chapter_id),
      [&](int n) {
        // The extension comes from the content: an MP3 named a.wav, for shot 5 with stamp 20,
        // becomes shot_5_20_import.mp3, and on the second try shot_5_20_2_import.mp3.
        return n == 1 ? fmt::format("{}_import.{}", stem, info.ext) : fmt::format("{}_{}_import.{}", stem, n, info.ext);
      },
      bytes));
  const fs::path stored = TRY(resolve_media_path(data_dir, rel));
  if (const auto written = size_or_zero(stored); written != bytes.size()) {
    remove_quietly(stored);
    return fail(AppError::custom(fmt::format(
        "导入落盘校验失败：应写入 {} 字节，实际 {} 字节（磁盘空间不足或写入被中断）", bytes.size(), written)));
  }

  auto recorded = shot_media::record_imported_media(db, shot_id, "tts", rel);
  // Without its task row nothing would refer to the copy, so it goes too.
  if (!recorded) remove_quietly(stored);
  return recorded;
}

Result<std::vector<ImportFileResult>> import_chapter_audio_files(const ServiceContext& ctx, std::int64_t chapter_id,
                                                                 const std::vector<std::string>& src_paths,
                                                                 std::string_view stamp) {
  if (src_paths.empty()) return fail(AppError::invalid_input("未选择任何音频文件"));
  const auto shots = TRY(shots::query_chapter_shots(ctx.db, chapter_id));
  if (shots.empty()) return fail(AppError::invalid_input("本章还没有分镜，无法导入配音"));
  std::vector<ImportFileResult> out;
  for (std::size_t i = 0; i < src_paths.size(); ++i) {
    // With 3 files and 2 shots the loop stops at i = 2: one warning, two entries in the answer.
    // Files past that point are not even checked.
    if (i == shots.size()) {
      log::warn(kTtsLogTarget, "导入配音：第 {} 个文件无对应分镜（镜头数 {}），忽略", i + 1, shots.size());
      break;
    }
    const std::int64_t shot_id = shots[i].id;
    // The index in the stamp tells the files of one batch apart.
    auto task = import_shot_audio_file(ctx, shot_id, src_paths[i], fmt::format("{}_{}", stamp, i));
    if (task) {
      out.push_back({src_paths[i], true, std::nullopt, shot_id});
    } else {
      log::warn(kTtsLogTarget, "导入配音到分镜 {} 失败（继续后续）: {}", shot_id, task.error().display());
      out.push_back({src_paths[i], false, task.error().message(), shot_id});
    }
  }
  return out;
}

std::vector<AudioProbeResult> probe_audio_files(const std::vector<std::string>& paths) {
  std::vector<AudioProbeResult> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    // Only the lookup uses the trimmed path; the answer carries the path as given, so the caller
    // can match it to its input.
    const fs::path file(std::string(text::trim_whitespace(path)));
    auto checked = check_audio_file(file);
    // A file that fails the path check is not opened; its error takes the place of the
    // inspection's.
    auto info = checked ? inspect_audio_file(file) : Result<AudioInfo>(fail(checked.error()));
    if (info)
      out.push_back({path, true, info->duration_ms, info->ext, std::nullopt});
    else
      out.push_back({path, false, 0, "", info.error().message()});
  }
  return out;
}

}  // namespace scrivane::media
