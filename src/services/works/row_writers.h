// Row writers shared by the interactive creators and the importers, so that
// every caller gets the same defaults and the same position for a new row.
// The story-bible writers (insert_timeline_row,
// update_character_voice_style_row) live with their tables in services/works/bible.h; the shot writer
// (append_storyboard_shot) with the storyboard in services/shots/shot_rows.h.
//
// Position rule: a chapter, timeline event or shot created without an
// explicit order_index goes after the last live row of its group
// (next_order_index); an explicit index is written as given, within the
// limit of db::check_order_index (database/order_index.h).
// The index query and the insert run under one hold of the database lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/works/records.h"
#include "database/db.h"
#include "database/order_index.h"
#include "database/row_change.h"
#include "shared/error.h"

namespace scrivane::works {

// The caller holds the lock. Absent texts are empty; word_goal 0, status
// "草稿", content_type "novel", cover_path NULL when not given. Title as given.
Result<std::int64_t> insert_project_row(db::Connection& conn, const ProjectInput& input);

// The caller holds the lock. The word count is the caller's; summary stays ''.
Result<std::int64_t> insert_chapter_row(db::Connection& conn, const ChapterInput& input,
                                        std::int64_t word_count);

// The chapter insert of insert_chapter_row prepared once for many new
// chapters of one work (an import): volume and outline ''. Title and
// content are read in place, so they must outlive the writer; the caller
// holds the lock for the writer's whole life.
class ChapterRowWriter {
 public:
  static Result<ChapterRowWriter> prepare(db::Connection& conn, std::int64_t project_id);
  ChapterRowWriter(ChapterRowWriter&& other) noexcept;
  ChapterRowWriter& operator=(ChapterRowWriter&&) = delete;
  ~ChapterRowWriter();
  Result<std::int64_t> insert(std::string_view title, std::string_view content, std::int64_t word_count,
                              std::int64_t order_index);

 private:
  ChapterRowWriter(db::Connection& conn, sqlite3_stmt* stmt) : conn_(&conn), stmt_(stmt) {}
  db::Connection* conn_;
  sqlite3_stmt* stmt_;
};

// Control characters stripped and trimmed; beyond `limit` characters the
// first `limit` and "…".
std::string truncate_with_ellipsis(std::string_view text, std::size_t limit);

// Compact JSON array text of the list ("[]" when empty); Json error for text
// that JSON cannot carry.
Result<std::string> write_string_list(const std::vector<std::string>& items);

}  // namespace scrivane::works
