// Rendering one variant film: the variant is checked and admitted to the
// queue, waits for its turn, builds its plan from the data as it is then and
// hands it to the film assembly; the render is recorded as a film_task row
// with the variant's id and the input fingerprint.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/film/film_records.h"
#include "shared/error.h"
#include "shared/events.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::film {

class VariantQueue;

inline constexpr std::string_view kVariantProgressEvent = "film://variant-progress";

struct VariantProgress {
  SCRIVANE_ANSWER_RECORD(VariantProgress);
  std::int64_t variant_id = 0, task_id = 0;
  std::string phase;
  std::uint32_t current = 0, total = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("variantId", variant_id); v.field("taskId", task_id); v.field("phase", phase); v.field("current", current);
    v.field("total", total);
  }
};
void emit_variant_progress(EventSink& events, std::int64_t variant_id, std::int64_t task_id, std::string_view phase,
                           std::uint32_t current, std::uint32_t total);

// "已取消" for a cancelled job, else the error's display text; a failing
// write is ignored.
void fail_variant_task(db::SharedDb& db, std::int64_t task_id, const AppError& error);

// `stamp` is "%Y%m%d%H%M%S" at the command's start.
Result<FilmTask> generate_variant_film(const ServiceContext& ctx, std::int64_t variant_id, const std::string& stamp);

}  // namespace scrivane::film
