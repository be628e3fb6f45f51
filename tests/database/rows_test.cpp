/*
 * Runs the program's list and lookup statements against a freshly migrated database and checks
 * what the row readers make of the results. A statement and its reader form a pair: the reader
 * takes columns by position, so the order in the SELECT must match the order it reads. The tests
 * insert rows that differ in one respect, such as deleted, of another project or holding a wrong
 * type, and check which come back and in what order. Statements built from a table's column names
 * are also compared as text and prepared against the real schema.
 */
#include "database/rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/schema.h"
#include "services/ai/schema_fixes.h"
#include "services/ai/provider.h"
#include "support/temp_dir.h"

namespace scrivane::db {
namespace {

class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_.file("app.db"));
    ASSERT_TRUE(c);
    conn_ = std::move(*c);
    ASSERT_TRUE(migrate_schema(conn_, ai::schema_data_fixes()));
  }
  // ASSERT returns only from this helper: a failed batch marks the test failed, but the test's
  // next lines still run.
  void exec(const std::string& sql) { ASSERT_TRUE(conn_.exec_batch(sql)) << sql; }
  test::TempDir dir_;
  Connection conn_;
};

TEST_F(RowsTest, ProvidersListDefaultsFirstAndOnlyTellWhetherAKeyIsStored) {
  // Cleared first, so the ids expected below do not depend on what the migration puts in the
  // table.
  exec("DELETE FROM api_provider;"
       "INSERT INTO api_provider (id, name, endpoint, model, api_key_enc, enabled, is_default, kind, extra, "
       "created_at, updated_at) VALUES "
       "(1, 'A', 'https://a', 'm1', NULL, 1, 0, 'chat', '{}', '2024-01-01 00:00:00', '2024-01-02 00:00:00'),"
       "(2, 'B', '', '', 'ENCRYPTED-SECRET', 0, 1, 'image', '{\"size\":\"1k\"}', 't1', 't2'),"
       "(3, 'C', '', '', '', 0, 0, 'tts', '{}', 't1', 't2'),"
       "(4, 'D', '', '', NULL, 0, 1, 'chat', '{}', 't1', 't2');");
  auto list = conn_.query_list<ai::ApiProvider>(ai::API_PROVIDER_LIST_SQL, ai::api_provider_from_row);
  ASSERT_TRUE(list) << list.error().debug();
  std::vector<std::int64_t> ids;
  for (const auto& p : *list) ids.push_back(p.id);
  // 2 and 4 are the defaults and come first; within each group the order is by id.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4, 1, 3}));
  // Positions follow the sorted list: 0 is provider 2 with a stored key, 3 is provider 3 with an
  // empty text, and 2 is provider 1 with NULL.
  EXPECT_TRUE((*list)[0].has_key);
  EXPECT_TRUE((*list)[3].has_key);  // an empty stored text still counts as stored
  EXPECT_FALSE((*list)[2].has_key);

  // `extra` goes out as a string holding JSON, with its quotes escaped, not as a nested object.
  // The stored key is represented only by `has_key`.
  EXPECT_EQ((*list)[0].to_json().dump(),
            R"({"id":2,"name":"B","endpoint":"","model":"","kind":"image","enabled":false,"is_default":true,)"
            R"("has_key":true,"extra":"{\"size\":\"1k\"}","created_at":"t1","updated_at":"t2"})");
  EXPECT_EQ((*list)[0].to_json().dump().find("SECRET"), std::string::npos);

  auto one = conn_.query_opt<ai::ApiProvider>(ai::API_PROVIDER_BY_ID_SQL, ai::api_provider_from_row, 1);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->name, "A");
  EXPECT_EQ((*one)->endpoint, "https://a");
  EXPECT_EQ((*one)->model, "m1");
  EXPECT_EQ((*one)->kind, "chat");
  EXPECT_TRUE((*one)->enabled);
  EXPECT_FALSE((*one)->is_default);
  EXPECT_EQ((*one)->created_at, "2024-01-01 00:00:00");
  EXPECT_EQ((*one)->updated_at, "2024-01-02 00:00:00");
  // An id without a row is a successful query with no value, not an error.
  auto none = conn_.query_opt<ai::ApiProvider>(ai::API_PROVIDER_BY_ID_SQL, ai::api_provider_from_row, 99);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(RowsTest, ANullInARequiredColumnFailsTheWholeList) {
  // A text column added later without a default can hold NULL.
  exec("CREATE TABLE scratch (id INTEGER PRIMARY KEY, a TEXT, b TEXT);"
       "INSERT INTO scratch VALUES (1, 'x', 'y'), (2, NULL, 'y'), (3, 'x', 'y');");
  // The reader needs only an id followed by two texts, so a scratch table can stand in for the
  // shots. Row 2 must fail the whole list rather than be dropped from it.
  auto shots = conn_.query_list<ShotCastRow>("SELECT id, a, b FROM scratch ORDER BY id", next_shot_speaker_row);
  ASSERT_FALSE(shots);
  EXPECT_EQ(shots.error().kind(), AppError::Kind::Database);
  EXPECT_NE(shots.error().text().find("Null"), std::string::npos) << shots.error().text();

  // With b before a, the NULL falls in the last of the two texts, so a reader that checked only
  // the first would pass it.
  auto texts = conn_.query_list<TextColumnsRow>(
      "SELECT id, b, a FROM scratch ORDER BY id", [](Statement& s) { return next_text_columns_row(s, 2); });
  ASSERT_FALSE(texts);
  EXPECT_EQ(texts.error().kind(), AppError::Kind::Database);

  // A provider row whose flag is not an integer fails the same way.
  exec("UPDATE api_provider SET enabled = 'yes' WHERE id = (SELECT MIN(id) FROM api_provider);"
       "INSERT INTO api_provider (name, enabled) VALUES ('x', 'yes');");
  // SQLite keeps 'yes' as text even in an integer column, since it does not look like a number.
  // The inserted row ensures there is a bad flag even if the table had no row to update.
  auto providers = conn_.query_list<ai::ApiProvider>(ai::API_PROVIDER_LIST_SQL, ai::api_provider_from_row);
  ASSERT_FALSE(providers);
  EXPECT_EQ(providers.error().kind(), AppError::Kind::Database);
}

TEST_F(RowsTest, SettingsInKeyOrderAndVersionsNewestFirst) {
  exec("DELETE FROM app_config;"
       "INSERT INTO app_config (key, value) VALUES ('b', '2'), ('a', '1'), ('B', '0');"
       "INSERT INTO app_config (key, value, deleted_at) VALUES ('c', '3', 'x');"
       "INSERT INTO chapter_version (chapter_id, title, content, word_count, source) VALUES "
       "(7, 'v1', 'long text', 4, 'manual'), (8, 'other', '', 0, 'manual'), (7, 'v2', 'x', 1, 'rename');");
  auto config = conn_.query_list<AppConfig>(APP_CONFIG_LIST_SQL, next_app_config_row);
  ASSERT_TRUE(config);
  std::vector<std::string> keys;
  for (const auto& c : *config) keys.push_back(c.key + "=" + c.value);
  // Bytes decide the order, so `B` (0x42) precedes `a` (0x61). `c` is missing because it is marked
  // deleted.
  EXPECT_EQ(keys, (std::vector<std::string>{"B=0", "a=1", "b=2"}));

  // Chapter 7 has two versions from one INSERT, and the later one must come first. The row of
  // chapter 8 shows that the bound id filters.
  auto versions =
      conn_.query_list<ChapterVersionMeta>(CHAPTER_VERSION_META_SQL, next_chapter_version_meta_row, 7);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ((*versions)[0].title, "v2");
  EXPECT_EQ((*versions)[1].title, "v1");
  nlohmann::ordered_json j = (*versions)[0].to_json();
  std::vector<std::string> json_keys;
  for (const auto& [k, v] : j.items()) json_keys.push_back(k);
  // The stored content is left out of the JSON, and the order of the keys is pinned along with
  // their names.
  EXPECT_EQ(json_keys, (std::vector<std::string>{"id", "chapter_id", "title", "word_count", "source", "created_at"}));
  EXPECT_EQ(j["chapter_id"], 7);
  EXPECT_EQ(j["word_count"], 1);
  EXPECT_EQ(j["source"], "rename");
}

TEST_F(RowsTest, RenameReadersOnTheRealTables) {
  // Of the three chapters, 2 is deleted and 3 belongs to project 6, so project 5 is left with
  // chapter 1.
  exec("INSERT INTO chapter (id, project_id, title, content, word_count, outline, summary) VALUES "
       "(1, 5, 't', 'c', 1, 'o', 's'), (2, 5, 'gone', '', 0, '', ''), (3, 6, 'x', '', 0, '', '');"
       "UPDATE chapter SET deleted_at = 'x' WHERE id = 2;"
       "INSERT INTO character (id, project_id, name, traits) VALUES (10, 5, '甲', '[\"勇敢\"]');"
       "INSERT INTO storyboard_shot (id, project_id, chapter_id, characters, speaker) VALUES "
       "(20, 5, 1, '[\"甲\"]', '甲');");
  auto chapters = conn_.query_list<ChapterTextRow>(CHAPTER_TEXTS_SQL, next_chapter_text_row, 5);
  ASSERT_TRUE(chapters);
  ASSERT_EQ(chapters->size(), 1u);
  const auto& ch = (*chapters)[0];
  EXPECT_EQ(ch.id, 1);
  // Each column holds a different letter, so two fields filled from each other's columns would
  // change the joined text.
  EXPECT_EQ(ch.title + ch.outline + ch.summary + ch.content, "tosc");
  EXPECT_EQ(ch.word_count, 1);

  auto traits = conn_.query_list<CharacterTraitsRow>(CHARACTER_TRAITS_SQL, next_character_traits_row, 5);
  ASSERT_TRUE(traits);
  ASSERT_EQ(traits->size(), 1u);
  EXPECT_EQ((*traits)[0].id, 10);
  // Traits come back as the stored JSON text, not parsed into a list.
  EXPECT_EQ((*traits)[0].traits, "[\"勇敢\"]");

  auto shots = conn_.query_list<ShotCastRow>(SHOT_SPEAKERS_SQL, next_shot_speaker_row, 5);
  ASSERT_TRUE(shots);
  ASSERT_EQ(shots->size(), 1u);
  const auto& [id, cast, speaker] = (*shots)[0];
  EXPECT_EQ(std::make_tuple(id, cast, speaker),
            std::make_tuple(std::int64_t{20}, std::string("[\"甲\"]"), std::string("甲")));

  // Fills the first and the fifth of the six text columns; the rest must come back as empty
  // strings in their own places.
  exec("UPDATE character SET one_liner = '一', notes = '五' WHERE id = 10;");
  // The number of texts to read comes from the same column list that names the table's text
  // columns, so a column added there is read too.
  auto cols = conn_.query_list<TextColumnsRow>(
      text_columns_select_sql(TextColumnsTable::Character),
      [](Statement& s) { return next_text_columns_row(s, text_column_names(TextColumnsTable::Character).size()); },
      5);
  ASSERT_TRUE(cols) << cols.error().debug();
  ASSERT_EQ(cols->size(), 1u);
  EXPECT_EQ((*cols)[0].id, 10);
  EXPECT_EQ((*cols)[0].texts, (std::vector<std::string>{"一", "", "", "", "五", ""}));
}

TEST_F(RowsTest, TextColumnStatementsNameRealColumns) {
  EXPECT_EQ(text_columns_select_sql(TextColumnsTable::Timeline),
            "SELECT id, time_label, event FROM timeline WHERE project_id = ?1 AND deleted_at IS NULL");
  // The id is bound first and the texts follow from ?2 in column order: term is ?2, description
  // ?3. Unlike the select, the update does not filter out deleted rows.
  EXPECT_EQ(text_columns_update_sql(TextColumnsTable::Worldbuilding),
            "UPDATE worldbuilding SET term = ?2, description = ?3, updated_at = datetime('now', 'localtime') "
            "WHERE id = ?1");
  for (auto table : {TextColumnsTable::Character, TextColumnsTable::Worldbuilding, TextColumnsTable::Timeline,
                     TextColumnsTable::StoryboardShot}) {
    // Preparing makes SQLite look up each table and column in the migrated schema without running
    // the statement, so a misspelled or renamed column fails here.
    EXPECT_TRUE(conn_.prepare(text_columns_select_sql(table))) << text_columns_select_sql(table);
    EXPECT_TRUE(conn_.prepare(text_columns_update_sql(table))) << text_columns_update_sql(table);
  }
  EXPECT_EQ(text_column_names(TextColumnsTable::StoryboardShot).size(), 7u);
}

}  // namespace
}  // namespace scrivane::db
