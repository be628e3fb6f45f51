/*
 * Stores a work's characters, worldbuilding entries and timeline, and carries a character's new
 * name through the whole work. The three record kinds follow one pattern: a create or full update
 * checks its fields and writes one row, while a patch loads the live row, lays the caller's values
 * over it and passes the result to the full update. Deletes are soft, and reads and updates look
 * at live rows. The rename is the exception: it holds the lock and one transaction across many
 * tables, so that a refusal at any point leaves every text as it was.
 */
#include "services/works/bible.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "database/rows.h"
#include "services/works/chapter.h"
#include "services/works/field_limits.h"
#include "services/works/project.h"
#include "services/works/row_writers.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::works {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The text columns get an empty string instead of NULL when a value is not given.
std::string or_empty(const std::optional<std::string>& v) { return v ? *v : std::string(); }

using db::parse_string_list;

AppError character_not_found(std::int64_t id) {
  return AppError::not_found(fmt::format("角色 '{}' 不存在", id));
}
AppError worldbuilding_not_found(std::int64_t id) {
  return AppError::not_found(fmt::format("词条 '{}' 不存在", id));
}
AppError timeline_not_found(std::int64_t id) {
  return AppError::not_found(fmt::format("时间线条目 '{}' 不存在", id));
}

template <class T, class Reader>
Result<std::vector<T>> query_work_rows(db::SharedDb& db, std::string_view sql, Reader read,
                                       std::int64_t project_id) {
  // The lock is held until the rows have been read into the vector.
  auto conn = TRY(db.lock());
  return conn->query_list<T>(sql, read, project_id);
}

// A character setter's answer: no row changed is a missing character.
Result<void> character_updated(const Result<bool>& updated, std::int64_t id) {
  if (!updated) return std::unexpected(updated.error());
  if (!*updated) return fail(character_not_found(id));
  return {};
}

// The live row `id` of the work `project_id`, or nothing.
template <class T>
Result<std::optional<T>> live_work_row(db::SharedDb& db, std::int64_t id, std::int64_t project_id) {
  // The template gives each record type its own static, so the text is built once per table.
  // Testing project_id as well makes an entry of another work look the same as a missing one.
  static const std::string sql = db::select_sql<T>() + " WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL";
  auto conn = TRY(db.lock());
  return conn->query_opt<T>(sql, db::read_row<T>, id, project_id);
}

// The stored entry's values, the overlay, the full update.
template <class Input, class T, auto Update>
Result<bool> patch_work_row(db::SharedDb& db, std::int64_t id, std::int64_t project_id,
                            const Overlay<Input>& given) {
  // live_work_row gives its lock back when it returns, which lets Update take the shared database
  // for itself.
  const auto stored = TRY(live_work_row<T>(db, id, project_id));
  if (!stored) return false;
  // Starts from the stored values because the full update writes empty text for whatever is
  // absent; without this a patch of one field would blank the others.
  auto input = fields_named_alike<Input>(*stored);
  // A failing overlay returns before Update runs, so nothing is written.
  TRY(given(input));
  TRY(Update(db, id, input));
  return true;
}

Result<void> check_chapter_link(db::SharedDb& db, std::int64_t project_id, std::optional<std::int64_t> chapter_id) {
  // Loaded for its checks alone; the result is dropped. An entry without a chapter link passes
  // without a query.
  if (chapter_id) TRY(load_project_and_chapter(db, project_id, *chapter_id));
  return {};
}

}  // namespace

// ---- records -----------------------------------------------------------

OJson Character::to_json() const { return record_json::write(*this); }

OJson Worldbuilding::to_json() const { return record_json::write(*this); }

OJson Timeline::to_json() const { return record_json::write(*this); }

OJson RenameSyncResult::to_json() const { return record_json::write(*this); }

Result<Character> Character::from_json(const Json& value) { return record_json::read<Character>(value); }

Result<Worldbuilding> Worldbuilding::from_json(const Json& value) { return record_json::read<Worldbuilding>(value); }

Result<Timeline> Timeline::from_json(const Json& value) { return record_json::read<Timeline>(value); }

Result<Character> character_from_row(const db::Statement& row) { return db::read_row<Character>(row); }

Result<Worldbuilding> worldbuilding_from_row(const db::Statement& row) { return db::read_row<Worldbuilding>(row); }

Result<Timeline> timeline_from_row(const db::Statement& row) { return db::read_row<Timeline>(row); }

// Sorted by id, which lists the characters in the order they were created.
Result<std::vector<Character>> query_characters(db::SharedDb& db, std::int64_t project_id) {
  static const std::string sql =
      db::select_sql<Character>() + " WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC";
  return query_work_rows<Character>(db, sql, character_from_row, project_id);
}

Result<std::vector<Worldbuilding>> query_worldbuilding(db::SharedDb& db, std::int64_t project_id) {
  static const std::string sql =
      db::select_sql<Worldbuilding>() + " WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC";
  return query_work_rows<Worldbuilding>(db, sql, worldbuilding_from_row, project_id);
}

// Positions may repeat, so the id settles ties and keeps the order the same from one read to the
// next.
Result<std::vector<Timeline>> query_timeline(db::SharedDb& db, std::int64_t project_id) {
  static const std::string sql = db::select_sql<Timeline>() +
                                 " WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY order_index ASC, id ASC";
  return query_work_rows<Timeline>(db, sql, timeline_from_row, project_id);
}

// ---- characters --------------------------------------------------------

Result<std::int64_t> create_character_row(db::Connection& conn, const CharacterInput& input) {
  // The limits are checked here, in the innermost function, so that both overloads and
  // create_character are covered. A blank name is not refused at this level; create_character does
  // that.
  TRY(check_character_fields(input));
  // Absent traits are stored as the text of an empty list, which keeps the column readable as a
  // list.
  auto traits = TRY(write_string_list(input.traits.value_or(std::vector<std::string>{})));
  TRY(conn.execute(
      "INSERT INTO character (project_id, name, role, one_liner, appearance, personality, "
      "relations, traits, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      input.project_id, input.name, or_empty(input.role), or_empty(input.one_liner),
      or_empty(input.appearance), or_empty(input.personality), or_empty(input.relations), traits,
      or_empty(input.notes)));
  // Valid because the caller holds this connection: another insert on it in between would change
  // the answer.
  return conn.last_insert_rowid();
}

Result<std::int64_t> create_character_row(db::SharedDb& db, const CharacterInput& input) {
  auto conn = TRY(db.lock());
  return create_character_row(*conn, input);
}

Result<std::int64_t> create_character(db::SharedDb& db, const CharacterInput& input) {
  if (text::is_blank(input.name)) return fail(AppError::invalid_input("角色名不能为空"));
  return create_character_row(db, input);
}

// A full update: an optional field that is absent overwrites the stored text with an empty one,
// and absent traits become an empty list. The image prompt and the voice columns are not in the
// statement and keep their values. The input's project_id is not written either, so an update
// cannot move a character to another work.
Result<void> update_character(db::SharedDb& db, std::int64_t id, const CharacterInput& input) {
  if (text::is_blank(input.name)) return fail(AppError::invalid_input("角色名不能为空"));
  TRY(check_character_fields(input));
  auto traits = TRY(write_string_list(input.traits.value_or(std::vector<std::string>{})));
  return db::change_row(db, character_not_found,
                         "UPDATE character SET name = ?2, role = ?3, one_liner = ?4, appearance = ?5, "
                         "personality = ?6, relations = ?7, traits = ?8, notes = ?9, updated_at = "
                         "datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                         id, input.name, or_empty(input.role), or_empty(input.one_liner), or_empty(input.appearance),
                         or_empty(input.personality), or_empty(input.relations), traits, or_empty(input.notes));
}

// Answers false, not NotFound, when the character is missing, deleted or of another work; the
// error from update_character can still come if it disappears before the write.
Result<bool> patch_character(db::SharedDb& db, std::int64_t id, std::int64_t project_id,
                             const Overlay<CharacterInput>& given) {
  return patch_work_row<CharacterInput, Character, update_character>(db, id, project_id, given);
}

Result<void> delete_character(db::SharedDb& db, std::int64_t id) {
  return db::change_row(db, character_not_found, SCRIVANE_SOFT_DELETE("character"), id);
}

// The three column writers answer whether a live row changed and leave the meaning to the caller;
// the set_ functions below turn false into NotFound.
Result<bool> update_character_image_prompt(db::SharedDb& db, std::int64_t id, std::string_view text) {
  return db::change_row(db, SCRIVANE_SET_LIVE_COLUMN("character", "image_prompt"), id, text);
}

Result<bool> update_character_voice(db::SharedDb& db, std::int64_t id, std::string_view voice_id) {
  return db::change_row(db, SCRIVANE_SET_LIVE_COLUMN("character", "voice_id"), id, voice_id);
}

Result<bool> update_character_voice_style_row(db::SharedDb& db, std::int64_t id,
                                              std::string_view voice_style) {
  return db::change_row(db, SCRIVANE_SET_LIVE_COLUMN("character", "voice_style"), id, voice_style);
}

// Both calls take the same id: the first to find the row, the second to name it in the error.
Result<void> set_character_image_prompt(db::SharedDb& db, std::int64_t id, std::string_view text) {
  return character_updated(update_character_image_prompt(db, id, text), id);
}

Result<void> set_character_voice(db::SharedDb& db, std::int64_t id, std::string_view voice_id) {
  return character_updated(update_character_voice(db, id, voice_id), id);
}

Result<void> set_character_voice_style(db::SharedDb& db, std::int64_t id, std::string_view voice_style) {
  return character_updated(update_character_voice_style_row(db, id, voice_style), id);
}

// ---- rename ------------------------------------------------------------

namespace {

// Plain substring replacement of every occurrence, left to right.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // The reserve fits the text exactly when both names are equally long; a longer new name makes
  // the string grow as needed.
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  // The search goes on behind the old occurrence in the source and does not look at inserted text,
  // so renaming "小明" to "小明月" ends and replaces each hit once. `from` must not be empty: pos would
  // then stand still. sync_character_rename refuses an empty old name before it gets here.
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  return out;
}

using IdSet = std::set<std::int64_t>;

// The field limits hold for a rename too: a field the new name would take
// past its limit refuses the whole rename, whose transaction then writes
// nothing.
Result<void> check_renamed_field(std::string_view table, std::string_view column, std::string_view renamed) {
  // A column without an entry in the limits is accepted at any length.
  const auto limit = column_limit(table, column);
  if (!limit) return {};
  if (limit->single_line) TRY(check_single_line(limit->label, renamed));
  auto checked = check_field_length(limit->label, renamed, limit->chars);
  if (checked) return {};
  // The inner error's wording is kept and wrapped, so the user learns which field grew too long
  // and that nothing was replaced.
  return fail(AppError::invalid_input(fmt::format("改名后{}，未做任何替换；请换一个短些的新名字",
                                                  checked.error().text())));
}
using TraitsRow = db::CharacterTraitsRow;
using CastRow = db::ShotCastRow;

// Views into the strings given to sync_character_rename, which must stay alive for the whole
// rename.
struct RenameNames {
  std::string_view old_name, new_name;
};

// Rewrites the rows of one table whose text columns hold the old name and
// answers their ids.
Result<IdSet> replace_text_in_columns(db::Connection& conn, std::int64_t project_id,
                                      db::TextColumnsTable table, const RenameNames& names) {
  const std::size_t n = db::text_column_names(table).size();
  // The rows are collected before the first update, so the statement that reads the table is
  // finished when rows of it are rewritten.
  auto rows = TRY(conn.query_list<db::TextColumnsRow>(
      db::text_columns_select_sql(table),
      [n](const db::Statement& row) { return db::next_text_columns_row(row, n); }, project_id));
  IdSet written;
  std::optional<db::Statement> update;
  for (const auto& row : rows) {
    bool hit = false;
    for (const auto& t : row.texts) hit = hit || text::contains(t, names.old_name);
    if (!hit) continue;
    // Prepared at the first hit and reused for later rows; a table without the old name costs no
    // update statement.
    if (!update) update.emplace(TRY(conn.prepare(db::text_columns_update_sql(table))));
    // A statement that has run must be reset before it takes new values.
    update->reset();
    TRY(update->bind(1, row.id));
    for (std::size_t i = 0; i < row.texts.size(); ++i) {
      // Every column is bound, including those without the old name, whose text comes back from
      // replace_all unchanged. Parameter 1 is the row id, so column i goes to parameter i + 2.
      std::string renamed = replace_all(row.texts[i], names.old_name, names.new_name);
      TRY(check_renamed_field(db::text_columns_table_name(table), db::text_column_names(table)[i], renamed));
      TRY(update->bind(int(i) + 2, std::move(renamed)));
    }
    TRY(update->run());
    // Ids are collected in a set so that a later pass over the same table can add its own without
    // counting a row twice.
    written.insert(row.id);
  }
  return written;
}

// The chapter limit holds for a rename too: a chapter whose text the new
// name would take past it refuses the whole rename before anything is
// written, each such chapter named with the length it would have.
Result<void> check_renamed_lengths(const std::vector<db::ChapterTextRow>& chapters, const RenameNames& names) {
  const std::size_t old_units = chapter_length(names.old_name), new_units = chapter_length(names.new_name);
  // A name that is not longer cannot push a chapter past the limit, so a chapter already over it
  // does not block such a rename.
  if (new_units <= old_units) return {};
  constexpr std::size_t kNamed = 5;
  std::string named;
  std::size_t over = 0;
  for (const auto& ch : chapters) {
    std::size_t hits = 0;
    // Steps over whole matches just as replace_all does, so the count equals the number of
    // replacements that will be made.
    for (std::size_t pos = 0; (pos = ch.content.find(names.old_name, pos)) != std::string::npos;
         pos += names.old_name.size())
      ++hits;
    if (hits == 0) continue;
    // The new length is computed without building the text: with an old name of 2 and a new one of
    // 4, a chapter of 1000 with 3 hits comes to 1000 + 3 * 2 = 1006.
    const std::size_t length = chapter_length(ch.content) + hits * (new_units - old_units);
    if (length <= kChapterMaxLength) continue;
    // Counting goes on after the fifth chapter while naming stops, which keeps the message short
    // and its total right.
    if (++over > kNamed) continue;
    named += fmt::format("{}章节「{}」将有 {} 字", named.empty() ? "" : "、", text::trim_whitespace(ch.title),
                         chapter_length_text(length));
  }
  if (over == 0) return {};
  // The number is the total and not the remainder: with 7 chapters over, five are named and "等 7
  // 章" follows.
  if (over > kNamed) named += fmt::format("等 {} 章", over);
  return fail(AppError::invalid_input(fmt::format(
      "改名后{}，超过单章 {} 字的上限，未做任何替换；请先把{}分成几章，或换一个短些的新名字", named,
      chapter_length_text(kChapterMaxLength), over == 1 ? "这一章" : "这些章节")));
}

// Chapters whose texts hold the old name: a "rename" version of the text
// first when the content holds it, then the rewrite.
Result<void> rename_in_chapters(db::Connection& conn, const std::vector<db::ChapterTextRow>& chapters,
                                const RenameNames& names, RenameSyncResult& result) {
  const auto old_name = names.old_name;
  for (const auto& ch : chapters) {
    // The version keeps the text from before the rewrite, so the old content can be found again. A
    // chapter where just the title, outline or summary holds the name is rewritten without a
    // version.
    if (text::contains(ch.content, old_name)) {
      TRY(conn.execute(
          "INSERT INTO chapter_version (chapter_id, title, content, word_count, source) VALUES "
          "(?1, ?2, ?3, ?4, ?5)",
          ch.id, ch.title, ch.content, ch.word_count, "rename"));
      // contents counts chapters whose text changed, chapters counts those where anything did, so
      // contents is never the larger of the two.
      ++result.contents;
    } else if (!text::contains(ch.title, old_name) && !text::contains(ch.outline, old_name) &&
               !text::contains(ch.summary, old_name)) {
      continue;
    }
    auto content = replace_all(ch.content, old_name, names.new_name);
    auto title = replace_all(ch.title, old_name, names.new_name);
    auto outline = replace_all(ch.outline, old_name, names.new_name);
    TRY(check_renamed_field("chapter", "title", title));
    TRY(check_renamed_field("chapter", "outline", outline));
    // The word count is recomputed from the new text, since names of different length would leave
    // the stored count wrong.
    TRY(conn.execute(
        "UPDATE chapter SET title = ?2, outline = ?3, summary = ?4, content = ?5, word_count = ?6, "
        "updated_at = datetime('now', 'localtime') WHERE id = ?1",
        ch.id, title, outline, replace_all(ch.summary, old_name, names.new_name), content, text::count_words(content)));
    ++result.chapters;
  }
  return {};
}

// Traits lists holding the old name; a traits text that is no list of
// strings is left alone.
Result<void> rename_in_traits(db::Connection& conn, std::int64_t project_id,
                              const RenameNames& names, IdSet& characters) {
  auto rows = TRY(conn.query_list<TraitsRow>(
      db::CHARACTER_TRAITS_SQL, db::next_character_traits_row, project_id));
  for (const auto& [id, stored] : rows) {
    // The list is decoded first and not replaced in its stored text, so that quotes or backslashes
    // in a name are encoded properly when it is written back.
    auto traits = parse_string_list(stored);
    if (!traits) continue;
    bool hit = false;
    for (const auto& t : *traits) hit = hit || text::contains(t, names.old_name);
    if (!hit) continue;
    for (auto& t : *traits) {
      t = replace_all(t, names.old_name, names.new_name);
      // Each trait is checked on its own, not the list as a whole.
      TRY(check_renamed_field("character", "traits", t));
    }
    TRY(conn.execute(
        "UPDATE character SET traits = ?2, updated_at = datetime('now', 'localtime') WHERE id = ?1",
        id, TRY(write_string_list(*traits))));
    // Goes into the set already filled from the character's text columns: someone changed in both
    // places counts once.
    characters.insert(id);
  }
  return {};
}

// Shot character lists and speakers: exact matches after trimming only, so
// a longer name that contains the old one stays.
Result<void> rename_in_shot_casts(db::Connection& conn, std::int64_t project_id,
                                  const RenameNames& names, IdSet& shots) {
  auto rows = TRY(conn.query_list<CastRow>(
      db::SHOT_SPEAKERS_SQL, db::next_shot_speaker_row, project_id));
  // Only the stored side is trimmed here; the names were trimmed when the rename began.
  auto is_old = [&](std::string_view s) { return text::trim_whitespace(s) == names.old_name; };
  for (const auto& [id, stored_cast, speaker] : rows) {
    auto cast = parse_string_list(stored_cast).value_or(std::vector<std::string>{});
    bool speaker_hit = is_old(speaker);
    bool cast_hit = false;
    for (auto& name : cast) {
      if (!is_old(name)) continue;
      // The whole entry is replaced, so blanks around the old name go with it.
      name = std::string(names.new_name);
      cast_hit = true;
    }
    if (!cast_hit && !speaker_hit) continue;
    // One statement writes both columns, so the one without a hit gets its present value again: a
    // speaker who is someone else stays as stored.
    TRY(conn.execute(
        "UPDATE storyboard_shot SET characters = ?2, speaker = ?3, updated_at = datetime('now', "
        "'localtime') WHERE id = ?1",
        id, TRY(write_string_list(cast)), speaker_hit ? std::string(names.new_name) : speaker));
    shots.insert(id);
  }
  return {};
}

}  // namespace

// Runs in a fixed order: refuse what the names alone rule out, check the work, then lock, read the
// chapters, check their future lengths and rewrite table by table. Any error on the way returns
// before the commit.
Result<RenameSyncResult> sync_character_rename(db::SharedDb& db, std::int64_t project_id,
                                               std::string_view old_name,
                                               std::string_view new_name) {
  RenameNames names{text::trim_whitespace(old_name), text::trim_whitespace(new_name)};
  if (names.old_name.empty() || names.new_name.empty())
    return fail(AppError::invalid_input("新旧角色名都不能为空"));
  // Nothing to replace: the answer is a result with no changes, and the database is not read.
  if (names.old_name == names.new_name) return RenameSyncResult{};
  // The new name goes into titles and names: one line, as a name typed there.
  TRY(check_single_line(column_limit("character", "name")->label, names.new_name));
  // Counted in characters, not bytes: a single Chinese character takes three bytes in UTF-8 and
  // would pass a byte test.
  if (text::char_count(names.old_name) < 2)
    return fail(AppError::invalid_input(fmt::format(
        "旧名「{}」只有一个字，自动替换会误改大量无关文字，请到正文里手动修改", names.old_name)));
  // Done before the lock below because load_project takes the shared database itself.
  if (!TRY(load_project(db, project_id))) return fail(work_not_found(project_id));

  auto conn = TRY(db.lock());
  // Declared after the lock, so on an early return the transaction is ended first, while the
  // connection is still held.
  auto txn = TRY(db::Transaction::begin(*conn));
  // One reading serves both the length check and the rewrite. The lock held since before it keeps
  // other users of the shared database from changing the chapters in between.
  const auto chapters =
      TRY(conn->query_list<db::ChapterTextRow>(db::CHAPTER_TEXTS_SQL, db::next_chapter_text_row, project_id));
  TRY(check_renamed_lengths(chapters, names));
  RenameSyncResult result;
  // The instr test keeps updated_at as it was for a work whose summary does not hold the old name.
  result.project = TRY(conn->execute(
      "UPDATE project SET summary = replace(summary, ?2, ?3), updated_at = datetime('now', "
      "'localtime') WHERE id = ?1 AND deleted_at IS NULL AND instr(summary, ?2) > 0",
      project_id, names.old_name, names.new_name));
  TRY(rename_in_chapters(*conn, chapters, names, result));

  using db::TextColumnsTable;
  auto characters =
      TRY(replace_text_in_columns(*conn, project_id, TextColumnsTable::Character, names));
  // Runs after the text columns and adds to the same set; the two passes write different columns
  // of the character table.
  TRY(rename_in_traits(*conn, project_id, names, characters));
  auto entries =
      TRY(replace_text_in_columns(*conn, project_id, TextColumnsTable::Worldbuilding, names));
  auto events = TRY(replace_text_in_columns(*conn, project_id, TextColumnsTable::Timeline, names));
  auto shots =
      TRY(replace_text_in_columns(*conn, project_id, TextColumnsTable::StoryboardShot, names));
  // Names in cast lists and the speaker column are matched whole, unlike the free text handled
  // just above, and the ids join the same set so that a shot counts once.
  TRY(rename_in_shot_casts(*conn, project_id, names, shots));

  TRY(txn.commit());
  // Sums distinct rows over three tables: 3 characters, 2 entries and 1 event give 6, however many
  // fields changed in each.
  result.settings = std::int64_t(characters.size() + entries.size() + events.size());
  result.shots = std::int64_t(shots.size());
  return result;
}

// ---- worldbuilding -----------------------------------------------------

Result<std::int64_t> create_worldbuilding_row(db::Connection& conn, const WorldbuildingInput& input) {
  TRY(check_worldbuilding_fields(input));
  // An entry without a category is filed under "设定". An empty but present category is stored as
  // given, since value_or looks at presence alone.
  TRY(conn.execute(
      "INSERT INTO worldbuilding (project_id, category, term, description) VALUES (?1, ?2, ?3, ?4)",
      input.project_id, input.category.value_or("设定"), input.term, or_empty(input.description)));
  return conn.last_insert_rowid();
}

Result<std::int64_t> create_worldbuilding_row(db::SharedDb& db, const WorldbuildingInput& input) {
  auto conn = TRY(db.lock());
  return create_worldbuilding_row(*conn, input);
}

// The blank test on the term is made here and not in the row functions, which accept whatever
// passes the field limits.
Result<std::int64_t> create_worldbuilding(db::SharedDb& db, const WorldbuildingInput& input) {
  if (text::is_blank(input.term)) return fail(AppError::invalid_input("词条名不能为空"));
  return create_worldbuilding_row(db, input);
}

// The category falls back to "设定" when absent, so a caller who leaves it out resets the stored
// one; patch_worldbuilding avoids that by starting from the stored values.
Result<void> update_worldbuilding(db::SharedDb& db, std::int64_t id,
                                  const WorldbuildingInput& input) {
  if (text::is_blank(input.term)) return fail(AppError::invalid_input("词条名不能为空"));
  TRY(check_worldbuilding_fields(input));
  return db::change_row(db, worldbuilding_not_found,
                         "UPDATE worldbuilding SET category = ?2, term = ?3, description = ?4, updated_at = "
                         "datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                         id, input.category.value_or("设定"), input.term, or_empty(input.description));
}

Result<bool> patch_worldbuilding(db::SharedDb& db, std::int64_t id, std::int64_t project_id,
                                 const Overlay<WorldbuildingInput>& given) {
  return patch_work_row<WorldbuildingInput, Worldbuilding, update_worldbuilding>(db, id, project_id, given);
}

Result<void> delete_worldbuilding(db::SharedDb& db, std::int64_t id) {
  return db::change_row(db, worldbuilding_not_found, SCRIVANE_SOFT_DELETE("worldbuilding"), id);
}

// ---- timeline ----------------------------------------------------------

Result<std::int64_t> insert_timeline_row(db::Connection& conn, const TimelineInput& input) {
  TRY(check_timeline_fields(input));
  // Checks a position the caller gave before it is used; the automatic one below is worked out
  // from the stored rows.
  TRY(db::check_order_index(input.order_index));
  // Without a given position the entry's place is derived from the highest one among the work's
  // live entries. Query and insert use the same connection, so under the caller's lock no other
  // insert can take that place in between.
  const std::int64_t order_index =
      input.order_index ? *input.order_index
                        : TRY(db::next_order_index(
                              conn, "SELECT MAX(order_index) FROM timeline WHERE project_id = ?1 AND deleted_at IS NULL",
                              input.project_id));
  // The chapter link is stored as given; create_linked_timeline is the way in that checks it
  // first.
  TRY(conn.execute(
      "INSERT INTO timeline (project_id, time_label, event, related_chapter_id, order_index) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      input.project_id, input.time_label, input.event, input.related_chapter_id, order_index));
  return conn.last_insert_rowid();
}

Result<std::int64_t> insert_timeline_row(db::SharedDb& db, const TimelineInput& input) {
  auto conn = TRY(db.lock());
  return insert_timeline_row(*conn, input);
}

Result<std::int64_t> create_timeline(db::SharedDb& db, const TimelineInput& input) {
  if (text::is_blank(input.event)) return fail(AppError::invalid_input("事件内容不能为空"));
  return insert_timeline_row(db, input);
}

Result<void> update_timeline(db::SharedDb& db, std::int64_t id, const TimelineInput& input) {
  if (text::is_blank(input.event)) return fail(AppError::invalid_input("事件内容不能为空"));
  TRY(check_timeline_fields(input));
  // A position that fails the plain check is not refused outright: check_order_change gets the
  // query for the row's stored position and decides. Its error, not the first one, is what the
  // caller sees.
  if (!db::check_order_index(input.order_index)) {
    // The lock lives in this block alone and is released before change_row takes the shared
    // database again.
    auto conn = TRY(db.lock());
    TRY(db::check_order_change(*conn, "SELECT order_index FROM timeline WHERE id = ?1", id, input.order_index));
  }
  // An absent position keeps the stored one through COALESCE, while an absent chapter link is
  // written as NULL and so removes the link.
  return db::change_row(db, timeline_not_found,
                         "UPDATE timeline SET time_label = ?2, event = ?3, related_chapter_id = ?4, order_index = "
                         "COALESCE(?5, order_index), updated_at = datetime('now', 'localtime') WHERE id = ?1 AND "
                         "deleted_at IS NULL",
                         id, input.time_label, input.event, input.related_chapter_id, input.order_index);
}

// The link is checked before the insert, so a chapter that does not belong to the work leaves no
// entry behind.
Result<std::int64_t> create_linked_timeline(db::SharedDb& db, const TimelineInput& input) {
  TRY(check_chapter_link(db, input.project_id, input.related_chapter_id));
  return create_timeline(db, input);
}

// Repeats the steps of patch_work_row because it needs the stored row after the overlay, to see
// whether the chapter link changed.
Result<bool> patch_timeline(db::SharedDb& db, std::int64_t id, std::int64_t project_id,
                            const Overlay<TimelineInput>& given) {
  const auto stored = TRY(live_work_row<Timeline>(db, id, project_id));
  if (!stored) return false;
  auto input = fields_named_alike<TimelineInput>(*stored);
  TRY(given(input));
  // Only a changed link is checked, so an entry whose stored link would no longer pass can still
  // have its text edited. Clearing the link counts as a change but passes, as there is no chapter
  // to look up.
  if (input.related_chapter_id != stored->related_chapter_id)
    TRY(check_chapter_link(db, project_id, input.related_chapter_id));
  TRY(update_timeline(db, id, input));
  return true;
}

// The row stays in the table, marked as deleted; its position no longer counts when the next
// entry's place is worked out, since that query looks at live rows.
Result<void> delete_timeline(db::SharedDb& db, std::int64_t id) {
  return db::change_row(db, timeline_not_found, SCRIVANE_SOFT_DELETE("timeline"), id);
}

}  // namespace scrivane::works
