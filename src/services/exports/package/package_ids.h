// Every packaged record gets a new id: the maps from the package's ids to
// the new rows', and the references that live inside data rather than in
// columns (an ignore's target, a film variant's shots and music) rewritten
// through them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/compliance/ignores.h"
#include "services/works/project.h"
#include "shared/error.h"

namespace scrivane::exports {

struct PackageIds {
  std::unordered_map<std::int64_t, std::int64_t> chapters, shots, products, variants;
  std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> points;  // point, its product
};

// The new row an ignore points at: none when its target did not come along.
// A work's own ignore points at the new work; kinds without ids of the
// package keep their target.
std::optional<std::int64_t> ignore_target(const compliance::ComplianceIgnore& ig, const PackageIds& ids,
                                          std::int64_t work);

// A music file of the package taken out: its new media path, or none.
using TakeMusic = std::function<Result<std::optional<std::string>>(const std::string& stored)>;

// A film variant's params with its opening and shuffled shots remapped (the
// missing ones dropped) and its music taken from the package (its own file,
// or the work's when it inherits); what changed or could not come along is
// said in `warnings`, under the variant's `label`.
Result<nlohmann::json> remap_variant_params(nlohmann::json params, const std::string& label, const PackageIds& ids,
                                            const works::Project& project, const TakeMusic& take_music,
                                            std::vector<std::string>& warnings);

}  // namespace scrivane::exports
