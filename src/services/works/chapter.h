// Chapters of a work (volumes are the label that consecutive chapters share),
// the outline-to-chapters import and the chapter version snapshots.
// Every operation locks the shared database per statement; multi-row work
// (outline import, version restore) writes row by row without a transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/works/records.h"
#include "database/db.h"
#include "database/rows.h"
#include "shared/error.h"
#include "shared/record.h"
#include "shared/record_patch.h"

namespace scrivane::works {

struct Chapter {
  SCRIVANE_STORED_RECORD(Chapter, "chapter");
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string volume, title, content;
  std::int64_t word_count = 0;
  std::int64_t order_index = 0;
  std::string outline, summary;
  std::string created_at, updated_at;

  nlohmann::ordered_json to_json() const;
  // All eleven keys required, unknown keys ignored (the package import).
  static Result<Chapter> from_json(const nlohmann::json& value);

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("project_id", project_id); v.field("volume", volume);
    v.field("title", title); v.field("content", content); v.field("word_count", word_count);
    v.field("order_index", order_index); v.field("outline", outline); v.field("summary", summary);
    v.field("created_at", created_at); v.field("updated_at", updated_at);
  }
};

struct ChapterVersion {
  SCRIVANE_STORED_RECORD(ChapterVersion, "chapter_version");
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  std::string title, content;
  std::int64_t word_count = 0;
  std::string source, created_at;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("chapter_id", chapter_id); v.field("title", title);
    v.field("content", content); v.field("word_count", word_count); v.field("source", source);
    v.field("created_at", created_at);
  }
};

// A list entry, without the text (the shared row reader's record).
using ChapterVersionMeta = db::ChapterVersionMeta;

// "SELECT {the columns read_chapter_row reads} FROM chapter".
const std::string& chapter_select();

Result<Chapter> read_chapter_row(const db::Statement& row);

// ---- reads ---------------------------------------------------------------

// The work's live chapters, content included, by order_index then id. An
// unknown work gives an empty list.
Result<std::vector<Chapter>> query_chapters(db::SharedDb& db, std::int64_t project_id);
// The same chapters handed to `each` one at a time, none kept: the list of a
// long work is tens of megabytes of text. With `limit`, only the first that
// many (none for 0 or less).
Result<void> each_chapter(db::SharedDb& db, std::int64_t project_id, const std::function<void(const Chapter&)>& each,
                          std::optional<std::int64_t> limit = std::nullopt);
// The live chapter, or nothing.
Result<std::optional<Chapter>> load_chapter(db::SharedDb& db, std::int64_t chapter_id);
// The live chapter, or NotFound "章节 '{}' 不存在".
Result<Chapter> get_chapter_or_error(db::SharedDb& db, std::int64_t chapter_id);
AppError chapter_not_found(std::int64_t chapter_id);

// ---- writes --------------------------------------------------------------

// The longest text one chapter holds, in characters as every limit in 字
// counts: a longer chapter could not be worked on in the page's editor nor
// read back by an assistant in one answer.
inline constexpr std::size_t kChapterMaxLength = 200'000;
// The most chapters one outline creates; a longer one creates none.
inline constexpr std::size_t kOutlineMaxChapters = 10'000;
// `content`'s length as the limit counts it.
std::size_t chapter_length(std::string_view content);
// "200,001": a length as the limit's texts write it, exact, for a count just
// past the limit must not read as within it.
std::string chapter_length_text(std::size_t length);
// InvalidInput with the page's words when `content` is longer than that.
// Every write of a chapter's text goes through it.
Result<void> check_chapter_length(std::string_view content);

// Takes the lock and inserts through insert_chapter_row.
Result<std::int64_t> create_chapter_row(db::SharedDb& db, const ChapterInput& input, std::int64_t word_count);
// Refuses a blank title; counts the words; the work itself is not looked up.
Result<std::int64_t> create_chapter(db::SharedDb& db, const ChapterInput& input);
// Full replacement: absent volume, content and outline become empty; only
// order_index keeps its value when absent; project_id is ignored.
Result<void> update_chapter(db::SharedDb& db, std::int64_t chapter_id, const ChapterInput& input);
// The partial update: the live chapter's values with `given` laid over them,
// written by update_chapter (so the text is kept unless the overlay sets
// it); get_chapter_or_error's refusal for a chapter that is not live.
Result<void> patch_chapter(db::SharedDb& db, std::int64_t chapter_id, const Overlay<ChapterInput>& given);
// Writes the text and its word count; answers the count.
Result<std::int64_t> update_chapter_content(db::SharedDb& db, std::int64_t chapter_id, std::string_view content);
// Soft delete.
Result<void> delete_chapter(db::SharedDb& db, std::int64_t chapter_id);

// ---- outline to chapters -------------------------------------------------

struct OutlineEntry {
  std::string volume, title, outline;
  bool operator==(const OutlineEntry&) const = default;
};

// Volume headings ("#…", or a short line with 第 and 卷 and no bar) and
// chapter lines ("12. 标题 | 本章大纲"), in text order.
std::vector<OutlineEntry> parse_outline(std::string_view outline);
// One chapter per entry, each appended after the work's last live chapter;
// answers the count. InvalidInput when the outline holds no chapter line.
Result<std::int64_t> create_chapters_from_outline(db::SharedDb& db, std::int64_t project_id,
                                                  std::string_view outline);

// ---- version snapshots ---------------------------------------------------

Result<std::int64_t> insert_chapter_version(db::SharedDb& db, std::int64_t chapter_id, std::string_view title,
                                            std::string_view content, std::int64_t word_count,
                                            std::string_view source);
// Copies the live chapter's title, text and stored word count under `source`.
Result<std::int64_t> snapshot_chapter(db::SharedDb& db, std::int64_t chapter_id, std::string_view source);
// Newest first; does not look at the chapter row.
Result<std::vector<ChapterVersionMeta>> list_chapter_versions(db::SharedDb& db, std::int64_t chapter_id);
Result<ChapterVersion> get_chapter_version(db::SharedDb& db, std::int64_t version_id);
// Keeps the current text as a "manual" version, then writes the version's
// text with a fresh word count. Title, volume, outline and summary stay.
Result<void> restore_chapter_version(db::SharedDb& db, std::int64_t version_id);
Result<void> delete_chapter_version(db::SharedDb& db, std::int64_t version_id);

}  // namespace scrivane::works
