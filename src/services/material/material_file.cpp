/*
 * Chooses the picture or clip check from the file name's extension, runs it, and passes the path
 * on to the product library only if the file got through.
 */
#include "services/material/material_file.h"

#include <string>
#include <system_error>

#include "services/media/video/video_probe.h"
#include "services/storyboard/images/image_files.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::material {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMissing = "素材文件不存在";

// The kind the library will store, by the same rule as product::add_material.
std::string_view kind_of(const fs::path& src) {
  // "Clip.MOV" is judged as "mov". A name without an extension, or with one that is not valid
  // UTF-8, is judged as "mp4".
  std::string ext = src.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  ext = text::ascii_lower(ext);
  if (ext.empty() || utf8_lossy(ext) != ext) ext = "mp4";
  return product::material_kind_of(ext);
}

}  // namespace

Result<product::MaterialLibraryItem> add_material_file(db::SharedDb& db, const fs::path& data_dir,
                                                       std::string_view src_path,
                                                       std::optional<std::int64_t> product_id) {
  const fs::path src{std::string(src_path)};
  std::error_code ec;
  // With an error code given, the lookup does not throw: a folder, a missing path and one that
  // cannot be examined are refused alike.
  if (!fs::is_regular_file(src, ec)) return fail(AppError::invalid_input(std::string(kMissing)));
  if (kind_of(src) == "video") {
    TRY(media::check_video_file(src, kMissing));
  } else {
    TRY(storyboard::validate_image_file(src));
  }
  return product::add_material(db, data_dir, src_path, product_id);
}

}  // namespace scrivane::material
