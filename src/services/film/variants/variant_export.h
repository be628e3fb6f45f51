// Copies the newest finished films of chosen variants, optionally each with
// its own cover, into a folder of the user's choice under readable names that
// never overwrite anything. A dry run answers the names without writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/film/records.h"
#include "shared/error.h"
#include "shared/events.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::film {

class VariantQueue;

inline constexpr std::size_t kMaxExportVariants = 50;

struct VariantExportItem {
  SCRIVANE_ANSWER_RECORD(VariantExportItem);
  std::int64_t variant_id = 0;
  std::string variant_name, film_name;
  std::optional<std::string> cover_name;
  std::optional<bool> stale;
  std::optional<std::string> error;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("variant_id", variant_id); v.field("variant_name", variant_name); v.field("film_name", film_name);
    v.field("cover_name", cover_name); v.field("stale", stale); v.omit_absent("error", error);
  }
};

struct VariantExportResult {
  SCRIVANE_ANSWER_RECORD(VariantExportResult);
  std::string dest_dir;
  std::vector<VariantExportItem> items;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("dest_dir", dest_dir); v.field("items", items); }
};

// `stamp` is "%Y%m%d%H%M%S%3f" at the command's start.
Result<VariantExportResult> export_variant_films(const ServiceContext& ctx, const VariantExportRequest& request,
                                                 const std::string& stamp);

}  // namespace scrivane::film
