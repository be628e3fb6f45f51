/*
 * Brings the user's video files in as shot videos and lets stored media be copied out again. An
 * import checks the shot and the file header, copies the file into the shot's video folder and
 * then records it as a task; the chapter import repeats this for a list of files, pairing them
 * with shots by position. For export, a relative path must first resolve to an existing media file
 * before anything is copied.
 */
#include "services/media/video/video_import.h"

#include <fmt/format.h>

#include "services/media/media_files.h"
#include "services/media/video/video_probe.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "shared/file_fence.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::media {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "scrivane_lib::services::media";

// The source's extension in lower case when it is valid text, else "mp4".
std::string stored_extension(const fs::path& src) {
  // A file read through a held descriptor has the type of the name it was opened by.
  std::string ext = held_path_target(src).extension().string();
  // ".MP4" becomes "mp4". No extension, a lone dot, or bytes that are not valid UTF-8 (the lossy
  // conversion then differs from the input) all fall through to the default.
  if (ext.size() > 1) {
    ext.erase(0, 1);
    if (utf8_lossy(ext) == ext) return text::ascii_lower(ext);
  }
  return "mp4";
}

}  // namespace

Result<shot_media::MediaTask> import_shot_video_file(const ServiceContext& ctx, std::int64_t shot_id,
                                                     const fs::path& src,
                                                     std::string_view stamp) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  // An unknown shot or an unsupported file ends the import here, before anything is copied.
  const auto shot = TRY(shots::require_storyboard_shot(db, shot_id));
  TRY(check_video_file(src, "视频文件不存在"));

  // Two imports into one shot in the same second get numbered names.
  const std::string stem = fmt::format("shot_{}_{}", shot_id, stamp);
  const std::string tail = fmt::format("_import.{}", stored_extension(src));
  // The name is built by a callback so that the copy can ask for another number when one is taken.
  // The result is the path relative to the data folder, which is the form the task row stores.
  const std::string rel = TRY(copy_to_new_media_file(
      data_dir, shot_video_folder(shot.project_id, shot.chapter_id),
      [&](int n) { return numbered_file_name(stem, tail, n); }, src, "视频文件"));

  auto recorded = shot_media::record_imported_media(db, shot_id, "video", rel);
  // Without a row nothing would refer to the copy, so it is removed; the recording error is still
  // what the caller gets.
  if (!recorded) {
    if (auto stored = resolve_media_path(data_dir, rel)) remove_quietly(*stored);
  }
  return recorded;
}

Result<std::uint64_t> import_chapter_video_files(const ServiceContext& ctx, std::int64_t chapter_id,
                                                 const std::vector<std::string>& src_paths, std::string_view stamp) {
  db::SharedDb& db = ctx.db;
  if (src_paths.empty()) return fail(AppError::invalid_input("未选择任何视频文件"));
  const auto shots = TRY(shots::query_chapter_shots(db, chapter_id));
  if (shots.empty()) return fail(AppError::invalid_input("本章还没有分镜，无法导入视频"));
  std::uint64_t imported = 0;
  for (std::size_t i = 0; i < src_paths.size(); ++i) {
    // The first surplus file is logged and ends the loop, so five files for three shots give one
    // warning, naming file 4.
    if (i == shots.size()) {
      log::warn(kLogTarget, "导入视频：第 {} 个文件无对应分镜（镜头数 {}），忽略", i + 1, shots.size());
      break;
    }
    // The position goes into the stamp: with stamp S the second file, laid on shot 7, starts as
    // shot_7_S_1_import. A failed file leaves its shot without an import and does not shift the
    // later ones.
    auto task = import_shot_video_file(ctx, shots[i].id, src_paths[i], fmt::format("{}_{}", stamp, i));
    if (task)
      ++imported;
    else
      log::warn(kLogTarget, "导入视频到分镜 {} 失败（继续后续）: {}", shots[i].id, task.error().display());
  }
  // Can be 0 without being an error, when every file failed.
  return imported;
}

Result<fs::path> exportable_media_file(const fs::path& data_dir, std::string_view rel_path) {
  // The gate for export: a path that does not resolve as a media path is refused before the disk
  // is asked whether the file exists.
  auto src = resolve_media_path(data_dir, rel_path);
  if (!src)
    return fail(AppError::invalid_input(
        "relPath 只能是媒体产物的相对路径（取自分镜的 image_path、媒体任务的 result_path 等，如 "
        "storyboard_images/…），不接受绝对路径或其它目录"));
  std::error_code ec;
  // With the error code overload a file that cannot be examined does not throw but is reported as
  // missing.
  if (!fs::exists(*src, ec)) return fail(AppError::not_found("文件不存在或已被删除"));
  return std::move(*src);
}

Result<void> copy_media_file(const fs::path& data_dir, std::string_view rel_path, const fs::path& dest) {
  return copy_export_file(TRY(exportable_media_file(data_dir, rel_path)), dest);
}

}  // namespace scrivane::media
