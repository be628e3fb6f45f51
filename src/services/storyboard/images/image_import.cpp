/*
 * Hands the user's picture files to import_candidate_image, for one shot or in a loop that pairs
 * files and chapter shots by position. The batch call refuses an empty file list or a chapter
 * without shots before it imports anything. After that a failed import becomes an entry in the
 * results and the loop goes on, so a successful Result may still hold failed entries.
 */
#include "services/storyboard/images/image_import.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "services/storyboard/images/candidates.h"
#include "services/shots/shot_rows.h"
#include "shared/log.h"

namespace scrivane::storyboard {
namespace {
constexpr std::string_view kLogTarget = "scrivane_lib::services::storyboard";
}

nlohmann::ordered_json ImportFileResult::to_json() const {
  nlohmann::ordered_json out = {{"path", path}, {"ok", ok}};
  if (error) out["error"] = *error;
  if (shot_id) out["shot_id"] = *shot_id;
  return out;
}

Result<shots::StoryboardShot> import_shot_image_file(const ServiceContext& ctx, std::int64_t shot_id,
                                              const std::filesystem::path& src,
                                              std::string_view stamp) {
  TRY(import_candidate_image(ctx, shot_id, src, stamp));
  // Read after the import, so the answer carries what the import changed in the row.
  return shots::require_storyboard_shot(ctx.db, shot_id);
}

Result<std::vector<ImportFileResult>> import_chapter_image_files(const ServiceContext& ctx, std::int64_t chapter_id,
                                                                 const std::vector<std::string>& src_paths,
                                                                 std::string_view stamp) {
    db::SharedDb& db = ctx.db;
  if (src_paths.empty()) return fail(AppError::invalid_input("未选择任何图片文件"));
  auto shots = TRY(shots::query_chapter_shots(db, chapter_id));
  if (shots.empty()) return fail(AppError::invalid_input("本章还没有分镜，无法导入图片"));
  std::vector<ImportFileResult> results;
  for (std::size_t i = 0; i < src_paths.size(); ++i) {
    // With 5 files and 3 shots, files 0 to 2 are tried and i = 3 ends the loop: the results hold 3
    // entries, fewer than the paths passed in.
    if (i >= shots.size()) {
      log::warn(kLogTarget, "导入图片：第 {} 个文件无对应分镜（镜头数 {}），忽略", i + 1, shots.size());
      break;
    }
    const std::int64_t shot_id = shots[i].id;
    // The index keeps the stamps of one batch apart.
    auto imported =
        import_candidate_image(ctx, shot_id, src_paths[i], fmt::format("{}_{}", stamp, i));
    if (imported) {
      results.push_back({src_paths[i], true, std::nullopt, shot_id});
    } else {
      log::warn(kLogTarget, "导入图片到分镜 {} 失败（继续后续）: {}", shot_id, imported.error().display());
      results.push_back({src_paths[i], false, imported.error().message(), shot_id});
    }
  }
  return results;
}

}  // namespace scrivane::storyboard
