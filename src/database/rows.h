// Row readers that several subsystems share. Each reads its columns in a
// fixed order with strict storage classes; used with Connection::query_list,
// the first row that fails ends the whole read with a Database error, so a
// list is never returned with rows silently missing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/app_config.h"
#include "database/db.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::db {

// ---- settings ----------------------------------------------------------

inline constexpr std::string_view APP_CONFIG_LIST_SQL =
    "SELECT key, value FROM app_config WHERE deleted_at IS NULL ORDER BY key";
// key (text), value (text).
Result<AppConfig> next_app_config_row(const Statement& row);

// ---- chapters and versions ---------------------------------------------

// The texts of a chapter that a rename rewrites.
struct ChapterTextRow {
  SCRIVANE_STORED_RECORD(ChapterTextRow, "chapter");
  std::int64_t id = 0;
  std::string title;
  std::string outline;
  std::string summary;
  std::string content;
  std::int64_t word_count = 0;
  template <class V> void visit(V& v) {
    v.field("id", id); v.field("title", title); v.field("outline", outline); v.field("summary", summary);
    v.field("content", content); v.field("word_count", word_count);
  }
};
// The live chapters of work ?1.
extern const std::string CHAPTER_TEXTS_SQL;
Result<ChapterTextRow> next_chapter_text_row(const Statement& row);

// A version of a chapter without its content.
struct ChapterVersionMeta {
  SCRIVANE_STORED_RECORD(ChapterVersionMeta, "chapter_version");
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  std::string title;
  std::int64_t word_count = 0;
  std::string source;
  std::string created_at;
  // Keys in field order.
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("chapter_id", chapter_id); v.field("title", title);
    v.field("word_count", word_count); v.field("source", source); v.field("created_at", created_at);
  }
};

// The versions of chapter ?1, newest first.
extern const std::string CHAPTER_VERSION_META_SQL;
Result<ChapterVersionMeta> next_chapter_version_meta_row(const Statement& row);

// ---- a shot's cast and a character's traits, as stored ---------------------

// A live shot's cast and speaker as stored (the cast's JSON text unread).
struct ShotCastRow {
  SCRIVANE_STORED_RECORD(ShotCastRow, "storyboard_shot");
  std::int64_t id = 0;
  std::string characters, speaker;
  template <class V> void visit(V& v) {
    v.field("id", id); v.field("characters", characters); v.field("speaker", speaker);
  }
};
extern const std::string SHOT_SPEAKERS_SQL;
Result<ShotCastRow> next_shot_speaker_row(const Statement& row);

// A live character's traits as stored (JSON text unread).
struct CharacterTraitsRow {
  SCRIVANE_STORED_RECORD(CharacterTraitsRow, "character");
  std::int64_t id = 0;
  std::string traits;
  template <class V> void visit(V& v) { v.field("id", id); v.field("traits", traits); }
};
extern const std::string CHARACTER_TRAITS_SQL;
Result<CharacterTraitsRow> next_character_traits_row(const Statement& row);

// ---- several text columns of one table ----------------------------------

// The tables whose text columns a rename rewrites. Table and column names
// pasted into SQL come only from this fixed list, never from outside text.
enum class TextColumnsTable { Character, Worldbuilding, Timeline, StoryboardShot };

std::string_view text_columns_table_name(TextColumnsTable table);
std::span<const std::string_view> text_column_names(TextColumnsTable table);
// "SELECT id, {columns} FROM {table} WHERE project_id = ?1 AND deleted_at IS NULL".
std::string text_columns_select_sql(TextColumnsTable table);
// "UPDATE {table} SET c1 = ?2, c2 = ?3, ..., updated_at = datetime('now', 'localtime') WHERE id = ?1".
std::string text_columns_update_sql(TextColumnsTable table);

struct TextColumnsRow {
  std::int64_t id = 0;
  std::vector<std::string> texts;
};
// The n text columns 1..n first, then id (column 0).
Result<TextColumnsRow> next_text_columns_row(const Statement& row, std::size_t n);

}  // namespace scrivane::db
