// A material from a file the user picked: checked at the library's door as
// at every other door of the program, then copied in. A picture passes the
// one picture check (storyboard's validate_image_file), a clip the clip
// check of a shot's own video, so that a refused file never reaches a shot
// through the one-click fill.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "database/db.h"
#include "services/product/materials.h"
#include "shared/error.h"

namespace scrivane::material {

// InvalidInput "素材文件不存在" for a path that names no regular file; the
// check's own refusal for a picture or clip it does not take; otherwise
// product::add_material.
Result<product::MaterialLibraryItem> add_material_file(db::SharedDb& db, const std::filesystem::path& data_dir,
                                                       std::string_view src_path,
                                                       std::optional<std::int64_t> product_id);

}  // namespace scrivane::material
