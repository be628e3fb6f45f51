// The material library: the user's own clips and pictures, copied into the
// media folder "materials" and described for search, general or bound to one
// product. A material's file belongs to the library: nothing here moves or
// deletes it, a soft delete included, since shots may still show it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/product/records.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::product {

inline constexpr std::string_view kMaterialsFolder = "materials";

struct MaterialLibraryItem {
  SCRIVANE_ANSWER_RECORD(MaterialLibraryItem);
  std::int64_t id = 0;
  std::string file_path, kind, visual_kind, source, title, description;
  std::vector<std::string> tags;
  std::string keywords;
  std::optional<double> duration;
  std::optional<std::string> thumbnail;
  std::string created_at, updated_at;
  std::optional<std::int64_t> product_id;
  bool prefer_opening = false;

  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("file_path", file_path); v.field("kind", kind); v.field("visual_kind", visual_kind);
    v.field("source", source); v.field("title", title); v.field("description", description); v.field("tags", tags);
    v.field("keywords", keywords); v.field("duration", duration); v.field("thumbnail", thumbnail);
    v.field("created_at", created_at); v.field("updated_at", updated_at); v.field("product_id", product_id);
    v.field("prefer_opening", prefer_opening);
  }
};

// Tags that are no JSON list of texts read as the empty list.
Result<MaterialLibraryItem> material_item_from_row(const db::Statement& row);

// Live materials in the scope, newest first; a search that is not blank
// matches title, description, keywords or the stored tags text with LIKE
// (its % and _ keep their wildcard meaning).
Result<std::vector<MaterialLibraryItem>> query_materials(db::SharedDb& db, std::optional<std::string_view> search,
                                                         const MaterialScope& scope);

// Whether a live material changed; NotFound "商品 '{}' 不存在" for a product
// that is not live.
Result<bool> set_material_product(db::SharedDb& db, std::int64_t material_id, std::optional<std::int64_t> product_id);

// "video" for mp4, mov, mkv, webm, avi, m4v, flv and wmv, else "image".
std::string_view material_kind_of(std::string_view ext);

// Copies the file in as "materials/mat_{local time to the millisecond}.{ext}"
// and adds its row. The copy is complete before it takes its name, and the
// name is taken exclusively (a taken stamp moves on by a millisecond), so
// two adds never share a file and a failed add leaves no file behind.
Result<MaterialLibraryItem> add_material(db::SharedDb& db, const std::filesystem::path& data_dir,
                                         std::string_view src_path, std::optional<std::int64_t> product_id);

// Given fields replace the stored ones unchanged; whether a live row changed.
Result<bool> update_material(db::SharedDb& db, std::int64_t material_id, const MaterialInput& input);
// Whether a live row was soft-deleted; the file stays.
Result<bool> delete_material(db::SharedDb& db, std::int64_t material_id);

}  // namespace scrivane::product
