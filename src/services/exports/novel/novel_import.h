// A novel file imported as a new work, one chapter per split piece.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/db.h"
#include "services/exports/novel/novel_split.h"
#include "services/works/records.h"
#include "shared/error.h"

namespace scrivane::exports {

// Title blank: "书名不能为空" (before the file is read); no chapter:
// "未能切分出任何章节". The work (status "连载中") and its chapters are
// written in one transaction, so a failure leaves nothing behind.
Result<std::int64_t> import_novel_text(db::SharedDb& db, const std::string& title,
                                       const std::optional<std::string>& genre, const std::filesystem::path& path,
                                       std::string_view rule, const std::optional<std::string>& custom);

// The work row and its chapters (numbered 0, 1, 2 ...) under one hold of
// the lock and one transaction; the new work's id.
Result<std::int64_t> write_work_with_chapters(db::SharedDb& db, const works::ProjectInput& input,
                                              const std::vector<SplitChapter>& chapters);

}  // namespace scrivane::exports
