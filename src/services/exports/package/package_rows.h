// The rows of an imported work, written into the hidden work under new ids
// (package_ids), in a few transactions of bounded length, with the media
// taken out beside them (package_extraction): products, chapters, the
// story bible, shots with their pictures, ignores, media and film tasks,
// film variants; the work is revealed by the last step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/exports/package/package_budget.h"
#include "services/exports/package/package_import.h"
#include "services/service_context.h"
#include "services/zip/zip_container.h"
#include "shared/error.h"

namespace scrivane::exports {

struct ProjectPackage;

// Every record of `package` into the hidden `work`. `created_products`
// names the products made (also when the import fails), for the roll-back.
Result<PackageImportResult> import_package_rows(const ServiceContext& ctx, const zip::ZipReader& zip,
                                                const ProjectPackage& package, std::int64_t work,
                                                std::vector<PreparedProduct> products,
                                                std::vector<std::string> warnings,
                                                std::vector<std::int64_t>& created_products);

}  // namespace scrivane::exports
