/*
 * Stores user files as library materials and searches, binds, edits and soft-deletes their rows.
 * add_material copies the file first and inserts its row second, so a row never names a file that
 * is not there yet, and it removes the copy again if the insert fails. Reads share one column
 * list, which has to match the fields that material_item_from_row reads. Rows with deleted_at set
 * are passed over by reads and writes alike.
 */
#include "services/product/materials.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "services/product/product.h"
#include "services/product/product_store.h"
#include "shared/media_path.h"
#include "shared/new_file.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "shared/record_json.h"

namespace scrivane::product {
namespace fs = std::filesystem;
namespace {

// "%Y%m%d%H%M%S" and three digits of milliseconds, in local time.
std::string millisecond_stamp(std::chrono::system_clock::time_point t) {
  // The time is split into whole seconds for the calendar part and a remainder for the suffix. The
  // remainder is padded to three digits, so 7 ms ends in "007" and the stamps keep one length.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return fmt::format("{}{:03}", buf, ms % 1000);
}

// The columns of material_item_from_row: the record's fields, in order.
const std::string& material_columns() { return db::cached_column_list<MaterialLibraryItem>(); }

Result<std::optional<MaterialLibraryItem>> load_material(db::SharedDb& db, std::int64_t id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM material_library WHERE id = ?1 AND deleted_at IS NULL", material_columns());
  auto conn = TRY(db.lock());
  return conn->query_opt<MaterialLibraryItem>(sql, material_item_from_row, id);
}

}  // namespace

nlohmann::ordered_json MaterialLibraryItem::to_json() const { return record_json::write(*this); }

Result<MaterialLibraryItem> material_item_from_row(const db::Statement& row) {
  return db::read_row<MaterialLibraryItem>(row);
}

Result<std::vector<MaterialLibraryItem>> query_materials(db::SharedDb& db, std::optional<std::string_view> search,
                                                         const MaterialScope& scope) {
  std::string sql = fmt::format("SELECT {} FROM material_library WHERE deleted_at IS NULL", material_columns());
  // Only these two scopes put a placeholder for the product into the SQL, so only they may bind
  // one below.
  const bool scoped = scope.kind == MaterialScope::Kind::Product || scope.kind == MaterialScope::Kind::ProductOrGeneral;
  switch (scope.kind) {
    case MaterialScope::Kind::All: break;
    case MaterialScope::Kind::General: sql += " AND product_id IS NULL"; break;
    case MaterialScope::Kind::Product: sql += " AND product_id = ?"; break;
    case MaterialScope::Kind::ProductOrGeneral: sql += " AND (product_id IS NULL OR product_id = ?)"; break;
  }
  // A search of nothing but blanks counts as no search.
  const std::string_view wanted = search ? text::trim_whitespace(*search) : std::string_view();
  if (!wanted.empty()) sql += " AND (title LIKE ? OR description LIKE ? OR keywords LIKE ? OR tags LIKE ?)";
  sql += " ORDER BY id DESC";
  auto conn = TRY(db.lock());
  auto stmt = TRY(conn->prepare(sql));
  // Plain ? placeholders are numbered as they appear in the text, so binding must follow the order
  // in which the clauses were added. A Product scope searched for "cup" binds the product id at 1
  // and "%cup%" at 2 to 5; with scope All the pattern takes 1 to 4.
  int index = 0;
  if (scoped) TRY(stmt.bind(++index, scope.product_id));
  if (!wanted.empty()) {
    const std::string pattern = fmt::format("%{}%", wanted);
    for (int i = 0; i < 4; ++i) TRY(stmt.bind(++index, pattern));
  }
  std::vector<MaterialLibraryItem> out;
  while (TRY(stmt.step())) out.push_back(TRY(material_item_from_row(stmt)));
  return out;
}

// An empty `product_id` is bound as NULL, which makes the material general again. The product is
// checked first, so an unknown product is an error even when the material is missing too; a
// missing material alone gives false.
Result<bool> set_material_product(db::SharedDb& db, std::int64_t material_id, std::optional<std::int64_t> product_id) {
  auto conn = TRY(db.lock());
  if (product_id && !TRY(product_exists(*conn, *product_id)))
    return fail(AppError::not_found(fmt::format("商品 '{}' 不存在", *product_id)));
  return TRY(conn->execute("UPDATE material_library SET product_id = ?2, updated_at = datetime('now', 'localtime') "
                           "WHERE id = ?1 AND deleted_at IS NULL",
                           material_id, product_id)) > 0;
}

// The comparison is exact and expects a lower-case extension without its dot: "MP4" would come out
// as "image". add_material lowers the extension before it asks.
std::string_view material_kind_of(std::string_view ext) {
  for (std::string_view video : {"mp4", "mov", "mkv", "webm", "avi", "m4v", "flv", "wmv"})
    if (ext == video) return "video";
  return "image";
}

Result<MaterialLibraryItem> add_material(db::SharedDb& db, const fs::path& data_dir, std::string_view src_path,
                                         std::optional<std::int64_t> product_id) {
  const fs::path src{std::string(src_path)};
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) return fail(AppError::invalid_input("素材文件不存在"));
  // Checked before the copy, so an unknown product leaves no file to clean up. The connection is
  // held only during this lookup and not while a possibly large file is copied.
  if (product_id && !TRY(load_product(db, *product_id)))
    return fail(AppError::not_found(fmt::format("商品 '{}' 不存在", *product_id)));

  std::string ext = src.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  ext = text::ascii_lower(ext);
  // An extension that utf8_lossy would alter is not valid UTF-8 and cannot go into the stored
  // path. It is replaced by "mp4", as is a missing one, and the kind is then "video".
  if (ext.empty() || utf8_lossy(ext) != ext) ext = "mp4";
  const std::string_view kind = material_kind_of(ext);
  std::string title = src.stem().string();
  if (title.empty() || utf8_lossy(title) != title) title = "素材";

  // Taken once, so that each retry moves on from the same moment. Attempt 1 uses `now` itself and
  // attempt 2 one millisecond later; adding to the time and not to the digits lets a stamp ending
  // in 59999 roll over into the next minute.
  const auto now = std::chrono::system_clock::now();
  const std::string rel = TRY(copy_in_new_media_file(
      data_dir, kMaterialsFolder,
      [&](int n) { return fmt::format("mat_{}.{}", millisecond_stamp(now + std::chrono::milliseconds(n - 1)), ext); },
      src, "素材文件"));

  // Wrapped in a lambda so that a failing TRY returns here and not from add_material, which still
  // has the copied file to remove. It also gives the connection back before the calls below lock
  // the database again.
  auto inserted = [&]() -> Result<std::int64_t> {
    auto conn = TRY(db.lock());
    // The title also serves as the first keywords, and the tags start as an empty JSON list.
    TRY(conn->execute("INSERT INTO material_library (file_path, kind, source, title, keywords, tags, duration, "
                      "thumbnail) VALUES (?1, ?2, 'private', ?3, ?4, ?5, ?6, ?7)",
                      rel, kind, title, title, "[]", nullptr, nullptr));
    return conn->last_insert_rowid();
  }();
  if (!inserted) {
    // No row names the copy, so nothing would ever show or reuse it.
    if (auto abs = resolve_media_path(data_dir, rel)) fs::remove(*abs, ec);
    return fail(std::move(inserted).error());
  }
  if (product_id) TRY(set_material_product(db, *inserted, product_id));
  auto item = TRY(load_material(db, *inserted));
  if (!item) return fail(AppError::custom("素材入库后读取失败"));
  return std::move(*item);
}

Result<bool> update_material(db::SharedDb& db, std::int64_t material_id, const MaterialInput& input) {
  std::optional<std::string> tags;
  if (input.tags) {
    try {
      // dump() throws on text that is not valid UTF-8; the exception is turned into an ordinary
      // error before the database is touched.
      tags = nlohmann::json(*input.tags).dump();
    } catch (const nlohmann::json::exception& e) {
      return fail(AppError::json(e.what()));
    }
  }
  std::optional<std::int64_t> prefer;
  // False becomes 0 and not NULL, so it really overwrites a stored 1; only an absent value keeps
  // what is there.
  if (input.prefer_opening) prefer = *input.prefer_opening ? 1 : 0;
  auto conn = TRY(db.lock());
  // An absent field is bound as NULL and COALESCE then keeps the stored value. An empty title is
  // not NULL and does replace the old one, so a field can be emptied but not set to NULL here.
  return TRY(conn->execute("UPDATE material_library SET title = COALESCE(?2, title), description = COALESCE(?3, "
                           "description), keywords = COALESCE(?4, keywords), tags = COALESCE(?5, tags), visual_kind "
                           "= COALESCE(?6, visual_kind), prefer_opening = COALESCE(?7, prefer_opening), updated_at = "
                           "datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                           material_id, input.title, input.description, input.keywords, tags, input.visual_kind,
                           prefer)) > 0;
}

Result<bool> delete_material(db::SharedDb& db, std::int64_t material_id) {
  auto conn = TRY(db.lock());
  // The deleted_at condition makes a second delete match no row and return false, and the first
  // deletion time stays.
  return TRY(conn->execute("UPDATE material_library SET deleted_at = datetime('now', 'localtime') WHERE id = ?1 AND "
                           "deleted_at IS NULL",
                           material_id)) > 0;
}

}  // namespace scrivane::product
