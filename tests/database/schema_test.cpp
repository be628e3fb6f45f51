/*
 * The tests run the schema migrations on real SQLite files and check the result: table and index
 * names, column order, defaults, log lines and the stored version. Each one opens its own file in
 * a temporary directory, so no state passes between them. A test that needs an older database
 * stops at a chosen version with migrate_schema_to, plants rows or a column there, and then lets
 * migrate_schema run the remaining steps. Log capture has to start just before the run whose lines
 * are checked, since earlier runs write to the same target. The final version, 36, is spelled out
 * in several tests, so adding a step means changing them together.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <nlohmann/json.hpp>

#include "database/db.h"
#include "database/schema.h"
#include "services/ai/schema_fixes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace scrivane::db {
namespace {

using test::LogCapture;
using test::TempDir;

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. The connection is moved out to the caller, whose scope then decides how long it
// lives.
Connection open_db(const std::string& path) {
  auto conn = Connection::open(path);
  EXPECT_TRUE(conn) << conn.error().display();
  return std::move(*conn);
}

// Leaves out SQLite's own objects, such as sqlite_sequence and automatic indexes. The names come
// back in byte order, so the expected lists have to be written in that order too.
std::vector<std::string> names_of(Connection& conn, const char* type) {
  auto r = conn.query_list<std::string>(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name",
      [](Statement& s) { return s.read_text(0); }, type);
  EXPECT_TRUE(r);
  return r.value_or(std::vector<std::string>{});
}

// type/name -> sql of every schema object, for comparing two databases.
std::map<std::string, std::string> schema_of(Connection& conn) {
  std::map<std::string, std::string> out;
  // SQLite stores a NULL sql for the indexes it creates itself for UNIQUE and PRIMARY KEY
  // constraints; coalesce makes that an empty text so the row can still be read and compared.
  auto rows = conn.query_list<std::pair<std::string, std::string>>(
      "SELECT type || '/' || name, coalesce(sql, '') FROM sqlite_master",
      [](Statement& s) -> Result<std::pair<std::string, std::string>> {
        return std::pair{TRY(s.read_text(0)), TRY(s.read_text(1))};
      });
  EXPECT_TRUE(rows);
  // The map sorts by key, so two databases compare equal even if their objects were created in a
  // different order.
  for (auto& [k, v] : *rows) out[k] = v;
  return out;
}

// The outer result tells whether the query ran, the inner one whether it gave a row. A query
// without a row yields -1 with no failed check of its own; a COUNT can never be -1, so the two
// cannot be confused.
std::int64_t scalar(Connection& conn, const std::string& sql) {
  auto r = conn.query_opt<std::int64_t>(sql, [](Statement& s) { return s.read_i64(0); });
  EXPECT_TRUE(r) << sql;
  return r && *r ? **r : -1;
}

// Stricter than scalar: a query that gives no row fails the check as well.
std::string text_of(Connection& conn, const std::string& sql) {
  auto r = conn.query_opt<std::string>(sql, [](Statement& s) { return s.read_text(0); });
  EXPECT_TRUE(r && *r) << sql;
  return r && *r ? **r : std::string();
}

// Keeps one line per migration step, in order. The closing line starts with 数据库迁移完成 and so does
// not match the prefix.
std::vector<std::string> step_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.starts_with("数据库迁移: v")) out.push_back(l);
  return out;
}

// A new file has user_version 0, so all 36 steps run, from v0 -> v1 to v35 -> v36.
TEST(Schema, EmptyFileMigratesToTheWholeSchema) {
  TempDir dir;
  auto conn = open_db(dir.file("app.db"));
  LogCapture logs{std::string(SCHEMA_LOG_TARGET)};
  ASSERT_TRUE(migrate_schema(conn, ai::schema_data_fixes()));

  EXPECT_EQ(*read_user_version(conn), 36);
  EXPECT_EQ(names_of(conn, "table"),
            (std::vector<std::string>{"ai_usage", "api_provider", "app_config", "chapter",
                                      "chapter_version", "character", "compliance_ignore",
                                      "film_task", "film_variant", "material_library", "mcp_audit",
                                      "mcp_token", "media_task", "product", "product_point",
                                      "project", "shot_image", "storyboard_shot", "timeline",
                                      "worldbuilding"}));
  EXPECT_EQ(names_of(conn, "index"),
            (std::vector<std::string>{
                "idx_ai_usage_project", "idx_ai_usage_provider", "idx_chapter_project",
                "idx_chapter_version_chapter", "idx_character_project",
                "idx_compliance_ignore_project", "idx_film_task_chapter", "idx_film_task_variant",
                "idx_film_variant_chapter", "idx_material_library_kind",
                "idx_material_library_product", "idx_material_library_visual_kind",
                "idx_mcp_audit_id", "idx_mcp_token_hash", "idx_media_task_shot",
                "idx_media_task_status", "idx_product_point_product", "idx_project_deleted",
                "idx_shot_image_shot", "idx_storyboard_chapter", "idx_storyboard_shot_visual_kind",
                "idx_timeline_project", "idx_worldbuilding_project"}));

  auto config = conn.query_list<std::string>(
      "SELECT key || '=' || value FROM app_config WHERE deleted_at IS NULL ORDER BY key",
      [](Statement& s) { return s.read_text(0); });
  EXPECT_EQ(*config,
            (std::vector<std::string>{"language=zh-CN", "sidebar_collapsed=false", "theme=light"}));
  // The table is empty, yet the next id is 7: the used ids are remembered apart from the rows, as
  // AUTOINCREMENT does. Without that, an empty table would start again at 1.
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM api_provider"), 0);
  // The presets of the early steps used ids 1..6; the next provider gets 7.
  ASSERT_TRUE(conn.exec("INSERT INTO api_provider (name) VALUES ('x')"));
  EXPECT_EQ(conn.last_insert_rowid(), 7);

  auto lines = logs.messages();
  auto steps = step_lines(lines);
  // Stops the test on a wrong count, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(steps.size(), 36u);
  EXPECT_EQ(steps.front(), "数据库迁移: v0 -> v1");
  EXPECT_EQ(steps.back(), "数据库迁移: v35 -> v36（成片变体 film_variant + film_task.variant_id / input_fingerprint）");
  EXPECT_EQ(lines.back(), "数据库迁移完成, 当前版本: 36");
  // The data fixes run and report on an empty database too, with counts of zero.
  EXPECT_TRUE(logs.contains("v30：修正了 0 条 Anthropic 对话端点"));
  EXPECT_TRUE(logs.contains("v31：0 条视频供应商补上 New API 标记"));
  EXPECT_TRUE(logs.contains("v32：0 个存量分镜来源标为 legacy，为 0 个已有当前图的分镜回填了候选图"));
}

// ALTER TABLE appends new columns, so the order tells the table's history: in project, deleted_at
// stands before art_style and the other columns that follow it.
TEST(Schema, ColumnsAtVersion36KeepTheirOrderAndDefaults) {
  TempDir dir;
  auto conn = open_db(dir.file("app.db"));
  ASSERT_TRUE(migrate_schema(conn, ai::schema_data_fixes()));
  auto cols = [&](const char* table) {
    return *conn.query_list<std::string>(
        "SELECT name FROM pragma_table_info(?1) ORDER BY cid",
        [](Statement& s) { return s.read_text(0); }, table);
  };
  EXPECT_EQ(cols("project"),
            (std::vector<std::string>{"id", "title", "genre", "summary", "word_goal", "status",
                                      "cover_path", "created_at", "updated_at", "deleted_at",
                                      "art_style", "style_prompt", "bgm_path", "bgm_volume",
                                      "content_type", "style_sample", "product_id"}));
  EXPECT_EQ(cols("film_task"),
            (std::vector<std::string>{"id", "project_id", "chapter_id", "status", "result_path",
                                      "error", "created_at", "updated_at", "variant_id",
                                      "input_fingerprint"}));
  EXPECT_EQ(cols("storyboard_shot").size(), 31u);  // the 30 record fields and deleted_at
  // Only the title is given, so the other values must come from column defaults. Joining with ||
  // gives NULL as soon as one part is NULL, so a single lost default spoils the whole text.
  ASSERT_TRUE(conn.exec("INSERT INTO project (title) VALUES ('书')"));
  EXPECT_EQ(text_of(conn, "SELECT status || '|' || content_type || '|' || bgm_volume FROM project"),
            "草稿|novel|0.2");
  // A time such as 2025-01-01 00:00:00 has 19 characters, hence text19.
  EXPECT_EQ(text_of(conn, "SELECT typeof(created_at) || length(created_at) FROM project"), "text19");
}

TEST(Schema, CurrentDatabaseRunsNoStep) {
  TempDir dir;
  auto conn = open_db(dir.file("app.db"));
  ASSERT_TRUE(migrate_schema(conn, ai::schema_data_fixes()));
  // Created between the two runs, so it holds only the second one's lines. The whole list is
  // compared, which means a single extra step line would fail the test.
  LogCapture logs{std::string(SCHEMA_LOG_TARGET)};
  ASSERT_TRUE(migrate_schema(conn, ai::schema_data_fixes()));
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"数据库迁移完成, 当前版本: 36"});
}

// The version is set to 37, one above the supported 36. Each block ends its connection before the
// file's bytes are read, so the comparison covers opening the file as well as the refused
// migration.
TEST(Schema, NewerDatabaseIsRefusedAndLeftUntouched) {
  TempDir dir;
  std::string path = dir.file("app.db");
  {
    auto conn = open_db(path);
    ASSERT_TRUE(conn.exec("CREATE TABLE t (x)"));
    ASSERT_TRUE(conn.exec("PRAGMA user_version = 37"));
  }
  std::string before = test::read_file_bytes(path);
  {
    auto conn = open_db(path);
    auto r = migrate_schema(conn, ai::schema_data_fixes());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Custom);
    EXPECT_EQ(r.error().display(), "数据库版本(37)高于应用支持的版本(36), 请升级应用");
  }
  EXPECT_EQ(test::read_file_bytes(path), before);
}

// user_version is a signed number, so -1 can be stored. It is not above 36 and no step starts from
// it, so it needs a refusal of its own.
TEST(Schema, NegativeVersionIsUnknown) {
  TempDir dir;
  auto conn = open_db(dir.file("app.db"));
  ASSERT_TRUE(conn.exec("PRAGMA user_version = -1"));
  auto r = migrate_schema(conn, ai::schema_data_fixes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "未知的数据库版本: -1");
}

// A provider row and the endpoint it must have after the migration; where both texts are equal,
// the row must stay as it was.
struct AnthropicCase {
  const char* endpoint;
  const char* extra;
  const char* kind;
  const char* expected;
};

// Rows are written in the shape of version 28, then the eight steps to 36 run over them.
TEST(Schema, OlderDatabaseRunsOnlyTheRemainingStepsWithTheirDataFixes) {
  TempDir dir;
  auto conn = open_db(dir.file("app.db"));
  ASSERT_TRUE(migrate_schema_to(conn, 28));
  ASSERT_EQ(*read_user_version(conn), 28);

  // Only the first and fourth rows change, matching the count of 2 below. The first loses its
  // spaces and trailing slashes before /v1 is added; the fourth qualifies by its protocol, not its
  // host. Rows that already contain /v1, have nothing left besides slashes, or are not of kind
  // chat stay untouched.
  const AnthropicCase cases[] = {
      {"  https://api.anthropic.com//  ", "{}", "chat", "https://api.anthropic.com/v1"},
      {"https://api.anthropic.com/v1/", "{}", "chat", "https://api.anthropic.com/v1/"},
      {"https://x.anthropic.com/v1/messages", "{}", "chat", "https://x.anthropic.com/v1/messages"},
      {"https://relay.example/api", R"({"protocol":"anthropic"})", "chat", "https://relay.example/api/v1"},
      {"https://anthropic.proxy/x", R"({"protocol":"openai"})", "chat", "https://anthropic.proxy/x"},
      {"https://api.openai.com/v1", "{}", "chat", "https://api.openai.com/v1"},
      {"///", R"({"protocol":"anthropic"})", "chat", "///"},
      {"", R"({"protocol":"anthropic"})", "chat", ""},
      {"https://api.anthropic.com", "{}", "image", "https://api.anthropic.com"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conn.execute("INSERT INTO api_provider (name, endpoint, extra, kind) VALUES ('p', ?1, ?2, ?3)",
                             c.endpoint, c.extra, c.kind));
  }
  struct RelayCase {
    const char* endpoint;
    const char* extra;
    const char* kind;
    const char* expected;
  };
  // The first, third and fourth rows gain the marker, hence the count of 3. Letter case in the
  // endpoint does not matter, an extra that is not a JSON object is replaced by a new one, and an
  // existing video_api is kept. The rewritten object has its keys sorted: a, video_api, z.
  const RelayCase relays[] = {
      {"https://API.ZhongYu.example/v1", "not json", "video", R"({"video_api":"newapi"})"},
      {"https://api.zhongyu.example/v1", R"({"video_api":"other"})", "video", R"({"video_api":"other"})"},
      {"https://api.zhongyu.example/v1", R"( {"z":1,"a":2} )", "video", R"({"a":2,"video_api":"newapi","z":1})"},
      {"https://api.zhongyu.example/v1", "[1]", "video", R"({"video_api":"newapi"})"},
      {"https://elsewhere.example/v1", "{}", "video", "{}"},
      {"https://api.zhongyu.example/v1", "{}", "chat", "{}"},
  };
  for (const auto& c : relays) {
    ASSERT_TRUE(conn.execute("INSERT INTO api_provider (name, endpoint, extra, kind) VALUES ('r', ?1, ?2, ?3)",
                             c.endpoint, c.extra, c.kind));
  }
  // Shots: one live with an image, one soft-deleted with an image, one without.
  ASSERT_TRUE(conn.exec_batch(
      "INSERT INTO storyboard_shot (project_id, chapter_id, image_path, image_prompt, seed) VALUES (1, 1, 'storyboard_images/a.png', 'p1', '42');"
      "INSERT INTO storyboard_shot (project_id, chapter_id, image_path, deleted_at) VALUES (1, 1, 'storyboard_images/b.png', '2025-01-01 00:00:00');"
      "INSERT INTO storyboard_shot (project_id, chapter_id, image_path) VALUES (1, 1, '  ');"));

  LogCapture logs{std::string(SCHEMA_LOG_TARGET)};
  ASSERT_TRUE(migrate_schema(conn, ai::schema_data_fixes()));
  auto steps = step_lines(logs.messages());
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps.front(), "数据库迁移: v28 -> v29（project 加文风样本 style_sample）");
  EXPECT_TRUE(logs.contains("v30：修正了 2 条 Anthropic 对话端点"));
  EXPECT_TRUE(logs.contains("v31：3 条视频供应商补上 New API 标记"));
  // All three shots become legacy, the soft-deleted one included. Only two get an image row,
  // because the third path is just spaces.
  EXPECT_TRUE(logs.contains("v32：3 个存量分镜来源标为 legacy，为 2 个已有当前图的分镜回填了候选图"));

  auto endpoints = *conn.query_list<std::string>(
      "SELECT endpoint FROM api_provider WHERE name = 'p' ORDER BY id",
      [](Statement& s) { return s.read_text(0); });
  // Rows were inserted in array order, so row i belongs to cases[i]; equal sizes keep the index in
  // range.
  ASSERT_EQ(endpoints.size(), std::size(cases));
  for (std::size_t i = 0; i < endpoints.size(); ++i) EXPECT_EQ(endpoints[i], cases[i].expected) << i;

  auto extras = *conn.query_list<std::string>(
      "SELECT extra FROM api_provider WHERE name = 'r' ORDER BY id",
      [](Statement& s) { return s.read_text(0); });
  ASSERT_EQ(extras.size(), std::size(relays));
  for (std::size_t i = 0; i < extras.size(); ++i) EXPECT_EQ(extras[i], relays[i].expected) << i;

  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM storyboard_shot WHERE source = 'legacy'"), 3);
  // The second shot has no seed. Without coalesce its joined text would be NULL, and group_concat
  // skips NULL, so the row would vanish from the result.
  EXPECT_EQ(text_of(conn, "SELECT group_concat(shot_id || ':' || path || ':' || source || ':' || prompt_snapshot || ':' || coalesce(seed, '-'), ',') FROM (SELECT * FROM shot_image ORDER BY id)"),
            "1:storyboard_images/a.png:ai:p1:42,2:storyboard_images/b.png:ai::-");

  TempDir fresh_dir;
  auto fresh = open_db(fresh_dir.file("app.db"));
  ASSERT_TRUE(migrate_schema(fresh, ai::schema_data_fixes()));
  // Stopping at 28 with data in the tables must end in the same schema text as one straight run.
  EXPECT_EQ(schema_of(conn), schema_of(fresh));
}

TEST(Schema, FailedStepLeavesThePreviousVersionAndTheNextRunCompletes) {
  TempDir dir;
  auto conn = open_db(dir.file("app.db"));
  ASSERT_TRUE(migrate_schema_to(conn, 12));
  // Step 12 -> 13 creates storyboard_shot, then adds columns; a column that is
  // already there makes its last statement fail.
  ASSERT_TRUE(conn.exec("ALTER TABLE project ADD COLUMN art_style TEXT NOT NULL DEFAULT ''"));
  auto r = migrate_schema(conn, ai::schema_data_fixes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
  // The step and its version number stand or fall together: the table and column that its earlier
  // statements created are gone too. Leftovers could make the next run fail on the same step.
  EXPECT_EQ(*read_user_version(conn), 12);
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'storyboard_shot'"), 0);
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM pragma_table_info('character') WHERE name = 'image_prompt'"), 0);

  // Removes the obstacle and retries on the same connection, so the failed step must not have left
  // a transaction open.
  ASSERT_TRUE(conn.exec("ALTER TABLE project DROP COLUMN art_style"));
  ASSERT_TRUE(migrate_schema(conn, ai::schema_data_fixes()));
  EXPECT_EQ(*read_user_version(conn), 36);
}

// SQLite has no IF NOT EXISTS for ADD COLUMN and reports a repeated column as an error. The second
// call must succeed without adding anything, leaving a and b.
TEST(Schema, AddColumnIfMissingIsIdempotent) {
  TempDir dir;
  auto conn = open_db(dir.file("app.db"));
  ASSERT_TRUE(conn.exec("CREATE TABLE t (a)"));
  ASSERT_TRUE(add_column_if_missing(conn, "t", "b", "INTEGER DEFAULT NULL"));
  ASSERT_TRUE(add_column_if_missing(conn, "t", "b", "INTEGER DEFAULT NULL"));
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM pragma_table_info('t')"), 2);
}

}  // namespace
}  // namespace scrivane::db
