// All or nothing for the bookshelf: the imported work is made in the
// recycle bin, marked unfinished in the same transaction (so that a killed
// import is removed at the next start, see unfinished_imports), and shown
// only by the last step; a failed import is rolled back to a work in the
// bin without its products, ignores and media folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/db.h"
#include "services/works/project.h"
#include "shared/error.h"

namespace scrivane::exports {

// The work's row, hidden and marked unfinished; its id.
Result<std::int64_t> create_hidden_work(db::SharedDb& db, const works::Project& packaged);

// The work leaves the recycle bin with its cover and product; the mark goes.
Result<void> reveal_work(db::SharedDb& db, std::int64_t id, const std::optional<std::string>& cover,
                         std::optional<std::int64_t> product_id);

// The work back to the bin without the products created for it, its ignores
// and its media folder; `cause`, or (when the clean-up fails too) an error
// that names both and the rows left behind.
AppError roll_back(db::SharedDb& db, const std::filesystem::path& data_dir, std::int64_t work,
                   const std::vector<std::int64_t>& products, AppError cause);

}  // namespace scrivane::exports
