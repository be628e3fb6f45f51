// The variant panel's list: per variant its newest render, its newest
// finished film, its queue state, and whether that film is still current,
// with what changed since in the user's words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/db.h"
#include "services/film/film_records.h"
#include "shared/error.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::film {

class VariantQueue;

inline constexpr std::size_t kMaxChangeTexts = 8;

struct VariantFilmStatus {
  SCRIVANE_ANSWER_RECORD(VariantFilmStatus);
  FilmVariant variant;
  std::optional<FilmTask> latest, latest_done;
  std::string queue_state = "idle";
  std::optional<bool> stale;
  std::optional<std::string> stale_reason;
  std::vector<std::string> stale_changes;
  std::optional<std::string> latest_notice;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("variant", variant); v.field("latest", latest); v.field("latest_done", latest_done);
    v.field("queue_state", queue_state); v.field("stale", stale); v.omit_absent("stale_reason", stale_reason);
    v.omit_empty("stale_changes", stale_changes); v.omit_absent("latest_notice", latest_notice);
  }
};

// Shot id → its 1-based position among the chapter's live shots.
using ShotPositions = std::map<std::int64_t, std::size_t>;

// What differs between the stored parts of a film and the fresh parts, at
// most 8 texts and then "等另外 n 项".
std::vector<std::string> variant_change_texts(const nlohmann::json& old_parts, const nlohmann::json& new_parts,
                                              const ShotPositions& positions);

// The variant's film tasks, newest first.
Result<std::vector<FilmTask>> list_variant_film_tasks(db::SharedDb& db, std::int64_t variant_id);

Result<std::vector<VariantFilmStatus>> variant_film_statuses(const ServiceContext& ctx, std::int64_t chapter_id);

}  // namespace scrivane::film
