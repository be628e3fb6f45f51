// The plan of a variant film: which shots, in which order (shuffle-able shots
// permuted by the seed, the opening shot first), with the variant's checked
// choices, the notices about shots left out, and the input fingerprint.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/db.h"
#include "services/film/film_records.h"
#include "services/film/variants/variant_fingerprint.h"
#include "services/film/variants/variant_params.h"
#include "services/shots/records.h"
#include "shared/error.h"

namespace scrivane::film {

struct VariantPlan {
  std::vector<shots::StoryboardShot> shots;  // film order
  CheckedVariantParams params;
  std::vector<std::string> notices;
  // The chapter's shots, and those of them without a picture source, which
  // the film names as the chapter film does.
  std::uint32_t chapter_shots = 0, without_media = 0;
  std::string fingerprint;            // 64 lowercase hex characters
  nlohmann::json fingerprint_parts;
  std::string fingerprint_text;       // what the film task stores
};

// One step of the SplitMix64 generator (standard increment and finaliser).
std::uint64_t splitmix64_next(std::uint64_t& state);

// The next position at or after `from` whose id is in the shuffle set;
// ids.size() when there is none.
std::size_t next_kept_shot_index(std::span<const std::int64_t> ids, const std::unordered_set<std::int64_t>& shuffle,
                                 std::size_t from);

// The ids in the set change places among themselves (Fisher–Yates driven by
// SplitMix64 seeded with `seed`); the others keep their positions.
std::vector<std::int64_t> shuffle_variant_shots(std::vector<std::int64_t> ids,
                                                const std::vector<std::int64_t>& shuffle_ids, std::int64_t seed);

// Media digests come from `digests`, the app's cache (the variant queue's).
Result<VariantPlan> build_variant_plan(db::SharedDb& db, const std::filesystem::path& data_dir,
                                       const FilmVariant& variant, const DigestCache& digests);

}  // namespace scrivane::film
