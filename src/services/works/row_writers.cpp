/*
 * Writes new project and chapter rows and builds two kinds of text for storage: clipped strings
 * and JSON lists. Each insert checks its input first, so a refused row never reaches SQL, and then
 * returns the rowid of the connection's latest insert. That id belongs to the connection, so the
 * lock must be held from the insert until it is read. Single chapters and bulk chapters share one
 * SQL text, so both fill the same columns in the same parameter order.
 */
#include "services/works/row_writers.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "services/works/chapter.h"
#include "services/works/field_limits.h"
#include "shared/text.h"

namespace scrivane::works {
namespace {


// Byte length of the first `chars` UTF-8 characters of `s`.
std::size_t prefix_bytes(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  while (i < s.size() && chars > 0) {
    // The lead byte is taken without a test, so the loop advances even on a stray continuation
    // byte. For "é1" and one character, this step and the next loop take two bytes and the result
    // is 2.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --chars;
  }
  return i;
}

// The parameter numbers are also used by hand in ChapterRowWriter: 1, 2 and 7 in prepare, 3 to 6
// in insert. Reordering the columns means changing both places.
constexpr std::string_view kInsertChapter =
    "INSERT INTO chapter (project_id, volume, title, content, word_count, order_index, outline) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

}  // namespace

Result<std::int64_t> insert_project_row(db::Connection& conn, const ProjectInput& input) {
  TRY(check_project_fields(input));
  TRY(conn.execute(
      "INSERT INTO project (title, genre, summary, word_goal, status, cover_path, art_style, style_prompt, "
      "content_type, style_sample) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      input.title, input.genre.value_or(""), input.summary.value_or(""), input.word_goal.value_or(0),
      input.status.value_or("草稿"), input.cover_path, input.art_style.value_or(""),
      input.style_prompt.value_or(""), input.content_type.value_or("novel"), input.style_sample.value_or("")));
  return conn.last_insert_rowid();
}

Result<std::int64_t> insert_chapter_row(db::Connection& conn, const ChapterInput& input,
                                        std::int64_t word_count) {
  TRY(check_chapter_fields(input));
  // Absent content skips the length check and is stored as ''.
  if (input.content) TRY(check_chapter_length(*input.content));
  TRY(db::check_order_index(input.order_index));
  // Deleted chapters are left out of the maximum: with live indexes 1 and 2 and a deleted 5, the
  // new chapter goes after 2.
  std::int64_t order_index = input.order_index ? *input.order_index
                                               : TRY(db::next_order_index(conn,
                                                     "SELECT MAX(order_index) FROM chapter "
                                                     "WHERE project_id = ?1 AND deleted_at IS NULL",
                                                     input.project_id));
  TRY(conn.execute(kInsertChapter, input.project_id, input.volume.value_or(""), input.title, input.content.value_or(""), word_count,
      order_index, input.outline.value_or("")));
  return conn.last_insert_rowid();
}

Result<ChapterRowWriter> ChapterRowWriter::prepare(db::Connection& conn, std::int64_t project_id) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), kInsertChapter.data(), static_cast<int>(kInsertChapter.size()), &stmt,
                         nullptr) != SQLITE_OK)
    return fail(conn.last_error());
  // The writer takes ownership before the first bind, so a failed bind still finalizes the
  // statement on return.
  ChapterRowWriter writer(conn, stmt);
  // The work and the empty texts stay bound for every row.
  if (sqlite3_bind_int64(stmt, 1, project_id) != SQLITE_OK || sqlite3_bind_text(stmt, 2, "", 0, SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_bind_text(stmt, 7, "", 0, SQLITE_STATIC) != SQLITE_OK)
    return fail(conn.last_error());
  return writer;
}

// The source gives up its statement, so its destructor finalizes null, which SQLite ignores, and
// the statement is finalized once.
ChapterRowWriter::ChapterRowWriter(ChapterRowWriter&& other) noexcept
    : conn_(other.conn_), stmt_(std::exchange(other.stmt_, nullptr)) {}

ChapterRowWriter::~ChapterRowWriter() { sqlite3_finalize(stmt_); }

Result<std::int64_t> ChapterRowWriter::insert(std::string_view title, std::string_view content,
                                              std::int64_t word_count, std::int64_t order_index) {
  TRY(check_field_length(column_limit("chapter", "title")->label, title, kShortFieldMaxChars));
  TRY(check_chapter_length(content));
  TRY(db::check_order_index(order_index));
  // Without a copy: SQLite reads the chapter from the caller's text.
  if (sqlite3_bind_text64(stmt_, 3, title.data(), title.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK ||
      sqlite3_bind_text64(stmt_, 4, content.data(), content.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK ||
      sqlite3_bind_int64(stmt_, 5, word_count) != SQLITE_OK ||
      sqlite3_bind_int64(stmt_, 6, order_index) != SQLITE_OK)
    return fail(conn_->last_error());
  const int rc = sqlite3_step(stmt_);
  // The error is copied out before the reset, which is another call on the connection and could
  // replace its message.
  std::optional<AppError> error;
  if (rc != SQLITE_DONE) error = conn_->last_error();
  // Runs after failure too, because a stepped statement refuses new bindings until it is reset.
  // Reset keeps the bindings, so parameters 1, 2 and 7 survive to the next row.
  sqlite3_reset(stmt_);
  if (error) return fail(std::move(*error));
  return conn_->last_insert_rowid();
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t limit) {
  std::string clean = text::strip_control_chars(text);
  std::string_view trimmed = text::trim_whitespace(clean);
  if (text::char_count(trimmed) <= limit) return std::string(trimmed);
  // The limit counts characters, not bytes, and the ellipsis comes on top. With limit 3, "章节标题" is
  // cut at byte 9 and becomes "章节标…", four characters.
  std::string out(trimmed.substr(0, prefix_bytes(trimmed, limit)));
  out += "…";
  return out;
}

Result<std::string> write_string_list(const std::vector<std::string>& items) {
  try {
    // dump throws on text that is not valid UTF-8, and the handler turns that into the error
    // result.
    return nlohmann::json(items).dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::json(e.what()));
  }
}

}  // namespace scrivane::works
