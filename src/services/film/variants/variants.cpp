/*
 * Creates, changes, lists and soft-deletes the variant rows of a chapter. Input is checked in full
 * before the connection is taken for writing, and the row is read again after a create or update,
 * so the caller gets what the database holds. The checks on shots and on the parent work and
 * chapter are functions of their own, open to other callers. Queries leave out rows with
 * `deleted_at` set, so a deleted variant acts as if it did not exist.
 */
#include "services/film/variants/variants.h"

#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/film/variants/variant_queue.h"
#include "services/shots/shot_rows.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/media_path.h"

namespace scrivane::film {
namespace {

AppError invalid(std::string message) { return AppError::invalid_input(std::move(message)); }

// Turns an empty lookup into the not-found error. It serves as the existence check before an
// update or delete and as the source of the returned record after a write.
Result<FilmVariant> read_back(db::SharedDb& db, std::int64_t id) {
  auto variant = TRY(get_film_variant(db, id));
  if (!variant) return fail(variant_not_found(id));
  return std::move(*variant);
}

}  // namespace

AppError variant_not_found(std::int64_t variant_id) {
  return AppError::not_found(fmt::format("变体 '{}' 不存在", variant_id));
}

Result<FilmVariant> require_film_variant(db::SharedDb& db, std::int64_t variant_id) {
  return read_back(db, variant_id);
}

Result<std::vector<FilmVariant>> list_chapter_film_variants(db::SharedDb& db, std::int64_t chapter_id) {
  auto conn = TRY(db.lock());
  return conn->query_list<FilmVariant>(
      fmt::format("SELECT {} FROM film_variant WHERE chapter_id = ?1 AND deleted_at IS NULL ORDER BY id",
                  kFilmVariantColumns),
      film_variant_from_row, chapter_id);
}

// Checks against the shots the chapter has now, so parameters that passed once can fail later,
// when a shot has been deleted.
Result<void> check_variant_shots(db::SharedDb& db, const std::filesystem::path& data_dir, std::int64_t chapter_id,
                                 const CheckedVariantParams& params) {
  auto shots = TRY(shots::query_chapter_shots(db, chapter_id));
  std::unordered_set<std::int64_t> ids;
  for (const auto& s : shots) ids.insert(s.id);
  if (params.opening_shot_id && !ids.contains(*params.opening_shot_id))
    return fail(invalid(
        fmt::format("开场镜（分镜 id {}）不在本章（已删除或属于别的章）", *params.opening_shot_id)));
  // Every bad id is gathered before failing, so one message names them all and the user can remove
  // them in one go.
  std::vector<std::int64_t> missing;
  for (auto id : params.shuffle_shot_ids)
    if (!ids.contains(id)) missing.push_back(id);
  if (!missing.empty())
    return fail(invalid(fmt::format(
        "可乱序镜头里有 {} 个镜头已删除或不在本章（分镜 id {}），请把它们从可乱序镜头里移除后再保存",
        missing.size(), fmt::join(missing, "、"))));
  // Only success counts here and the resolved path is dropped. The other music modes have no file
  // to check.
  if (params.bgm.mode == BgmMode::File) TRY(resolve_project_bgm_path(data_dir, params.bgm.path));
  return {};
}

// A failed query is passed on as its own error. Only a load that succeeds but finds nothing is
// reported as a deleted work or chapter.
Result<void> check_variant_parents(db::SharedDb& db, const FilmVariant& variant) {
  if (!TRY(works::load_project(db, variant.project_id)))
    return fail(invalid(fmt::format("变体「{}」所属的作品已删除，不能再修改或渲染", variant.name)));
  if (!TRY(works::load_chapter(db, variant.chapter_id)))
    return fail(invalid(fmt::format("变体「{}」所属的章节已删除，不能再修改或渲染", variant.name)));
  return {};
}

Result<FilmVariant> create_film_variant(const ServiceContext& ctx, const FilmVariantInput& input) {
  db::SharedDb& db = ctx.db;
  const std::filesystem::path& data_dir = ctx.data_dir;
  if (!input.project_id) return fail(invalid("缺少作品 id"));
  if (!input.chapter_id) return fail(invalid("缺少章节 id"));
  TRY(works::load_project_and_chapter(db, *input.project_id, *input.chapter_id));
  std::string name = TRY(validate_variant_name(input.name.value_or("")));
  // The default parameters pass through the same checks as given ones, so both reach the table by
  // one path.
  std::string params_text = input.params ? input.params->text : std::string(kDefaultVariantParams);
  auto checked = TRY(validate_variant_params(params_text));
  TRY(check_variant_shots(db, data_dir, *input.chapter_id, checked));
  // A given seed is validated, and a missing one is drawn here once and stored with the row.
  std::int64_t seed = input.seed ? TRY(validate_variant_seed(*input.seed)) : draw_variant_seed();
  std::string stored = TRY(stored_variant_params(params_text));

  std::int64_t id = 0;
  {
    // The inner scope ends the hold on the connection before read_back goes to `db` again.
    auto conn = TRY(db.lock());
    // Soft-deleted rows are left out of the count, so deleting a variant frees its place under the
    // limit.
    auto count = TRY(conn->query_opt<std::int64_t>(
        "SELECT COUNT(*) FROM film_variant WHERE chapter_id = ?1 AND deleted_at IS NULL",
        [](const db::Statement& row) { return row.read_i64(0); }, *input.chapter_id));
    // The count and the insert hold the lock together, so two creations at
    // once cannot both pass the limit.
    if (count.value_or(0) >= kMaxVariantsPerChapter)
      return fail(invalid(fmt::format("每章最多 {} 个变体，请先删掉不用的", kMaxVariantsPerChapter)));
    TRY(conn->execute(
        "INSERT INTO film_variant (project_id, chapter_id, name, params, seed) VALUES (?1, ?2, ?3, ?4, ?5)",
        *input.project_id, *input.chapter_id, name, stored, seed));
    // Read while the lock is still held, since another insert on this connection would change the
    // value.
    id = conn->last_insert_rowid();
  }
  return read_back(db, id);
}

// Fields absent from the input keep their stored values. The chapter is taken from the stored row
// and not from the input, so an update cannot move the variant.
Result<FilmVariant> update_film_variant(const ServiceContext& ctx, std::int64_t variant_id,
                                        const FilmVariantInput& input) {
  db::SharedDb& db = ctx.db;
  const std::filesystem::path& data_dir = ctx.data_dir;
  auto variant = TRY(read_back(db, variant_id));
  TRY(check_variant_parents(db, variant));
  std::string name = input.name ? TRY(validate_variant_name(*input.name)) : variant.name;
  // Stored parameters are kept without a new check when none are given. A variant whose opening
  // shot has since been deleted can therefore still be renamed.
  std::string params = variant.params;
  if (input.params) {
    auto checked = TRY(validate_variant_params(input.params->text));
    TRY(check_variant_shots(db, data_dir, variant.chapter_id, checked));
    params = TRY(stored_variant_params(input.params->text));
  }
  std::int64_t seed = input.seed ? TRY(validate_variant_seed(*input.seed)) : variant.seed;
  {
    auto conn = TRY(db.lock());
    // The condition on `deleted_at` keeps a variant that was deleted after the read above from
    // being changed.
    TRY(conn->execute(
        "UPDATE film_variant SET name = ?2, params = ?3, seed = ?4, updated_at = datetime('now', 'localtime') "
        "WHERE id = ?1 AND deleted_at IS NULL",
        variant_id, name, params, seed));
  }
  return read_back(db, variant_id);
}

// Reading the variant first gives the not-found error for an unknown or already deleted id, and
// the name for the refusal text.
Result<void> delete_film_variant(const ServiceContext& ctx, std::int64_t variant_id) {
  db::SharedDb& db = ctx.db;
  const VariantQueue& queue = ctx.variants;
  auto variant = TRY(read_back(db, variant_id));
  if (queue.state(variant_id) != "idle")
    return fail(invalid(fmt::format("变体「{}」正在渲染或排队中，请先取消再删除", variant.name)));
  auto conn = TRY(db.lock());
  // The row is only marked, so film tasks that carry this variant's id still have a row to point
  // to.
  TRY(conn->execute(
      "UPDATE film_variant SET deleted_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
      variant_id));
  return {};
}

}  // namespace scrivane::film
