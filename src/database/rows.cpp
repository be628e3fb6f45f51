/*
 * Holds the SQL and the row readers for records that are read in several places. For fixed records
 * both the column list and the reader come from the same visit method, so their order cannot drift
 * apart. For the text columns of a table, the arrays below play that part: the select, the update
 * and the caller's list of texts all follow the array's order.
 */
#include "database/rows.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "shared/record_json.h"

namespace scrivane::db {
namespace {

// The position in an array fixes two numbers: entry i is result column i + 1 of the select and
// parameter i + 2 of the update. Here "appearance" (i = 1) is column 2 and ?3.
constexpr std::array<std::string_view, 6> CHARACTER_COLUMNS = {
    "one_liner", "appearance", "personality", "relations", "notes", "image_prompt"};
constexpr std::array<std::string_view, 2> WORLDBUILDING_COLUMNS = {"term", "description"};
constexpr std::array<std::string_view, 2> TIMELINE_COLUMNS = {"time_label", "event"};
constexpr std::array<std::string_view, 7> SHOT_COLUMNS = {"scene",        "action",       "dialogue", "narration",
                                                          "image_prompt", "video_prompt", "notes"};

}  // namespace

Result<AppConfig> next_app_config_row(const Statement& row) { return read_row<AppConfig>(row); }

// Built during static initialisation, so another source's static initialiser must not count on it
// being filled yet.
const std::string CHAPTER_TEXTS_SQL =
    select_sql<ChapterTextRow>() + " WHERE project_id = ?1 AND deleted_at IS NULL";

Result<ChapterTextRow> next_chapter_text_row(const Statement& row) { return read_row<ChapterTextRow>(row); }

const std::string CHAPTER_VERSION_META_SQL =
    select_sql<ChapterVersionMeta>() + " WHERE chapter_id = ?1 ORDER BY id DESC";

nlohmann::ordered_json ChapterVersionMeta::to_json() const { return record_json::write(*this); }

Result<ChapterVersionMeta> next_chapter_version_meta_row(const Statement& row) {
  return read_row<ChapterVersionMeta>(row);
}

const std::string SHOT_SPEAKERS_SQL = select_sql<ShotCastRow>() + " WHERE project_id = ?1 AND deleted_at IS NULL";

Result<ShotCastRow> next_shot_speaker_row(const Statement& row) { return read_row<ShotCastRow>(row); }

const std::string CHARACTER_TRAITS_SQL =
    select_sql<CharacterTraitsRow>() + " WHERE project_id = ?1 AND deleted_at IS NULL";

Result<CharacterTraitsRow> next_character_traits_row(const Statement& row) {
  return read_row<CharacterTraitsRow>(row);
}

std::string_view text_columns_table_name(TextColumnsTable table) {
  switch (table) {
    case TextColumnsTable::Character: return "character";
    case TextColumnsTable::Worldbuilding: return "worldbuilding";
    case TextColumnsTable::Timeline: return "timeline";
    case TextColumnsTable::StoryboardShot: return "storyboard_shot";
  }
  // Reached only by a value outside the enum. text_column_names falls back to the same table, so
  // name and columns still match.
  return "character";
}

std::span<const std::string_view> text_column_names(TextColumnsTable table) {
  switch (table) {
    case TextColumnsTable::Character: return CHARACTER_COLUMNS;
    case TextColumnsTable::Worldbuilding: return WORLDBUILDING_COLUMNS;
    case TextColumnsTable::Timeline: return TIMELINE_COLUMNS;
    case TextColumnsTable::StoryboardShot: return SHOT_COLUMNS;
  }
  return CHARACTER_COLUMNS;
}

std::string text_columns_select_sql(TextColumnsTable table) {
  return fmt::format("SELECT id, {} FROM {} WHERE project_id = ?1 AND deleted_at IS NULL",
                     fmt::join(text_column_names(table), ", "), text_columns_table_name(table));
}

std::string text_columns_update_sql(TextColumnsTable table) {
  std::string set;
  // ?1 is the row's id, so the texts start at ?2: for Worldbuilding the loop gives "term = ?2,
  // description = ?3".
  int param = 2;
  for (std::string_view column : text_column_names(table)) {
    if (!set.empty()) set += ", ";
    set += fmt::format("{} = ?{}", column, param++);
  }
  return fmt::format("UPDATE {} SET {}, updated_at = datetime('now', 'localtime') WHERE id = ?1",
                     text_columns_table_name(table), set);
}

// n must be the size of text_column_names for the table that was selected, and texts[0] is then
// that array's first column.
Result<TextColumnsRow> next_text_columns_row(const Statement& row, std::size_t n) {
  TextColumnsRow r;
  r.texts.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) r.texts.push_back(TRY(row.read_text(static_cast<int>(i))));
  r.id = TRY(row.read_i64(0));
  return r;
}

}  // namespace scrivane::db
