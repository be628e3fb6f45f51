// A work written out as a novel file: plain text, Markdown, or a zip with
// the text and the story bible.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/exports/io_records.h"
#include "shared/error.h"

namespace scrivane::exports {

struct ExportedChapter {
  std::string title, content;
  std::int64_t word_count = 0;
};

// The title and content as the options make them; `number` counts from 1.
ExportedChapter export_chapter(std::string_view title, std::string_view content, std::int64_t number,
                               const ExportOptions& options);
std::string strip_ai_marks(std::string_view content);
std::string novel_plain_text(const std::vector<ExportedChapter>& chapters, bool word_counts);
std::string novel_markdown(std::string_view work_title, const std::vector<ExportedChapter>& chapters,
                           bool word_counts);

// The novel file's bytes: format "md", "zip", anything else plain text.
// NotFound "作品不存在" for a missing or deleted work.
Result<std::string> novel_file_bytes(db::SharedDb& db, std::int64_t project_id, std::string_view format,
                                     const ExportOptions& options);

// The same written to `dest`: a hidden file beside it takes the name once
// complete (keeping a replaced file's mode), so a failed or killed export
// leaves what was there.
Result<void> export_novel_to_file(db::SharedDb& db, std::int64_t project_id, std::string_view format,
                                  const std::filesystem::path& dest, const ExportOptions& options);

}  // namespace scrivane::exports
