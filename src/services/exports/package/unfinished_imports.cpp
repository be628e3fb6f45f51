#include "services/exports/package/unfinished_imports.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/exports/package/package_export.h"
#include "services/works/project.h"
#include "shared/log.h"

namespace scrivane::exports {
namespace fs = std::filesystem;
namespace {

// The marker's note: the ids of the products the import had added.
std::vector<std::int64_t> added_products(const std::string& detail) {
  std::vector<std::int64_t> ids;
  const auto parsed = nlohmann::json::parse(detail, nullptr, false);
  if (!parsed.is_array()) return ids;
  for (const auto& id : parsed)
    if (id.is_number_integer()) ids.push_back(id.get<std::int64_t>());
  return ids;
}

// The media folder first: a kill before the rows go leaves the marker, and
// the next start does it again. The rows, the products and the marker go in
// one transaction, so that a product id is never deleted twice (it may be
// reused by then).
Result<void> remove_half_work(db::SharedDb& db, const works::WorkPurge& purge, const fs::path& data_dir,
                              const works::UnfinishedImport& left) {
  std::error_code ec;
  fs::remove_all(data_dir / "imported_media" / std::to_string(left.project_id), ec);
  if (ec) return fail(AppError::io(ec.message(), ec.value()));
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  for (const auto id : added_products(left.detail)) {
    TRY(conn->execute("DELETE FROM product_point WHERE product_id = ?1", id));
    TRY(conn->execute("DELETE FROM product WHERE id = ?1", id));
  }
  db::SharedDb held(conn);
  if (auto gone = works::hard_delete_project(held, purge, left.project_id);
      !gone && gone.error().kind() != AppError::Kind::NotFound)
    return fail(std::move(gone).error());
  TRY(works::clear_unfinished_import(*conn, left.project_id));
  return tx.commit();
}

}  // namespace

std::size_t remove_unfinished_package_imports(db::SharedDb& db, const works::WorkPurge& purge,
                                              const fs::path& data_dir) {
  auto left = works::list_unfinished_imports(db);
  if (!left) {
    log::error(PACKAGE_LOG_TARGET, "未完成的工程包导入读取失败：{}", left.error().display());
    return 0;
  }
  std::size_t removed = 0;
  for (const auto& work : *left) {
    if (auto done = remove_half_work(db, purge, data_dir, work); !done) {
      log::error(PACKAGE_LOG_TARGET, "清理上次中断的工程包导入失败（作品 {}）：{}", work.project_id,
                 done.error().display());
      continue;
    }
    ++removed;
    log::info(PACKAGE_LOG_TARGET, "已清理上次中断的工程包导入（作品 {}）", work.project_id);
  }
  return removed;
}

}  // namespace scrivane::exports
