#include "database/schema.h"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "shared/log.h"

namespace scrivane::db {
namespace {

// SQLite takes an expression as a column default only inside parentheses, so they belong to the
// macro. The value is text in local time.
#define NOW "(datetime('now', 'localtime'))"
// Ends without a comma, so it has to be the last thing in a column list. Tables that lack one of
// the three columns spell theirs out instead.
#define STAMPS                                   \
  "created_at TEXT NOT NULL DEFAULT " NOW ",\n"  \
  "updated_at TEXT NOT NULL DEFAULT " NOW ",\n"  \
  "deleted_at TEXT DEFAULT NULL"

// The line goes in as an argument, not as the format string, so braces in it are printed as they
// are.
void log_line(std::string_view line) { log::info(SCHEMA_LOG_TARGET, "{}", line); }

// ---- the SQL of steps 0 -> 1 up to 28 -> 29 --------------------------

constexpr const char* kV1 =
    "CREATE TABLE IF NOT EXISTS app_config (\n"
    "key TEXT PRIMARY KEY,\n"
    "value TEXT NOT NULL,\n"
    "created_at TEXT NOT NULL DEFAULT " NOW ",\n"
    "updated_at TEXT NOT NULL DEFAULT " NOW "\n"
    ");\n"
    "INSERT OR IGNORE INTO app_config (key, value) VALUES ('theme', 'light');\n"
    "INSERT OR IGNORE INTO app_config (key, value) VALUES ('language', 'zh-CN');\n"
    "INSERT OR IGNORE INTO app_config (key, value) VALUES ('sidebar_collapsed', 'false');";

// SQLite's ADD COLUMN has no IF NOT EXISTS: run a second time, this fails on the duplicate column.
// What keeps it to one run is that the version number is written in the same transaction.
constexpr const char* kV2 = "ALTER TABLE app_config ADD COLUMN deleted_at TEXT DEFAULT NULL;";

constexpr const char* kV3 =
    "CREATE TABLE IF NOT EXISTS project (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "title TEXT NOT NULL,\n"
    "genre TEXT NOT NULL DEFAULT '',\n"
    "summary TEXT NOT NULL DEFAULT '',\n"
    "word_goal INTEGER NOT NULL DEFAULT 0,\n"
    "status TEXT NOT NULL DEFAULT '草稿',\n"
    "cover_path TEXT DEFAULT NULL,\n" STAMPS
    "\n);\n"
    "CREATE INDEX IF NOT EXISTS idx_project_deleted ON project (deleted_at);";

// project_id is a plain integer without a REFERENCES clause, as are the other id links in these
// steps, so the schema neither checks that the parent exists nor removes children with it. The
// index puts project_id and deleted_at before order_index, so the live chapters of one project can
// be read already sorted.
constexpr const char* kV4 =
    "CREATE TABLE IF NOT EXISTS chapter (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER NOT NULL,\n"
    "volume TEXT NOT NULL DEFAULT '',\n"
    "title TEXT NOT NULL,\n"
    "content TEXT NOT NULL DEFAULT '',\n"
    "word_count INTEGER NOT NULL DEFAULT 0,\n"
    "order_index INTEGER NOT NULL DEFAULT 0,\n"
    "outline TEXT NOT NULL DEFAULT '',\n" STAMPS
    "\n);\n"
    "CREATE INDEX IF NOT EXISTS idx_chapter_project ON chapter (project_id, deleted_at, order_index);";

// Endpoints of the early presets: each vendor's public OpenAI-compatible base.
#define EP_DEEPSEEK "'https://api.deepseek.com/v1'"
// The endpoint macros carry their own SQL quotes, so they are pasted where a whole SQL value
// stands.
#define EP_QWEN "'https://dashscope.aliyuncs.com/compatible-mode/v1'"
#define EP_KIMI "'https://api.moonshot.cn/v1'"
#define EP_GLM "'https://open.bigmodel.cn/api/paas/v4'"
#define EP_SILICONFLOW "'https://api.siliconflow.cn/v1'"
#define EP_OPENAI "'https://api.openai.com/v1'"

// The two inserts do not look for existing rows, and name is not unique, so a second run would add
// the providers again. Both start with enabled = 0; the last statement of kV7 may turn one on. The
// table has no deleted_at, so a query on it cannot use the usual live-row condition.
constexpr const char* kV5 =
    "CREATE TABLE IF NOT EXISTS api_provider (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "name TEXT NOT NULL,\n"
    "endpoint TEXT NOT NULL DEFAULT '',\n"
    "model TEXT NOT NULL DEFAULT '',\n"
    "api_key_enc TEXT DEFAULT NULL,\n"
    "enabled INTEGER NOT NULL DEFAULT 0,\n"
    "is_default INTEGER NOT NULL DEFAULT 0,\n"
    "created_at TEXT NOT NULL DEFAULT " NOW ",\n"
    "updated_at TEXT NOT NULL DEFAULT " NOW "\n"
    ");\n"
    "INSERT INTO api_provider (name, endpoint, model, is_default, enabled) VALUES "
    "('DeepSeek', " EP_DEEPSEEK ", 'deepseek-chat', 1, 0);\n"
    "INSERT INTO api_provider (name, endpoint, model, is_default, enabled) VALUES "
    "('通义千问 Qwen', " EP_QWEN ", 'qwen-max', 0, 0);";

// The prose columns of these tables are named again in the column arrays of rows.cpp, apart from
// character.image_prompt, which arrives with kV13. They are NOT NULL because next_text_columns_row
// reads them as plain text, not as optional text. traits holds a JSON list, and its default '[]'
// is a valid empty one.
constexpr const char* kV6 =
    "CREATE TABLE IF NOT EXISTS character (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER NOT NULL,\n"
    "name TEXT NOT NULL,\n"
    "role TEXT NOT NULL DEFAULT '',\n"
    "one_liner TEXT NOT NULL DEFAULT '',\n"
    "appearance TEXT NOT NULL DEFAULT '',\n"
    "personality TEXT NOT NULL DEFAULT '',\n"
    "relations TEXT NOT NULL DEFAULT '',\n"
    "traits TEXT NOT NULL DEFAULT '[]',\n"
    "notes TEXT NOT NULL DEFAULT '',\n"
    "ref_image_path TEXT DEFAULT NULL,\n"
    "seed TEXT DEFAULT NULL,\n"
    "lora_tag TEXT DEFAULT NULL,\n" STAMPS
    "\n);\n"
    "CREATE TABLE IF NOT EXISTS worldbuilding (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER NOT NULL,\n"
    "category TEXT NOT NULL DEFAULT '设定',\n"
    "term TEXT NOT NULL,\n"
    "description TEXT NOT NULL DEFAULT '',\n" STAMPS
    "\n);\n"
    "CREATE TABLE IF NOT EXISTS timeline (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER NOT NULL,\n"
    "time_label TEXT NOT NULL DEFAULT '',\n"
    "event TEXT NOT NULL,\n"
    "related_chapter_id INTEGER DEFAULT NULL,\n"
    "order_index INTEGER NOT NULL DEFAULT 0,\n" STAMPS
    "\n);\n"
    "CREATE INDEX IF NOT EXISTS idx_character_project ON character (project_id, deleted_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_worldbuilding_project ON worldbuilding (project_id, deleted_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_timeline_project ON timeline (project_id, deleted_at, order_index);";

// Adds a provider unless one of that name is there: the SELECT has no FROM, so it yields one row,
// or none when the WHERE fails. Name and model get their quotes here, while endpoint brings its
// own. An apostrophe in a name or model would end the SQL literal early.
#define INSERT_PRESET(name, endpoint, model)                                             \
  "INSERT INTO api_provider (name, endpoint, model) SELECT '" name "', " endpoint ", '" model \
  "' WHERE NOT EXISTS (SELECT 1 FROM api_provider WHERE name = '" name "');\n"

// The update comes after the inserts and acts only if no provider is enabled. On a database built
// from version 0 that holds, since kV5 and the presets leave enabled at 0, so DeepSeek becomes 1.
constexpr const char* kV7 =
    INSERT_PRESET("月之暗面 Kimi", EP_KIMI, "moonshot-v1-8k")
    INSERT_PRESET("智谱 GLM", EP_GLM, "glm-4-flash")
    INSERT_PRESET("硅基流动 SiliconFlow", EP_SILICONFLOW, "deepseek-ai/DeepSeek-V3")
    INSERT_PRESET("OpenAI", EP_OPENAI, "gpt-4o-mini")
    "UPDATE api_provider SET enabled = 1 WHERE name = 'DeepSeek' AND NOT EXISTS "
    "(SELECT 1 FROM api_provider WHERE enabled = 1);";

// Removes presets that have no key. A database that runs from 0 to 8 in one go loses all six,
// because no step sets api_key_enc, and so ends with an empty provider table. A preset that was
// renamed is not matched and stays.
constexpr const char* kV8 =
    "DELETE FROM api_provider WHERE api_key_enc IS NULL AND name IN ('DeepSeek', '通义千问 Qwen', "
    "'月之暗面 Kimi', '智谱 GLM', '硅基流动 SiliconFlow', 'OpenAI');";

// The index on (chapter_id, id) fits the version list in rows.cpp, which filters by chapter and
// sorts by id descending: SQLite can walk the index backwards and needs no sort.
constexpr const char* kV9 =
    "CREATE TABLE IF NOT EXISTS chapter_version (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "chapter_id INTEGER NOT NULL,\n"
    "title TEXT NOT NULL DEFAULT '',\n"
    "content TEXT NOT NULL DEFAULT '',\n"
    "word_count INTEGER NOT NULL DEFAULT 0,\n"
    "source TEXT NOT NULL DEFAULT 'manual',\n"
    "created_at TEXT NOT NULL DEFAULT " NOW "\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_chapter_version_chapter ON chapter_version (chapter_id, id);";

// For a NOT NULL column, ADD COLUMN demands a default that is not NULL, and existing rows take
// that default. The default must also be a constant, so NOW cannot be used in a column added this
// way.
constexpr const char* kV10 = "ALTER TABLE chapter ADD COLUMN summary TEXT NOT NULL DEFAULT '';";

constexpr const char* kV11 =
    "CREATE TABLE IF NOT EXISTS mcp_token (\n"
    "id TEXT PRIMARY KEY,\n"
    "name TEXT NOT NULL,\n"
    "token_hash TEXT NOT NULL,\n"
    "read_only INTEGER NOT NULL DEFAULT 0,\n"
    "project_ids TEXT DEFAULT NULL,\n"
    "revoked INTEGER NOT NULL DEFAULT 0,\n"
    "created_at TEXT NOT NULL DEFAULT " NOW ",\n"
    "last_used_at TEXT DEFAULT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_mcp_token_hash ON mcp_token (token_hash, revoked);";

// source, tool and ok have no default, so an insert that leaves one out fails.
constexpr const char* kV12 =
    "CREATE TABLE IF NOT EXISTS mcp_audit (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "source TEXT NOT NULL,\n"
    "tool TEXT NOT NULL,\n"
    "args TEXT NOT NULL DEFAULT '',\n"
    "ok INTEGER NOT NULL,\n"
    "kind TEXT DEFAULT NULL,\n"
    "created_at TEXT NOT NULL DEFAULT " NOW "\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_mcp_audit_id ON mcp_audit (id DESC);";

// The new table is followed by changes to two older ones, character and project. IF NOT EXISTS
// covers just the table and its index; the two ALTER statements still rely on the step running
// once.
constexpr const char* kV13 =
    "CREATE TABLE IF NOT EXISTS storyboard_shot (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER NOT NULL,\n"
    "chapter_id INTEGER NOT NULL,\n"
    "shot_no INTEGER NOT NULL DEFAULT 0,\n"
    "order_index INTEGER NOT NULL DEFAULT 0,\n"
    "scene TEXT NOT NULL DEFAULT '',\n"
    "shot_type TEXT NOT NULL DEFAULT '',\n"
    "characters TEXT NOT NULL DEFAULT '[]',\n"
    "action TEXT NOT NULL DEFAULT '',\n"
    "dialogue TEXT NOT NULL DEFAULT '',\n"
    "narration TEXT NOT NULL DEFAULT '',\n"
    "image_prompt TEXT NOT NULL DEFAULT '',\n"
    "negative_prompt TEXT NOT NULL DEFAULT '',\n"
    "notes TEXT NOT NULL DEFAULT '',\n"
    "image_path TEXT DEFAULT NULL,\n"
    "status TEXT NOT NULL DEFAULT 'pending',\n"
    "seed TEXT DEFAULT NULL,\n" STAMPS
    "\n);\n"
    "CREATE INDEX IF NOT EXISTS idx_storyboard_chapter ON storyboard_shot (chapter_id, deleted_at, order_index);\n"
    "ALTER TABLE character ADD COLUMN image_prompt TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE project ADD COLUMN art_style TEXT NOT NULL DEFAULT '';";

// The default also classifies the rows already stored: each provider from before this step becomes
// 'chat'. The later fix mark_newapi_video_relays looks only at rows of kind 'video'.
constexpr const char* kV14 = "ALTER TABLE api_provider ADD COLUMN kind TEXT NOT NULL DEFAULT 'chat';";

// There is no deleted_at here, nor in film_task, so the usual condition for live rows does not
// apply to either table.
constexpr const char* kV15 =
    "CREATE TABLE IF NOT EXISTS media_task (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "shot_id INTEGER NOT NULL,\n"
    "kind TEXT NOT NULL,\n"
    "provider_id INTEGER,\n"
    "external_task_id TEXT DEFAULT NULL,\n"
    "status TEXT NOT NULL DEFAULT 'pending',\n"
    "result_path TEXT DEFAULT NULL,\n"
    "error TEXT DEFAULT NULL,\n"
    "created_at TEXT NOT NULL DEFAULT " NOW ",\n"
    "updated_at TEXT NOT NULL DEFAULT " NOW "\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_media_task_shot ON media_task (shot_id, kind);\n"
    "CREATE INDEX IF NOT EXISTS idx_media_task_status ON media_task (status);";

constexpr const char* kV16 = "ALTER TABLE character ADD COLUMN voice_id TEXT NOT NULL DEFAULT '';";

// variant_id and input_fingerprint are added by the step to version 36, so tasks stored before
// that step have NULL in both.
constexpr const char* kV17 =
    "CREATE TABLE IF NOT EXISTS film_task (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER NOT NULL,\n"
    "chapter_id INTEGER NOT NULL,\n"
    "status TEXT NOT NULL DEFAULT 'pending',\n"
    "result_path TEXT DEFAULT NULL,\n"
    "error TEXT DEFAULT NULL,\n"
    "created_at TEXT NOT NULL DEFAULT " NOW ",\n"
    "updated_at TEXT NOT NULL DEFAULT " NOW "\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_film_task_chapter ON film_task (chapter_id);";

// The default is an empty JSON object, so code that adds a key to extra, as
// mark_newapi_video_relays does, starts from something it can parse.
constexpr const char* kV18 = "ALTER TABLE api_provider ADD COLUMN extra TEXT NOT NULL DEFAULT '{}';";
constexpr const char* kV19 = "ALTER TABLE storyboard_shot ADD COLUMN emotion TEXT NOT NULL DEFAULT '';";
constexpr const char* kV20 = "ALTER TABLE project ADD COLUMN style_prompt TEXT NOT NULL DEFAULT '';";
constexpr const char* kV21 = "ALTER TABLE storyboard_shot ADD COLUMN camera TEXT NOT NULL DEFAULT '';";
constexpr const char* kV22 = "ALTER TABLE character ADD COLUMN voice_style TEXT NOT NULL DEFAULT '';";
constexpr const char* kV23 = "ALTER TABLE storyboard_shot ADD COLUMN speaker TEXT NOT NULL DEFAULT '';";
constexpr const char* kV24 =
    "ALTER TABLE project ADD COLUMN bgm_path TEXT DEFAULT NULL;\n"
    "ALTER TABLE project ADD COLUMN bgm_volume REAL NOT NULL DEFAULT 0.2;";
// Projects that exist when this step runs all become 'novel'.
constexpr const char* kV25 = "ALTER TABLE project ADD COLUMN content_type TEXT NOT NULL DEFAULT 'novel';";
constexpr const char* kV26 =
    "ALTER TABLE storyboard_shot ADD COLUMN angle TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE storyboard_shot ADD COLUMN composition TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE storyboard_shot ADD COLUMN lens TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE storyboard_shot ADD COLUMN lighting TEXT NOT NULL DEFAULT '';";

// duration and thumbnail may be NULL, unlike the text columns, so they need optional reads.
// product_id and prefer_opening join this table in later steps.
constexpr const char* kV27 =
    "CREATE TABLE IF NOT EXISTS material_library (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "file_path TEXT NOT NULL,\n"
    "kind TEXT NOT NULL DEFAULT 'video',\n"
    "source TEXT NOT NULL DEFAULT 'private',\n"
    "title TEXT NOT NULL DEFAULT '',\n"
    "description TEXT NOT NULL DEFAULT '',\n"
    "tags TEXT NOT NULL DEFAULT '[]',\n"
    "keywords TEXT NOT NULL DEFAULT '',\n"
    "duration REAL,\n"
    "thumbnail TEXT,\n" STAMPS
    "\n);\n"
    "CREATE INDEX IF NOT EXISTS idx_material_library_kind ON material_library (kind);";

// The order counts: each index names a column that the ALTER statements above it have just added.
constexpr const char* kV28 =
    "ALTER TABLE storyboard_shot ADD COLUMN visual_kind TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE material_library ADD COLUMN visual_kind TEXT NOT NULL DEFAULT '';\n"
    "CREATE INDEX IF NOT EXISTS idx_storyboard_shot_visual_kind ON storyboard_shot (visual_kind);\n"
    "CREATE INDEX IF NOT EXISTS idx_material_library_visual_kind ON material_library (visual_kind);";

constexpr const char* kV29 = "ALTER TABLE project ADD COLUMN style_sample TEXT NOT NULL DEFAULT '';";

// ---- the SQL of steps 31 -> 32 and later ------------------------------

constexpr const char* kV32Ddl =
    "ALTER TABLE storyboard_shot ADD COLUMN video_prompt TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE storyboard_shot ADD COLUMN source TEXT NOT NULL DEFAULT 'ai';\n"
    "CREATE TABLE IF NOT EXISTS shot_image (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "shot_id INTEGER NOT NULL,\n"
    "path TEXT NOT NULL,\n"
    "source TEXT NOT NULL DEFAULT 'ai',\n"
    "prompt_snapshot TEXT NOT NULL DEFAULT '',\n"
    "seed TEXT DEFAULT NULL,\n"
    "provider_id INTEGER DEFAULT NULL,\n"
    "created_at TEXT NOT NULL DEFAULT " NOW ",\n"
    "deleted_at TEXT DEFAULT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_shot_image_shot ON shot_image (shot_id, deleted_at);";

// Holds only the new tables. The columns that tie older tables to them are added separately in the
// step itself, where each is first checked for. specs, forbidden_words, title_candidates and
// hashtags default to '[]', an empty JSON list.
constexpr const char* kV33Tables =
    "CREATE TABLE IF NOT EXISTS product (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "name TEXT NOT NULL,\n"
    "brand TEXT NOT NULL DEFAULT '',\n"
    "category TEXT NOT NULL DEFAULT '',\n"
    "risk_level TEXT NOT NULL DEFAULT 'normal',\n"
    "price_text TEXT NOT NULL DEFAULT '',\n"
    "specs TEXT NOT NULL DEFAULT '[]',\n"
    "tone TEXT NOT NULL DEFAULT '',\n"
    "forbidden_words TEXT NOT NULL DEFAULT '[]',\n"
    "link_text TEXT NOT NULL DEFAULT '',\n"
    "title_candidates TEXT NOT NULL DEFAULT '[]',\n"
    "hashtags TEXT NOT NULL DEFAULT '[]',\n"
    "license_note TEXT NOT NULL DEFAULT '',\n"
    "voice_id TEXT NOT NULL DEFAULT '',\n"
    "voice_style TEXT NOT NULL DEFAULT '',\n" STAMPS
    "\n);\n"
    "CREATE TABLE IF NOT EXISTS product_point (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "product_id INTEGER NOT NULL,\n"
    "text TEXT NOT NULL,\n"
    "evidence TEXT NOT NULL DEFAULT '',\n"
    "kind TEXT NOT NULL DEFAULT 'feature',\n"
    "order_index INTEGER NOT NULL DEFAULT 0,\n"
    "enabled INTEGER NOT NULL DEFAULT 1,\n" STAMPS
    "\n);\n"
    "CREATE INDEX IF NOT EXISTS idx_product_point_product ON product_point (product_id, deleted_at, order_index);\n"
    "CREATE TABLE IF NOT EXISTS compliance_ignore (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER NOT NULL,\n"
    "target_kind TEXT NOT NULL,\n"
    "target_id INTEGER NOT NULL,\n"
    "field TEXT NOT NULL DEFAULT '',\n"
    "term TEXT NOT NULL,\n"
    "rule_id TEXT NOT NULL DEFAULT '',\n"
    "reason_code TEXT NOT NULL DEFAULT '',\n"
    "reason_text TEXT NOT NULL DEFAULT '',\n"
    "created_at TEXT NOT NULL DEFAULT " NOW ",\n"
    "deleted_at TEXT DEFAULT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_compliance_ignore_project ON compliance_ignore (project_id, deleted_at);";

// est_cost may be NULL, which keeps a missing estimate apart from a cost of 0. project_id and
// shot_id may be NULL as well, but provider_id must be given. Both indexes end in created_at, so
// the rows of one project or provider come out in time order.
constexpr const char* kV34 =
    "CREATE TABLE IF NOT EXISTS ai_usage (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER DEFAULT NULL,\n"
    "shot_id INTEGER DEFAULT NULL,\n"
    "provider_id INTEGER NOT NULL,\n"
    "kind TEXT NOT NULL,\n"
    "units INTEGER NOT NULL DEFAULT 0,\n"
    "est_cost REAL DEFAULT NULL,\n"
    "status TEXT NOT NULL DEFAULT 'ok',\n"
    "note TEXT NOT NULL DEFAULT '',\n"
    "created_at TEXT NOT NULL DEFAULT " NOW "\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_ai_usage_project ON ai_usage (project_id, created_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_ai_usage_provider ON ai_usage (provider_id, created_at);";

// seed is an integer here, while character, storyboard_shot and shot_image keep theirs as text
// that may be NULL.
constexpr const char* kV36Table =
    "CREATE TABLE IF NOT EXISTS film_variant (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "project_id INTEGER NOT NULL,\n"
    "chapter_id INTEGER NOT NULL,\n"
    "name TEXT NOT NULL,\n"
    "params TEXT NOT NULL DEFAULT '{}',\n"
    "seed INTEGER NOT NULL DEFAULT 0,\n" STAMPS
    "\n);\n"
    "CREATE INDEX IF NOT EXISTS idx_film_variant_chapter ON film_variant (chapter_id);";

// The relay service whose video providers step 30 -> 31 marks as New API gateways.
constexpr const char* kVideoRelayDomainWord = "zhongyu";

// ---- data fixes --------------------------------------------------------

struct ProviderExtraRow {
  std::int64_t id = 0;
  std::string extra;
  // column_list and read_row both walk this method, so its order is the order of the selected
  // columns and of the reads. The struct names no table, which is why the query below writes its
  // FROM by hand.
  template <class V> void visit(V& v) { v.field("id", id); v.field("extra", extra); }
};

// Adds the video_api key to the extra settings of matching video providers and returns how many
// rows it changed. Running it again changes nothing, since rows that have the key are passed over.
Result<std::int64_t> mark_newapi_video_relays(Connection& conn) {
  static const std::string sql = "SELECT " + column_list<ProviderExtraRow>() +
                                 " FROM api_provider WHERE kind = 'video' AND lower(endpoint) LIKE ?1";
  // The rows are gathered into a list first, so the updates below do not run while a select on the
  // same table is still open.
  auto rows = TRY(conn.query_list<ProviderExtraRow>(sql, read_row<ProviderExtraRow>,
                                                    fmt::format("%{}%", kVideoRelayDomainWord)));
  std::int64_t marked = 0;
  for (const auto& row : rows) {
    std::string text = row.extra;
    // Form feed and vertical tab are not whitespace in JSON, so without this trim a text that ends
    // in one would fail to parse and its settings would be replaced below.
    auto first = text.find_first_not_of(" \t\n\r\f\v");
    auto last = text.find_last_not_of(" \t\n\r\f\v");
    // Text of blanks alone gives npos for both positions, so that case is settled before substr.
    // For two spaces, "{}" and one space, first is 2 and last is 3, which keeps 2 characters.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // nlohmann::json keeps object keys sorted, so dump() writes them ascending.
    nlohmann::json extra = nlohmann::json::parse(text, nullptr, false);
    // Text that does not parse, or parses to something like a list, is not kept: the row is then
    // written with an object that holds just the new key.
    if (!extra.is_object()) extra = nlohmann::json::object();
    // The key's presence decides, not its value, so a setting made earlier is never overwritten.
    if (extra.contains("video_api")) continue;
    extra["video_api"] = "newapi";
    TRY(conn.execute("UPDATE api_provider SET extra = ?1 WHERE id = ?2", extra.dump(), row.id));
    ++marked;
  }
  return marked;
}

// Row counts of the two backfill statements, carried out of the transaction for the log line.
struct LegacyBackfill {
  std::int64_t legacy_shots, candidates;
};

// Must run in the step that adds the source column. At that moment each row predates the column
// and holds its default 'ai', so an UPDATE without a WHERE is right; later it would also relabel
// shots made since. Soft-deleted shots are included.
Result<LegacyBackfill> backfill_shot_sources(Connection& conn) {
  LegacyBackfill out{};
  out.legacy_shots = TRY(conn.exec("UPDATE storyboard_shot SET source = 'legacy'"));
  // Makes each shot's current image its first candidate. The prompt copied is the one stored now,
  // provider_id stays NULL, and created_at is the time of the migration, not of the image.
  out.candidates = TRY(conn.exec(
      "INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed) "
      "SELECT id, image_path, 'ai', image_prompt, seed FROM storyboard_shot "
      "WHERE image_path IS NOT NULL AND trim(image_path) <> ''"));
  return out;
}

// ---- the steps ---------------------------------------------------------

// Every step's statements and its version write share one transaction, so a
// failure part-way leaves the database at the step's starting version.
template <class Body>
Result<void> run_step(Connection& conn, std::int32_t to, Body&& body) {
  // The body must not begin or commit a transaction of its own, since SQLite does not nest BEGIN.
  // If a TRY below returns early, commit is never reached.
  auto tx = TRY(Transaction::begin(conn));
  TRY(body());
  // user_version lives in the database file's header and takes part in the transaction, so the
  // number and the changes it stands for are committed or undone together.
  TRY(write_user_version(conn, to));
  TRY(tx.commit());
  return {};
}

// A data-fix step whose count is logged once the step has committed.
Result<void> run_counted_step(Connection& conn, std::int32_t to,
                              Result<std::int64_t> (*fix)(Connection&),
                              fmt::format_string<std::int64_t&> done_line) {
  // Kept outside the lambda, which fills it by reference, so that it is still there for the log
  // after the commit.
  std::int64_t count = 0;
  TRY(run_step(conn, to, [&]() -> Result<void> {
    count = TRY(fix(conn));
    return {};
  }));
  log::info(SCHEMA_LOG_TARGET, done_line, count);
  return {};
}

// One plain step: the line logged before it starts and the SQL it runs. Its version is not stored,
// only implied by its place in the array.
struct BatchStep {
  const char* log;
  const char* sql;
};

// Steps 0 -> 1 up to 28 -> 29: plain batches of SQL, index = starting version.
constexpr BatchStep kBatchSteps[] = {
    {"数据库迁移: v0 -> v1", kV1},
    {"数据库迁移: v1 -> v2（软删除支持）", kV2},
    {"数据库迁移: v2 -> v3（小说工程表 project）", kV3},
    {"数据库迁移: v3 -> v4（章节表 chapter）", kV4},
    {"数据库迁移: v4 -> v5（AI 供应商表 api_provider）", kV5},
    {"数据库迁移: v5 -> v6（Story Bible：character/worldbuilding/timeline）", kV6},
    {"数据库迁移: v6 -> v7（预置更多 AI 供应商 + 默认启用 DeepSeek）", kV7},
    {"数据库迁移: v7 -> v8（清理从未配置 Key 的预置供应商，改为按需添加）", kV8},
    {"数据库迁移: v8 -> v9（章节版本快照表 chapter_version）", kV9},
    {"数据库迁移: v9 -> v10（章节摘要 summary）", kV10},
    {"数据库迁移: v10 -> v11（MCP 接入令牌表 mcp_token）", kV11},
    {"数据库迁移: v11 -> v12（MCP 调用审计表 mcp_audit）", kV12},
    {"数据库迁移: v12 -> v13（漫剧化分镜表 storyboard_shot + 角色出图提示词 + 作品画风令牌）", kV13},
    {"数据库迁移: v13 -> v14（AI 供应商加类型 kind：chat/image/video）", kV14},
    {"数据库迁移: v14 -> v15（异步媒体任务表 media_task：图生视频/TTS）", kV15},
    {"数据库迁移: v15 -> v16（角色卡加配音音色 voice_id 预留字段）", kV16},
    {"数据库迁移: v16 -> v17（成片任务表 film_task）", kV17},
    {"数据库迁移: v17 -> v18（api_provider 加扩展配置 extra）", kV18},
    {"数据库迁移: v18 -> v19（storyboard_shot 加情感标签 emotion）", kV19},
    {"数据库迁移: v19 -> v20（project 加写作风格提示词 style_prompt）", kV20},
    {"数据库迁移: v20 -> v21（storyboard_shot 加运镜字段 camera）", kV21},
    {"数据库迁移: v21 -> v22（角色卡加演绎风格 voice_style）", kV22},
    {"数据库迁移: v22 -> v23（storyboard_shot 加说话人 speaker）", kV23},
    {"数据库迁移: v23 -> v24（project 加背景音乐 bgm_path / bgm_volume）", kV24},
    {"数据库迁移: v24 -> v25（project 加内容类型 content_type）", kV25},
    {"数据库迁移: v25 -> v26（storyboard_shot 加机位/构图/焦段/光线）", kV26},
    {"数据库迁移: v26 -> v27（新建科普素材库 material_library）", kV27},
    {"数据库迁移: v27 -> v28（storyboard_shot / material_library 加画面类型 visual_kind）", kV28},
    {"数据库迁移: v28 -> v29（project 加文风样本 style_sample）", kV29},
};
constexpr std::int32_t kBatchStepCount = sizeof(kBatchSteps) / sizeof(kBatchSteps[0]);
// The switch in run_migration_step starts at 29, so a lost or extra entry would leave a gap or
// shadow a case. The check sees only the number of entries, not two that changed places.
static_assert(kBatchStepCount == 29);

// Takes the database from v to v + 1 and no further. v must not be negative, as it indexes the
// array directly; migrate_schema_to checks this before the call.
Result<void> run_migration_step(Connection& conn, std::int32_t v, const DataFixes& fixes) {
  if (v < kBatchStepCount) {
    log_line(kBatchSteps[v].log);
    // With v = 0 this runs kV1 and stores version 1.
    return run_step(conn, v + 1, [&]() { return conn.exec_batch(kBatchSteps[v].sql); });
  }
  switch (v) {
    case 29:
      log_line("数据库迁移: v29 -> v30（Anthropic 对话端点补 /v1，端点拼接改由 tessel 负责）");
      // This fix comes from the caller. When it is absent the step fails before a transaction
      // starts, so the database stays at 29 and can go on once a fix is supplied.
      if (!fixes.repair_anthropic_endpoints) return fail(AppError::custom("数据库迁移 v30 缺少数据修正"));
      return run_counted_step(conn, 30, fixes.repair_anthropic_endpoints, "v30：修正了 {} 条 Anthropic 对话端点");
    case 30:
      log_line("数据库迁移: v30 -> v31（New API 视频中转站补 extra.video_api 标记）");
      return run_counted_step(conn, 31, mark_newapi_video_relays, "v31：{} 条视频供应商补上 New API 标记");
    case 31: {
      log_line("数据库迁移: v31 -> v32（分镜加 video_prompt/source + 候选图表 shot_image）");
      LegacyBackfill counts{};
      TRY(run_step(conn, 32, [&]() -> Result<void> {
        // The backfill writes to storyboard_shot.source and shot_image, and both exist only after
        // this batch.
        TRY(conn.exec_batch(kV32Ddl));
        counts = TRY(backfill_shot_sources(conn));
        return {};
      }));
      log::info(SCHEMA_LOG_TARGET, "v32：{} 个存量分镜来源标为 legacy，为 {} 个已有当前图的分镜回填了候选图",
                counts.legacy_shots, counts.candidates);
      return {};
    }
    case 32:
      log_line("数据库迁移: v32 -> v33（商品 / 卖点 / 合规忽略表 + 三个可空绑定列）");
      return run_step(conn, 33, [&]() -> Result<void> {
        TRY(conn.exec_batch(kV33Tables));
        // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so new columns for old
        // tables have to be added one by one.
        TRY(add_column_if_missing(conn, "project", "product_id", "INTEGER DEFAULT NULL"));
        TRY(add_column_if_missing(conn, "material_library", "product_id", "INTEGER DEFAULT NULL"));
        TRY(add_column_if_missing(conn, "storyboard_shot", "point_id", "INTEGER DEFAULT NULL"));
        // Kept out of kV33Tables because the index needs material_library.product_id, which was
        // added just above.
        return conn.exec_batch(
            "CREATE INDEX IF NOT EXISTS idx_material_library_product ON material_library (product_id);");
      });
    case 33:
      log_line("数据库迁移: v33 -> v34（AI 用量记录表 ai_usage）");
      return run_step(conn, 34, [&]() { return conn.exec_batch(kV34); });
    case 34:
      log_line("数据库迁移: v34 -> v35（素材库加「优先用于开头」标记 prefer_opening）");
      return run_step(conn, 35, [&]() {
        // Materials already stored get 0, so none is marked until something sets it.
        return add_column_if_missing(conn, "material_library", "prefer_opening",
                                     "INTEGER NOT NULL DEFAULT 0");
      });
    case 35:
      log_line("数据库迁移: v35 -> v36（成片变体 film_variant + film_task.variant_id / input_fingerprint）");
      return run_step(conn, 36, [&]() -> Result<void> {
        TRY(conn.exec_batch(kV36Table));
        TRY(add_column_if_missing(conn, "film_task", "variant_id", "INTEGER DEFAULT NULL"));
        TRY(add_column_if_missing(conn, "film_task", "input_fingerprint", "TEXT DEFAULT NULL"));
        // Comes last for the same reason as in the step to 33: film_task.variant_id must exist
        // before it can be indexed.
        return conn.exec_batch(
            "CREATE INDEX IF NOT EXISTS idx_film_task_variant ON film_task (variant_id);");
      });
    // Version 36 and above have no step here. If SCHEMA_VERSION is raised without a new case, the
    // migration stops with this error.
    default:
      return fail(AppError::custom(fmt::format("未知的数据库版本: {}", v)));
  }
}

}  // namespace

// A new database file reports 0, which is what sends it through the steps from the very first.
Result<std::int32_t> read_user_version(Connection& conn) {
  auto stmt = TRY(conn.prepare("PRAGMA user_version"));
  if (!TRY(stmt.step())) return 0;
  // SQLite keeps user_version as a signed 32-bit number, so the cast loses nothing.
  return static_cast<std::int32_t>(TRY(stmt.read_i64(0)));
}

Result<void> write_user_version(Connection& conn, std::int32_t version) {
  // A pragma takes no bound parameters; the value is our own integer.
  TRY(conn.exec(fmt::format("PRAGMA user_version = {}", version)));
  return {};
}

// Makes up for the missing IF NOT EXISTS of ADD COLUMN. Table, column and declaration are pasted
// into the ALTER statement as text, so they must be literals from the code, never outside input.
Result<void> add_column_if_missing(Connection& conn, std::string_view table,
                                   std::string_view column, std::string_view declaration) {
  auto count = TRY(conn.query_opt<std::int64_t>(
      "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2",
      [](Statement& s) { return s.read_i64(0); }, table, column));
  // Only the name is compared: an existing column is left alone even if its type or default
  // differs from the declaration.
  if (count.value_or(0) > 0) return {};
  TRY(conn.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {};", table, column, declaration)));
  return {};
}

Result<std::int64_t> exec_sql(Connection& conn, std::string_view sql) { return conn.exec(sql); }

Result<void> migrate_schema(Connection& conn, const DataFixes& fixes) {
  return migrate_schema_to(conn, SCHEMA_VERSION, fixes);
}

// Each step commits by itself, so a failure keeps the steps before it. If the step from 12 fails,
// the database stays at 12 and the next call resumes there.
Result<void> migrate_schema_to(Connection& conn, std::int32_t target, const DataFixes& fixes) {
  std::int32_t v = TRY(read_user_version(conn));
  // Measured against SCHEMA_VERSION, not target, and before anything is written: a database from a
  // newer application is refused untouched.
  if (v > SCHEMA_VERSION) {
    return fail(AppError::custom(
        fmt::format("数据库版本({})高于应用支持的版本({}), 请升级应用", v, SCHEMA_VERSION)));
  }
  for (;;) {
    // A target below the current version is no error and nothing is undone: at version 25 with
    // target 20, the call succeeds and the database stays at 25.
    if (v >= target) {
      log::info(SCHEMA_LOG_TARGET, "数据库迁移完成, 当前版本: {}", v);
      return {};
    }
    // A negative version would pass the "below 29" test in run_migration_step and read in front of
    // the array.
    if (v < 0) return fail(AppError::custom(fmt::format("未知的数据库版本: {}", v)));
    TRY(run_migration_step(conn, v, fixes));
    // Read back from the database instead of counted up, so the loop follows what the step stored.
    v = TRY(read_user_version(conn));
  }
}

}  // namespace scrivane::db
