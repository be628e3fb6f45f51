// The start-up sweep of package imports that an earlier run left half done:
// a work still marked unfinished was neither completed nor seen to fail (the
// program was killed mid-way). It goes whole, with the products the import
// had added and its imported_media/{work id} folder, so that neither the
// bookshelf nor the recycle bin ever offers it.
#pragma once

#include <cstddef>
#include <filesystem>

#include "database/db.h"
#include "services/works/purge.h"

namespace scrivane::exports {

// The number of half works removed; failures are logged and start-up goes on.
std::size_t remove_unfinished_package_imports(db::SharedDb& db, const works::WorkPurge& purge,
                                              const std::filesystem::path& data_dir);

}  // namespace scrivane::exports
