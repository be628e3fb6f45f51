/*
 * Brackets an import on the database side: creates the work hidden, reveals it at the end, or
 * undoes what a failed import left behind. create_hidden_work comes first and its id is what the
 * later steps act on; then exactly one of reveal_work or roll_back should close the import. Each
 * database change runs in a transaction of its own, so a step that fails midway leaves no half of
 * itself.
 */
#include "services/exports/package/package_rollback.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/exports/package/package_export.h"
#include "services/exports/package/package_import.h"
#include "services/works/project.h"
#include "services/works/row_writers.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::exports {

namespace fs = std::filesystem;

// The work's row, created in the recycle bin and marked unfinished in one
// transaction, so that no crash can show a half-filled work on the bookshelf
// or leave one for the bin.
Result<std::int64_t> create_hidden_work(db::SharedDb& db, const works::Project& packaged) {
  works::ProjectInput input;
  // A blank title gets a default name; any other is taken untrimmed, unlike the optional texts
  // below.
  input.title = text::is_blank(packaged.title) ? "导入作品" : packaged.title;
  input.genre = non_empty_trimmed(packaged.genre);
  input.summary = non_empty_trimmed(packaged.summary);
  input.status = non_empty_trimmed(packaged.status);
  input.art_style = non_empty_trimmed(packaged.art_style);
  input.style_prompt = non_empty_trimmed(packaged.style_prompt);
  input.style_sample = non_empty_trimmed(packaged.style_sample);
  input.content_type = non_empty_trimmed(packaged.content_type);
  input.word_goal = packaged.word_goal;
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  const auto id = TRY(works::insert_project_row(*conn, input));
  TRY(conn->execute("UPDATE project SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", id));
  TRY(works::mark_unfinished_import(*conn, id, "[]"));
  TRY(tx.commit());
  return id;
}

// The last step: the work leaves the recycle bin with its cover and product.
Result<void> reveal_work(db::SharedDb& db, std::int64_t id, const std::optional<std::string>& cover,
                         std::optional<std::int64_t> product_id) {
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  TRY(conn->execute("UPDATE project SET deleted_at = NULL, cover_path = ?2, product_id = ?3, updated_at = "
                    "datetime('now', 'localtime') WHERE id = ?1",
                    id, cover, product_id));
  // Clearing the mark in the same transaction as deleted_at keeps the two in step: no visible work
  // is still marked unfinished.
  TRY(works::clear_unfinished_import(*conn, id));
  return tx.commit();
}

namespace {

Result<void> clean_up(db::SharedDb& db, std::int64_t work, const std::vector<std::int64_t>& products) {
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  for (const auto id : products) {
    // Points are found by product_id and go before their product, so no point is left referring to
    // a deleted one.
    TRY(conn->execute("DELETE FROM product_point WHERE product_id = ?1", id));
    TRY(conn->execute("DELETE FROM product WHERE id = ?1", id));
  }
  TRY(conn->execute("DELETE FROM compliance_ignore WHERE project_id = ?1", work));
  TRY(conn->execute("UPDATE project SET product_id = NULL WHERE id = ?1", work));
  // The hidden work keeps its shots, so their links to the points deleted above have to be
  // cleared.
  TRY(conn->execute("UPDATE storyboard_shot SET point_id = NULL WHERE project_id = ?1 AND point_id IS NOT NULL", work));
  return tx.commit();
}

}  // namespace

AppError roll_back(db::SharedDb& db, const fs::path& data_dir, std::int64_t work,
                   const std::vector<std::int64_t>& products, AppError cause) {
  (void)works::soft_delete_project(db, work);
  auto cleaned = clean_up(db, work, products);
  std::error_code ec;
  // Runs even when clean_up failed. A PictureTaker must be stopped by now, because a job still
  // running could create this folder again.
  fs::remove_all(data_dir / "imported_media" / std::to_string(work), ec);
  // The caller gets its own error back unchanged after a full clean-up; otherwise the message
  // joins both errors and names the leftover ids, such as [3, 4].
  if (cleaned) return cause;
  const std::string ids = fmt::format("[{}]", fmt::join(products, ", "));
  log::error(PACKAGE_LOG_TARGET, "工程包导入回滚：清理商品 / 卖点 / 忽略记录失败（商品 id {}，新作品 {}）：{}", ids, work,
             cleaned.error().display());
  return AppError::custom(fmt::format(
      "{}；另外回滚时清理已建的商品 / 卖点 / 忽略记录也失败了（商品 id {}，新作品 {}）：{}。这些残留需要手动处理",
      cause.display(), ids, work, cleaned.error().display()));
}

}  // namespace scrivane::exports
