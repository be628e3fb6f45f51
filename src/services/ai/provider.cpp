/*
 * Reads and writes the api_provider rows and turns a chat row into a ready ChatProviderConfig.
 * Functions given a db::SharedDb lock it themselves or hand it to a db helper, while the insert on
 * a db::Connection relies on the transaction its caller has open. A chat lookup runs from
 * resolve_chat_provider, through require_chat_provider_id when no id is given, to
 * load_chat_provider, which adds the decrypted key. The default and enabled flags move within one
 * kind by a clearing and a setting statement that belong in one transaction.
 */
#include "services/ai/provider.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "database/row_change.h"
#include "services/ai/crypto.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::ai {

nlohmann::ordered_json ApiProvider::to_json() const { return record_json::write(*this); }

// These strings are built at run time during static initialisation, so an initialiser of a global
// in another source file must not count on them being filled yet.
const std::string API_PROVIDER_BY_ID_SQL = db::select_sql<ApiProvider>() + " WHERE id = ?1";
const std::string API_PROVIDER_LIST_SQL = db::select_sql<ApiProvider>() + " ORDER BY is_default DESC, id ASC";

Result<ApiProvider> api_provider_from_row(const db::Statement& row) { return db::read_row<ApiProvider>(row); }

namespace {

constexpr std::string_view kNameRequired = "供应商名称不能为空";

// A name shown on one line in lists and menus.
Result<void> check_provider_name(std::string_view name) {
  // A name that fails both checks gets the blank message, since this test runs first.
  if (text::is_blank(name)) return fail(AppError::invalid_input(std::string(kNameRequired)));
  if (text::has_control_char(name))
    return fail(AppError::invalid_input("供应商名称不能含控制字符（换行、制表符、NUL 等）"));
  return {};
}

// The stored form of a key: NULL for a blank key, else the encrypted text of
// the trimmed key.
Result<std::optional<std::string>> stored_key(const Cipher& cipher, std::string_view key) {
  // Surrounding whitespace picked up when pasting is dropped before encryption, so " abc " is
  // stored as the encrypted form of "abc".
  auto trimmed = text::trim_whitespace(key);
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(encrypt_api_key(cipher, trimmed)));
}

// The subquery takes the kind from the target row, so callers pass only an id. With id 7 of kind
// "tts", every tts row is cleared, row 7 included, and other kinds stay as they are. For an
// unknown id the subquery yields NULL, and a comparison with NULL matches no row, so nothing is
// cleared.
constexpr std::string_view kClearDefaultSql =
    "UPDATE api_provider SET is_default = 0 WHERE kind = (SELECT kind FROM api_provider WHERE id = ?1)";
constexpr std::string_view kSetDefaultSql =
    "UPDATE api_provider SET is_default = 1, updated_at = datetime('now', 'localtime') WHERE id = ?1";
constexpr std::string_view kClearEnabledSql =
    "UPDATE api_provider SET enabled = 0 WHERE kind = (SELECT kind FROM api_provider WHERE id = ?1)";
constexpr std::string_view kSetEnabledSql =
    "UPDATE api_provider SET enabled = 1, updated_at = datetime('now', 'localtime') WHERE id = ?1";

// The clearing statement for the row's kind, then the setting one for the
// row, on a connection inside the caller's transaction.
Result<void> move_flag_on(db::Connection& conn, std::int64_t id, std::string_view clear_sql,
                          std::string_view set_sql) {
  // Clearing has to come first: it also hits the target row, so the reverse order would leave the
  // kind with no flagged row.
  TRY(conn.execute(clear_sql, id));
  TRY(conn.execute(set_sql, id));
  return {};
}

// The same in a transaction of its own: a crash between the two statements
// would leave the kind without the flag.
Result<void> move_flag_to(db::SharedDb& db, std::int64_t id, std::string_view clear_sql, std::string_view set_sql) {
  auto conn = TRY(db.lock());
  // Declared after conn and therefore destroyed before it, so the transaction ends while the lock
  // is still held. A failing statement returns before the commit below.
  auto tx = TRY(db::Transaction::begin(*conn));
  TRY(move_flag_on(*conn, id, clear_sql, set_sql));
  return tx.commit();
}

}  // namespace

AppError provider_not_found(std::int64_t id) {
  return AppError::not_found(fmt::format("供应商 '{}' 不存在", id));
}

Result<std::optional<ApiProvider>> get_api_provider(db::SharedDb& db, std::int64_t id) {
  auto conn = TRY(db.lock());
  return conn->query_opt<ApiProvider>(API_PROVIDER_BY_ID_SQL, api_provider_from_row, id);
}

Result<ApiProvider> load_api_provider_by_id(db::SharedDb& db, std::int64_t id) {
  return db::found(TRY(get_api_provider(db, id)), provider_not_found, id);
}

Result<std::vector<ApiProvider>> list_api_providers(db::SharedDb& db) {
  auto conn = TRY(db.lock());
  return conn->query_list<ApiProvider>(API_PROVIDER_LIST_SQL, api_provider_from_row);
}

// The enabled flag outranks the default flag. Given row 1 (default, not enabled) and row 2
// (enabled, not default), the query returns 2; the id order makes the choice repeatable when both
// flags tie.
Result<std::optional<std::int64_t>> find_provider_id_by_kind(db::SharedDb& db, std::string_view kind) {
  auto conn = TRY(db.lock());
  return conn->query_opt<std::int64_t>(
      "SELECT id FROM api_provider WHERE kind = ?1 ORDER BY enabled DESC, is_default DESC, id ASC LIMIT 1",
      [](const db::Statement& row) { return row.read_i64(0); }, kind);
}

Result<std::int64_t> require_chat_provider_id(db::SharedDb& db) {
  auto id = TRY(find_provider_id_by_kind(db, "chat"));
  if (!id)
    return fail(AppError::provider_not_configured("chat", "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用"));
  return *id;
}

Result<ChatProviderConfig> load_chat_provider(db::SharedDb& db, const Cipher& cipher, std::int64_t id) {
  auto row = TRY(load_api_provider_by_id(db, id));
  // Checked ahead of the key, so nothing is decrypted for a row that could not be used anyway.
  if (text::is_blank(row.endpoint))
    return fail(AppError::provider_not_configured("chat", "聊天供应商未配置端点，请在 设置 → 聊天 补全"));
  auto key = TRY(decrypt_provider_api_key(db, cipher, id));
  if (!key)
    return fail(AppError::provider_not_configured("chat", "聊天供应商尚未配置 API Key，请在 设置 → 聊天 填写"));
  ChatProviderConfig config;
  // Must run before the endpoint is moved out of row on the next line.
  config.is_anthropic = is_anthropic_provider(row.extra, row.endpoint);
  config.endpoint = std::move(row.endpoint);
  config.model = std::move(row.model);
  config.api_key = std::move(*key);
  config.client = build_chat_client();
  return config;
}

Result<ChatProviderConfig> resolve_chat_provider(db::SharedDb& db, const Cipher& cipher,
                                                 std::optional<std::int64_t> provider_id) {
  // Only a missing id triggers the lookup; any given value, even 0, is passed on and ends as
  // NotFound when no such row exists.
  const std::int64_t id = provider_id ? *provider_id : TRY(require_chat_provider_id(db));
  return load_chat_provider(db, cipher, id);
}

Result<std::int64_t> insert_api_provider(db::Connection& conn, const Cipher& cipher, const ApiProviderInput& input) {
  TRY(check_provider_name(input.name));
  std::optional<std::string> key_enc;
  // A missing key and a blank one both end as NULL in api_key_enc. Encryption happens before the
  // INSERT, so a failure there leaves no row behind.
  if (input.api_key) key_enc = TRY(stored_key(cipher, *input.api_key));
  const std::string kind = input.kind.value_or("chat");
  const std::string extra = input.extra.value_or("{}");
  TRY(conn.execute(
      "INSERT INTO api_provider (name, endpoint, model, api_key_enc, enabled, is_default, kind, extra) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      input.name, input.endpoint, input.model, key_enc, input.enabled.value_or(false),
      input.is_default.value_or(false), kind, extra));
  // Read straight after the INSERT, because the value belongs to the connection's latest insert
  // and both flag moves below need it.
  const std::int64_t id = conn.last_insert_rowid();
  // The INSERT has already stored is_default = 1, so an older default of this kind may stand
  // beside it until this call clears both and sets only the new row.
  if (input.is_default.value_or(false)) TRY(move_flag_on(conn, id, kClearDefaultSql, kSetDefaultSql));
  // The count includes the row just inserted, so 1 means the kind was empty before. That row is
  // then enabled even if the input said false or left the flag out.
  auto count = TRY(conn.query_opt<std::int64_t>(
      "SELECT COUNT(*) FROM api_provider WHERE kind = ?1",
      [](const db::Statement& row) { return row.read_i64(0); }, kind));
  // The first provider of a kind becomes its active one (not its default).
  if (count.value_or(0) == 1) TRY(move_flag_on(conn, id, kClearEnabledSql, kSetEnabledSql));
  return id;
}

Result<std::int64_t> insert_api_provider(db::SharedDb& db, const Cipher& cipher, const ApiProviderInput& input) {
  // The row and the flags it moves are written together: a crash between
  // them would leave a provider that a retry then adds a second time.
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  const auto id = TRY(insert_api_provider(*conn, cipher, input));
  TRY(tx.commit());
  return id;
}

Result<void> update_api_provider(db::SharedDb& db, std::int64_t id, const ApiProviderInput& input) {
  TRY(check_provider_name(input.name));
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  // Absent optionals bind as NULL, and COALESCE then keeps the stored value. Name, endpoint and
  // model have no such fallback: an empty endpoint in the input overwrites the stored one.
  auto changed = TRY(conn->execute(
      "UPDATE api_provider SET name = ?2, endpoint = ?3, model = ?4, enabled = COALESCE(?5, enabled), "
      "kind = COALESCE(?6, kind), extra = COALESCE(?7, extra), updated_at = datetime('now', 'localtime') "
      "WHERE id = ?1",
      id, input.name, input.endpoint, input.model, input.enabled, input.kind, input.extra));
  if (changed == 0) return fail(provider_not_found(id));
  // After the update, so that a changed kind is the one whose default moves.
  if (input.is_default.value_or(false)) TRY(move_flag_on(*conn, id, kClearDefaultSql, kSetDefaultSql));
  return tx.commit();
}

Result<void> set_provider_key(db::SharedDb& db, const Cipher& cipher, std::int64_t id, std::string_view key) {
  // A blank key gives an empty optional, which writes NULL; has_key, computed from that column,
  // then reads false.
  auto key_enc = TRY(stored_key(cipher, key));
  return db::change_row(db, provider_not_found,
                        "UPDATE api_provider SET api_key_enc = ?2, updated_at = datetime('now', 'localtime') "
                        "WHERE id = ?1",
                        id, key_enc);
}

Result<void> delete_api_provider(db::SharedDb& db, std::int64_t id) {
  return db::change_row(db, provider_not_found, "DELETE FROM api_provider WHERE id = ?1", id);
}

// No row count is checked, unlike in update_api_provider: with an unknown id both statements match
// nothing and the transaction still commits.
Result<void> set_default_provider_row(db::SharedDb& db, std::int64_t id) {
  return move_flag_to(db, id, kClearDefaultSql, kSetDefaultSql);
}

Result<void> set_enabled_provider_row(db::SharedDb& db, std::int64_t id) {
  return move_flag_to(db, id, kClearEnabledSql, kSetEnabledSql);
}

// Nothing is returned for an unknown name so that each caller can choose its own fallback. For
// example, " OpenAI " is trimmed and lowered to "openai" and matches, while "open-ai" does not.
std::optional<tessel::ChatProtocol> parse_protocol_name(std::string_view text) {
  std::string name(text::trim_whitespace(text));
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // the bytes of non-ASCII text can have where char is signed.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "anthropic") return tessel::ChatProtocol::Anthropic;
  if (name == "openai" || name == "openai_compatible") return tessel::ChatProtocol::OpenAiCompatible;
  return std::nullopt;
}

}  // namespace scrivane::ai
