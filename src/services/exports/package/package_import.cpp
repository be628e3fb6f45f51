/*
 * Imports a project package as a new work. The manifest is read and its products are prepared and
 * counted against the capacity before any row exists, so a refusal up to that point leaves nothing
 * to undo. Then a hidden work is created and import_package_rows fills it from the package. If
 * that fails, roll_back gets the work and the products created so far, and its error is what the
 * caller sees.
 */
#include "services/exports/package/package_import.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "services/exports/package/package_budget.h"
#include "services/exports/package/package_manifest.h"
#include "services/exports/package/package_rollback.h"
#include "services/exports/package/package_rows.h"
#include "services/works/project.h"
#include "shared/text.h"

namespace scrivane::exports {

namespace fs = std::filesystem;
using zip::ZipReader;

namespace {

// The imported work's title and how many other live works carry it.
struct SameTitle {
  std::string title;
  std::int64_t count = 0;
  // The subquery refers to the outer row as p, so the statement that uses these columns must
  // select from `project p`.
  template <class V> void visit(V& v) {
    v.field("title", title);
    v.computed("count", count,
               "(SELECT COUNT(*) FROM project o WHERE o.deleted_at IS NULL AND o.id <> p.id AND o.title = p.title)");
  }
};

// A package imported again is a second work beside the first, never a merge:
// the result says so.
void note_second_copy(db::SharedDb& db, PackageImportResult& result) {
  // Only adds a note to an import that has already succeeded, so a failed lock or query ends it
  // quietly and leaves the result as it is.
  auto conn = db.lock();
  if (!conn) return;
  static const std::string sql = "SELECT " + db::column_list<SameTitle>() + " FROM project p WHERE p.id = ?1";
  auto same = (*conn)->query_opt<SameTitle>(sql, db::read_row<SameTitle>, result.project_id);
  if (!same || !*same || (*same)->count == 0) return;
  result.warnings.push_back(fmt::format("书架上已有同名作品「{}」，这次导入另加了一份副本，原来的作品没有改动",
                                        text::echo_cut((*same)->title)));
}

}  // namespace

// ordered_json keeps the keys in the order they are set here. The warnings key is missing, not
// empty, when there are none.
nlohmann::ordered_json PackageImportResult::to_json() const {
  nlohmann::ordered_json j;
  j["project_id"] = project_id;
  j["title"] = title;
  j["chapters"] = chapters;
  j["characters"] = characters;
  j["worldbuilding"] = worldbuilding;
  j["timeline"] = timeline;
  j["shots"] = shots;
  j["media"] = media;
  if (!warnings.empty()) j["warnings"] = warnings;
  return j;
}

std::optional<std::string> non_empty_trimmed(std::string_view text) {
  const auto t = text::trim_whitespace(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Result<PackageImportResult> import_project_package_zip(const ServiceContext& ctx, std::string_view package_path) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto zip = ZipReader::open(fs::path(std::string(package_path)));
  if (!zip) {
    // I/O errors keep their kind; any other failure to open the file is reported as invalid input.
    if (zip.error().kind() == AppError::Kind::Io) return fail(zip.error());
    return fail(AppError::invalid_input(fmt::format("打开工程包失败: {}", zip.error().text())));
  }
  const auto package = TRY(read_package_manifest(*zip));
  if (package.format != kPackageFormat) return fail(AppError::invalid_input("不是 Scrivane 工程包"));
  WarningCollector product_warnings;
  auto products = TRY(prepare_products(package, product_warnings));
  std::vector<std::string> warnings;
  product_warnings.finish_into(warnings);
  TRY(check_product_capacity(db, products.size()));
  const auto work = TRY(create_hidden_work(db, package.project));
  // Filled in by import_package_rows as it goes and kept outside the result, so the list is still
  // at hand when the import fails.
  std::vector<std::int64_t> created_products;
  auto result = import_package_rows(ctx, *zip, package, work, std::move(products), std::move(warnings), created_products);
  if (!result) {
    // The cause is handed to roll_back, and what that returns is reported, not the first error
    // directly.
    auto error = roll_back(db, data_dir, work, created_products, std::move(result).error());
    // Seen to fail, the work stays in the recycle bin as the user's.
    if (auto conn = db.lock()) (void)works::clear_unfinished_import(**conn, work);
    return fail(std::move(error));
  }
  note_second_copy(db, *result);
  return result;
}

}  // namespace scrivane::exports
