/*
 * Reads and writes chapters and their saved versions in SQLite, and turns a plain-text outline
 * into chapter rows. Public functions take the shared database and lock it themselves, while the
 * helpers in the unnamed namespaces that write rows take a connection already held, so several of
 * them can share one transaction. Creating from an outline and restoring a version rely on this to
 * write everything or nothing. Chapter reads and updates see only rows whose deleted_at is null,
 * so a deleted chapter is reported as not found, just like one that never existed.
 */
#include "services/works/chapter.h"

#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "services/works/field_limits.h"
#include "services/works/row_writers.h"
#include "shared/record_json.h"
#include "shared/text.h"
#include "shared/lifetime.h"

namespace scrivane::works {
namespace {

// Takes just the id because db::change_row is handed this function itself, as it is
// chapter_not_found, to build the error.
AppError version_not_found(std::int64_t version_id) {
  return AppError::not_found(fmt::format("版本 '{}' 不存在", version_id));
}

// Only the check trims: a title with spaces around it passes and is stored with them.
Result<void> check_chapter_title(std::string_view title) {
  if (text::trim_whitespace(title).empty()) return fail(AppError::invalid_input("章节标题不能为空"));
  return {};
}

// What may follow a chapter line's leading number before its title.
constexpr std::string_view kNumberSeparators[] = {".", "、", ")", "）", "：", ":", " ", "\t"};

// Works on a view into the caller's text and copies nothing. "12、 风起" loses "12", then "、", then
// the space, leaving "风起". A line without leading digits comes back as it was, even if it starts
// with a separator; a line holding only a number comes back empty, and parse_outline then skips
// it.
std::string_view drop_leading_number(std::string_view line SCRIVANE_LIFETIMEBOUND) {
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0) return line;
  line.remove_prefix(digits);
  // Each pass drops one separator and starts over, so a mixed run such as ". " or "） " goes in
  // whatever order it stands. Matching whole strings keeps multi-byte separators from being cut in
  // half. The loop ends when a pass drops nothing.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (auto sep : kNumberSeparators) {
      if (line.starts_with(sep)) {
        line.remove_prefix(sep.size());
        dropped = true;
        break;
      }
    }
  }
  return text::trim_whitespace(line);
}

}  // namespace

// ---- records ---------------------------------------------------------------

nlohmann::ordered_json Chapter::to_json() const { return record_json::write(*this); }

Result<Chapter> Chapter::from_json(const nlohmann::json& value) { return record_json::read<Chapter>(value); }

nlohmann::ordered_json ChapterVersion::to_json() const { return record_json::write(*this); }

// Holds no WHERE clause; each caller appends its own condition.
const std::string& chapter_select() { return db::cached_select_sql<Chapter>(); }

Result<Chapter> read_chapter_row(const db::Statement& s) { return db::read_row<Chapter>(s); }

// ---- reads -------------------------------------------------------------------

AppError chapter_not_found(std::int64_t chapter_id) {
  return AppError::not_found(fmt::format("章节 '{}' 不存在", chapter_id));
}

namespace {
// The id breaks ties between equal order_index values, which keeps the order stable. Only ?1 is
// used and the ORDER BY comes last, because each_chapter appends " LIMIT ?2" to this text.
const std::string& live_chapters_sql() {
  static const std::string sql =
      chapter_select() + " WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC";
  return sql;
}
}  // namespace

Result<std::vector<Chapter>> query_chapters(db::SharedDb& db, std::int64_t project_id) {
  auto conn = TRY(db.lock());
  return conn->query_list<Chapter>(live_chapters_sql(), read_chapter_row, project_id);
}

// The callback runs while the lock on the database is still held, so slow work in it holds up
// other users of the database.
Result<void> each_chapter(db::SharedDb& db, std::int64_t project_id, const std::function<void(const Chapter&)>& each,
                          std::optional<std::int64_t> limit) {
  auto conn = TRY(db.lock());
  if (!limit) return conn->query_each<Chapter>(live_chapters_sql(), read_chapter_row, each, project_id);
  static const std::string first = live_chapters_sql() + " LIMIT ?2";
  // SQLite reads a negative LIMIT as no limit at all; clamping makes -1 yield no rows instead of
  // the whole work.
  return conn->query_each<Chapter>(first, read_chapter_row, each, project_id, std::max<std::int64_t>(*limit, 0));
}

Result<std::optional<Chapter>> load_chapter(db::SharedDb& db, std::int64_t chapter_id) {
  auto conn = TRY(db.lock());
  static const std::string sql = chapter_select() + " WHERE id = ?1 AND deleted_at IS NULL";
  return conn->query_opt<Chapter>(sql, read_chapter_row, chapter_id);
}

Result<Chapter> get_chapter_or_error(db::SharedDb& db, std::int64_t chapter_id) {
  auto chapter = TRY(load_chapter(db, chapter_id));
  if (!chapter) return fail(chapter_not_found(chapter_id));
  return std::move(*chapter);
}

// ---- writes ------------------------------------------------------------------

// In characters, as every limit in 字 (a title's 200 included) counts.
std::size_t chapter_length(std::string_view content) { return text::char_count(content); }

// Goes from right to left so that an insertion never shifts a position still to come: 1234567
// becomes "1234,567" at 7, then "1,234,567" at 4, and stops at 1. Requiring more than 3 digits
// keeps "123" from getting a comma in front.
std::string chapter_length_text(std::size_t length) {
  std::string digits = std::to_string(length);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

Result<void> check_chapter_length(std::string_view content) {
  // A UTF-8 byte never stands for more than one character.
  if (content.size() <= kChapterMaxLength) return {};
  // Reached only when the bytes exceed the limit. Chinese text takes about three bytes a
  // character, so it may still fit and has to be counted.
  const std::size_t units = chapter_length(content);
  if (units <= kChapterMaxLength) return {};
  return fail(AppError::invalid_input(fmt::format(
      "本章将有 {} 字，超过单章 {} 字的上限，未保存；请分成几章，长篇全文可用「导入 / 导出」里的「导入小说」按章节切分",
      chapter_length_text(units), chapter_length_text(kChapterMaxLength))));
}

// Stores the word count as given, so the caller must have counted the same content.
Result<std::int64_t> create_chapter_row(db::SharedDb& db, const ChapterInput& input, std::int64_t word_count) {
  auto conn = TRY(db.lock());
  return insert_chapter_row(*conn, input, word_count);
}

Result<std::int64_t> create_chapter(db::SharedDb& db, const ChapterInput& input) {
  TRY(check_chapter_title(input.title));
  std::int64_t words = input.content ? text::count_words(*input.content) : 0;
  return create_chapter_row(db, input, words);
}

// A full replacement: an absent volume, content or outline is written as empty, and absent content
// also sets the word count to 0. Only an absent order_index keeps the stored value. Callers that
// want to keep the other fields go through patch_chapter.
Result<void> update_chapter(db::SharedDb& db, std::int64_t chapter_id, const ChapterInput& input) {
  TRY(check_chapter_title(input.title));
  TRY(check_chapter_fields(input));
  if (input.content) TRY(check_chapter_length(*input.content));
  // An index that fails the plain check gets a second one against the stored position. Only that
  // case needs a query, and the block ends the hold on the connection before change_row is given
  // the database.
  if (!db::check_order_index(input.order_index)) {
    auto conn = TRY(db.lock());
    TRY(db::check_order_change(*conn, "SELECT order_index FROM chapter WHERE id = ?1", chapter_id, input.order_index));
  }
  std::int64_t words = input.content ? text::count_words(*input.content) : 0;
  return db::change_row(db, chapter_not_found,
                        "UPDATE chapter SET volume = ?2, title = ?3, content = ?4, word_count = ?5, outline = ?6, "
                        "order_index = COALESCE(?7, order_index), updated_at = datetime('now', 'localtime') "
                        "WHERE id = ?1 AND deleted_at IS NULL",
                        chapter_id, input.volume.value_or(""), input.title, input.content.value_or(""), words,
                        input.outline.value_or(""), input.order_index);
}

// Starts from the stored chapter so that fields missing from the patch are written back unchanged
// rather than cleared by the full update. With only a title given, volume, content and outline are
// the stored ones. The checks in update_chapter therefore run on the merged values.
Result<void> patch_chapter(db::SharedDb& db, std::int64_t chapter_id, const Overlay<ChapterInput>& given) {
  auto input = fields_named_alike<ChapterInput>(TRY(get_chapter_or_error(db, chapter_id)));
  TRY(given(input));
  return update_chapter(db, chapter_id, input);
}

namespace {

// Content and word count go into one statement so they can't drift apart. Needs a held connection,
// which lets restore_chapter_version call it inside its transaction. Returns the new word count.
Result<std::int64_t> write_chapter_content(db::Connection& conn, std::int64_t chapter_id, std::string_view content) {
  TRY(check_chapter_length(content));
  std::int64_t words = text::count_words(content);
  auto changed = TRY(conn.execute(
      "UPDATE chapter SET content = ?2, word_count = ?3, updated_at = datetime('now', 'localtime') "
      "WHERE id = ?1 AND deleted_at IS NULL",
      chapter_id, content, words));
  // No row changed means the chapter is missing or deleted.
  if (changed == 0) return fail(chapter_not_found(chapter_id));
  return words;
}

}  // namespace

Result<std::int64_t> update_chapter_content(db::SharedDb& db, std::int64_t chapter_id, std::string_view content) {
  auto conn = TRY(db.lock());
  return write_chapter_content(*conn, chapter_id, content);
}

Result<void> delete_chapter(db::SharedDb& db, std::int64_t chapter_id) {
  return db::change_row(db, chapter_not_found, SCRIVANE_SOFT_DELETE("chapter"), chapter_id);
}

// ---- outline to chapters -------------------------------------------------------

std::vector<OutlineEntry> parse_outline(std::string_view outline) {
  // One pass over the lines, carrying the current volume along: a volume line changes it, and each
  // chapter line takes it over. "# 卷一" followed by "1. 风起|主角入城" gives one entry with volume "卷一",
  // title "风起" and outline "主角入城". Chapters before the first volume line have an empty volume.
  std::vector<OutlineEntry> entries;
  std::string volume;
  text::LineIter lines(outline);
  while (auto raw = lines.next()) {
    std::string_view line = text::trim_whitespace(*raw);
    if (line.empty()) continue;
    if (line.starts_with('#')) {
      auto first = line.find_first_not_of('#');
      // A line of nothing but '#' clears the volume, so the chapters after it belong to none.
      volume = first == std::string_view::npos ? std::string() : std::string(text::trim_whitespace(line.substr(first)));
      continue;
    }
    // Accepts a volume line without '#', such as "第一卷 风起". Both characters may stand anywhere in
    // the line, so a short chapter line containing them is read as a chapter only if it has a bar.
    if (text::contains(line, "第") && text::contains(line, "卷") && !text::contains(line, "|") && !text::contains(line, "｜") &&
        text::char_count(line) <= 20) {
      volume = std::string(line);
      continue;
    }
    std::string_view rest = drop_leading_number(line);
    // npos is the largest value, so min picks the earlier bar, or the only one present, and stays
    // npos when there is neither.
    std::size_t bar = std::min(rest.find('|'), rest.find("｜"));
    std::string_view title = rest, chapter_outline;
    if (bar != std::string_view::npos) {
      // The full-width bar is several bytes long in UTF-8; skipping just one would leave broken
      // text at the start of the outline.
      std::size_t bar_len = rest[bar] == '|' ? 1 : std::string_view("｜").size();
      title = rest.substr(0, bar);
      chapter_outline = rest.substr(bar + bar_len);
    }
    title = text::trim_whitespace(title);
    if (title.empty()) continue;
    // The volume is copied, not moved, because the following chapters still need it.
    entries.push_back({volume, std::string(title), std::string(text::trim_whitespace(chapter_outline))});
  }
  return entries;
}

Result<std::int64_t> create_chapters_from_outline(db::SharedDb& db, std::int64_t project_id,
                                                  std::string_view outline) {
  // Parsing and both refusals come before the lock, so a bad outline never touches the database.
  // Exactly kOutlineMaxChapters entries are still accepted.
  auto entries = parse_outline(outline);
  if (entries.empty()) return fail(AppError::invalid_input("未能从大纲解析出任何章节"));
  if (entries.size() > kOutlineMaxChapters)
    return fail(AppError::invalid_input(fmt::format("大纲里有 {} 章，超过一次上限 {} 章，未创建；请分批创建",
                                                    entries.size(), kOutlineMaxChapters)));
  // All chapters or none: after a crash halfway a retry would otherwise
  // create the first part a second time.
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  std::int64_t created = 0;
  for (auto& entry : entries) {
    ChapterInput input;
    input.project_id = project_id;
    input.volume = std::move(entry.volume);
    input.title = std::move(entry.title);
    input.outline = std::move(entry.outline);
    // The count is 0 because these chapters have no content yet. No order_index is set, which
    // leaves the position to insert_chapter_row. A failure returns before the commit, so the
    // chapters already inserted are dropped too.
    TRY(insert_chapter_row(*conn, input, 0));
    ++created;
  }
  TRY(tx.commit());
  return created;
}

// ---- version snapshots -----------------------------------------------------------

namespace {

// Records what it is handed without recounting words or looking up the chapter. Returns the id of
// the new version.
Result<std::int64_t> insert_version_row(db::Connection& conn, std::int64_t chapter_id, std::string_view title,
                                        std::string_view content, std::int64_t word_count, std::string_view source) {
  TRY(conn.execute(
      "INSERT INTO chapter_version (chapter_id, title, content, word_count, source) VALUES (?1, ?2, ?3, ?4, ?5)",
      chapter_id, title, content, word_count, source));
  return conn.last_insert_rowid();
}

}  // namespace

Result<std::int64_t> insert_chapter_version(db::SharedDb& db, std::int64_t chapter_id, std::string_view title,
                                            std::string_view content, std::int64_t word_count,
                                            std::string_view source) {
  auto conn = TRY(db.lock());
  return insert_version_row(*conn, chapter_id, title, content, word_count, source);
}

// Saves the chapter as stored now, so it must be called before the text is overwritten. A deleted
// chapter gives NotFound and no version.
Result<std::int64_t> snapshot_chapter(db::SharedDb& db, std::int64_t chapter_id, std::string_view source) {
  auto chapter = TRY(get_chapter_or_error(db, chapter_id));
  return insert_chapter_version(db, chapter.id, chapter.title, chapter.content, chapter.word_count, source);
}

Result<std::vector<ChapterVersionMeta>> list_chapter_versions(db::SharedDb& db, std::int64_t chapter_id) {
  auto conn = TRY(db.lock());
  return conn->query_list<ChapterVersionMeta>(db::CHAPTER_VERSION_META_SQL, db::next_chapter_version_meta_row,
                                              chapter_id);
}

Result<ChapterVersion> get_chapter_version(db::SharedDb& db, std::int64_t version_id) {
  auto conn = TRY(db.lock());
  static const std::string sql = db::select_sql<ChapterVersion>() + " WHERE id = ?1";
  auto version = TRY(conn->query_opt<ChapterVersion>(sql, db::read_row<ChapterVersion>, version_id));
  if (!version) return fail(version_not_found(version_id));
  return std::move(*version);
}

Result<void> restore_chapter_version(db::SharedDb& db, std::int64_t version_id) {
  // Read before the lock below is taken, since get_chapter_version takes the lock itself.
  auto version = TRY(get_chapter_version(db, version_id));
  auto conn = TRY(db.lock());
  // The text being replaced becomes a version of its own, so a restore can
  // itself be undone; the safety version and the restored text are written
  // together or not at all.
  auto tx = TRY(db::Transaction::begin(*conn));
  static const std::string sql = chapter_select() + " WHERE id = ?1 AND deleted_at IS NULL";
  auto chapter = TRY(conn->query_opt<Chapter>(sql, read_chapter_row, version.chapter_id));
  if (!chapter) return fail(chapter_not_found(version.chapter_id));
  // Has to come before the content is overwritten, and uses the row read inside this transaction,
  // so it saves exactly the text being replaced.
  TRY(insert_version_row(*conn, chapter->id, chapter->title, chapter->content, chapter->word_count, "manual"));
  // Only the text comes back: the chapter keeps its present title, and the word count is computed
  // afresh. If the length check refuses the old text, the version just inserted is undone as well.
  TRY(write_chapter_content(*conn, chapter->id, version.content));
  TRY(tx.commit());
  return {};
}

// Removes the row for good, so the version can't be restored afterwards.
Result<void> delete_chapter_version(db::SharedDb& db, std::int64_t version_id) {
  return db::change_row(db, version_not_found, "DELETE FROM chapter_version WHERE id = ?1", version_id);
}

}  // namespace scrivane::works
