// Film builds (film_task rows) and named film variants (film_variant rows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/works/purge.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::film {

struct FilmTask {
  SCRIVANE_ANSWER_RECORD(FilmTask);
  std::int64_t id = 0, project_id = 0, chapter_id = 0;
  std::string status;
  std::optional<std::string> result_path, error;
  std::string created_at, updated_at;
  std::optional<std::string> notice;  // set only on a build's own result
  std::optional<std::int64_t> variant_id;
  std::optional<std::string> input_fingerprint;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("project_id", project_id); v.field("chapter_id", chapter_id);
    v.field("status", status); v.field("result_path", result_path); v.field("error", error);
    v.field("created_at", created_at); v.field("updated_at", updated_at); v.omit_absent("notice", notice);
    v.omit_absent("variant_id", variant_id); v.omit_absent("input_fingerprint", input_fingerprint);
  }
};

struct FilmVariant {
  SCRIVANE_ANSWER_RECORD(FilmVariant);
  std::int64_t id = 0, project_id = 0, chapter_id = 0;
  std::string name;
  std::string params;  // the stored JSON text, written out as a nested value
  std::int64_t seed = 0;
  std::string created_at, updated_at;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("project_id", project_id); v.field("chapter_id", chapter_id); v.field("name", name);
    v.raw_json("params", params); v.field("seed", seed); v.field("created_at", created_at);
    v.field("updated_at", updated_at);
  }
};

// The column list every film_task reader selects.
inline constexpr const char* kFilmTaskColumns =
    "id, project_id, chapter_id, status, result_path, error, created_at, updated_at, variant_id, "
    "input_fingerprint";
inline constexpr const char* kFilmVariantColumns =
    "id, project_id, chapter_id, name, params, seed, created_at, updated_at";

Result<FilmTask> film_task_from_row(const db::Statement& row);
Result<FilmVariant> film_variant_from_row(const db::Statement& row);

Result<std::optional<FilmTask>> get_film_task(db::SharedDb& db, std::int64_t id);
// Newest first, whole-chapter and variant films alike.
Result<std::vector<FilmTask>> list_chapter_film_tasks(db::SharedDb& db, std::int64_t chapter_id);
// The whole-chapter builds only (no variant films), newest first, every
// status; the latest film is the first done entry.
Result<std::vector<FilmTask>> query_latest_chapter_film(db::SharedDb& db, std::int64_t chapter_id);
// The chapter's film as its exports take it: the newest whole-chapter build
// that is done with a film path, or nothing.
Result<std::optional<FilmTask>> newest_done_chapter_film(db::SharedDb& db, std::int64_t chapter_id);
// The work's live variants by id. A params text that is no JSON is kept as a
// JSON string holding that text.
Result<std::vector<FilmVariant>> query_project_film_variants(db::SharedDb& db, std::int64_t project_id);
// The live variant, or nothing.
Result<std::optional<FilmVariant>> get_film_variant(db::SharedDb& db, std::int64_t id);

// Row writers. None checks how many rows changed.
Result<std::int64_t> insert_film_task(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id);
Result<std::int64_t> insert_variant_film_task(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                              std::int64_t variant_id);
// running, error cleared.
Result<void> start_film_task(db::SharedDb& db, std::int64_t id);
// done with the film's media path, error cleared.
Result<void> finish_film_task(db::SharedDb& db, std::int64_t id, std::string_view result_path);
Result<void> fail_film_task(db::SharedDb& db, std::int64_t id, std::string_view error);
// Leaves updated_at as it was.
Result<void> set_film_task_fingerprint(db::SharedDb& db, std::int64_t id, std::string_view fingerprint);
Result<std::int64_t> insert_film_variant(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                         std::string_view name, std::string_view params, std::int64_t seed);

// The films' and variants' share of a work's hard delete.
works::PurgeShare work_purge_share();

}  // namespace scrivane::film
