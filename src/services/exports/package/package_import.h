// A project package read back as a new work, in stages: what it may bring
// is checked before anything is written (package_budget), the work is made
// hidden (package_rollback), every record is written under a new id with
// its references remapped (package_rows, package_ids) while its media are
// taken out to imported_media/{work id}/ (package_extraction,
// package_media), and the work is shown last.
//
// All or nothing for the bookshelf: the new work stays in the recycle bin
// while it fills and is shown only once every record is written; a failed
// import leaves it there without its products, ignores and media folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/service_context.h"
#include "shared/error.h"

namespace scrivane::exports {

struct PackageImportResult {
  std::int64_t project_id = 0;
  std::string title;
  std::uint64_t chapters = 0, characters = 0, worldbuilding = 0, timeline = 0, shots = 0, media = 0;
  std::vector<std::string> warnings;  // left out of the JSON when empty
  nlohmann::ordered_json to_json() const;
};

std::optional<std::string> non_empty_trimmed(std::string_view text);

// The whole import, its products written under the context's product lock.
Result<PackageImportResult> import_project_package_zip(const ServiceContext& ctx, std::string_view package_path);

// Tests only: called at named points of the import; an error there fails
// the import as a real failure would. Empty function: no fault.
void set_package_import_fault_for_tests(std::function<Result<void>(std::string_view point)> fault);

}  // namespace scrivane::exports
