/*
 * Builds a chapter's strip comic in one pass: query the shots, collect their picture files, read
 * them into memory, stitch and encode them, then write the result. Each stage turns its failure
 * into a message for the user, and the target is written only after the whole strip has been
 * encoded, so earlier failures leave an existing file alone.
 */
#include "services/storyboard/images/comic.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/image_codec.h"
#include "services/storyboard/images/image_files.h"
#include "services/shots/shot_rows.h"
#include "shared/file_write.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace {

// Matches the lower-cased extension with its dot, so "a.JPG" is Jpeg; nothing means the format is
// unsupported.
std::optional<StripFormat> format_of(const std::filesystem::path& dest) {
  auto ext = text::ascii_lower(dest.extension().string());
  if (ext == ".png") return StripFormat::Png;
  if (ext == ".jpg" || ext == ".jpeg") return StripFormat::Jpeg;
  if (ext == ".webp") return StripFormat::Webp;
  return std::nullopt;
}

AppError save_failed(std::string_view why) { return AppError::custom(fmt::format("保存条漫长图失败: {}", why)); }

}  // namespace

Result<void> export_storyboard_comic(const ServiceContext& ctx, std::int64_t chapter_id, std::string_view dest,
                                     std::uint64_t canvas_limit) {
  db::SharedDb& db = ctx.db;
  const std::filesystem::path& data_dir = ctx.data_dir;
  auto shots = shots::query_chapter_shots(db, chapter_id);
  if (!shots) return fail(std::move(shots).error());
  auto files = shot_media::imaged_shot_paths(data_dir, *shots);
  if (!files) return fail(std::move(files).error());
  // No imaged shot at all is the user's input error; pictures that exist but all fail to read are
  // reported separately below.
  if (files->empty()) return fail(AppError::invalid_input("本章还没有已出图的分镜，无法导出条漫"));

  std::vector<std::string> pictures;
  pictures.reserve(files->size());
  for (const auto& file : *files) {
    // A picture that cannot be read is left out, as one that cannot be decoded is.
    if (auto bytes = read_file_bytes(file)) pictures.push_back(std::move(*bytes));
  }
  // One readable picture is enough to go on.
  if (pictures.empty()) return fail(AppError::custom("分镜图读取失败，无法拼接"));

  const std::filesystem::path target(dest);
  auto format = format_of(target);
  if (!format) {
    // A non-empty extension starts with its dot, so substr(1) is valid and "strip.bmp" is reported
    // as "bmp".
    auto ext = target.extension().string();
    return fail(save_failed(ext.empty() ? std::string("文件名没有扩展名（可用 png / jpg / jpeg / webp）")
                                        : fmt::format("不支持的格式「{}」（可用 png / jpg / jpeg / webp）", ext.substr(1))));
  }
  auto strip = compose_vertical_strip(pictures, *format, canvas_limit);
  if (!strip) {
    switch (strip.error().kind) {
      case CodecFailure::Undecodable:
        return fail(AppError::custom("分镜图读取失败，无法拼接"));
      case CodecFailure::TooLarge:
        // The limit counts RGBA bytes, so dividing by 4 gives pixels and by 10000 the unit 万: the
        // default 1 << 30 gives 268435456 pixels, shown as 26843.
        return fail(AppError::custom(
            fmt::format("条漫长图过大（超过 {} 万像素），请减少分镜或缩小分镜图后再导出", canvas_limit / 4 / 10000)));
      case CodecFailure::Encode:
        return fail(save_failed(strip.error().message));
    }
  }
  if (strip->width == 0 || strip->height == 0) return fail(AppError::custom("分镜图尺寸异常"));
  if (auto written = write_file_replacing(target, strip->encoded); !written)
    return fail(save_failed(written.error().text()));
  return {};
}

}  // namespace scrivane::storyboard
