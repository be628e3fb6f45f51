/*
 * Drives the provider commands and the lookup functions beneath them against the app's database.
 * The commands change rows from JSON arguments and the tests read them back through get_provider,
 * or straight from the table for the key, which that command hides. Two flags steer the choice
 * within a kind: an enabled row beats the default one, and the default decides between several
 * enabled rows or when none is enabled. Later tests follow a row into the chat configuration,
 * where endpoint, key and protocol are checked, and replace the master key to see how a stored key
 * fails.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "services/ai/crypto.h"
#include "services/ai/provider.h"
#include "support/app_fixture.h"

namespace scrivane::ai {
namespace {

using nlohmann::ordered_json;

class ProviderStoreTest : public test::AppTest {
 protected:
  std::int64_t create(const std::string& input) {
    return ok("create_provider", fmt::format(R"({{"input":{}}})", input)).get<std::int64_t>();
  }
  ordered_json get(std::int64_t id) { return ok("get_provider", fmt::format(R"({{"id":{}}})", id)); }
  // Reads the encrypted text itself. The outer optional stands for the row and is unwrapped, so
  // the id must exist; an empty result means the column is NULL.
  std::optional<std::string> stored_key(std::int64_t id) {
    auto conn = state().db.lock().value();
    return conn->query_opt<std::optional<std::string>>(
                   "SELECT api_key_enc FROM api_provider WHERE id = ?1",
                   [](const db::Statement& r) { return r.read_opt_text(0); }, id)
        .value()
        .value();
  }
  std::optional<std::int64_t> selected(const char* kind) {
    return find_provider_id_by_kind(state().db, kind).value();
  }
};

TEST_F(ProviderStoreTest, FirstChatProviderIsActiveNotDefaultAndItsKeyIsEncrypted) {
  // With no kind given the row becomes a chat provider, and as the first of that kind it is
  // enabled without asking. The key is trimmed, the endpoint is not.
  auto id = create(R"({"name":"DeepSeek","endpoint":" https://api.deepseek.com ","model":"deepseek-flash","api_key":" sk-1 "})");
  auto p = get(id);
  EXPECT_EQ(p["kind"], "chat");
  EXPECT_EQ(p["enabled"], true);
  EXPECT_EQ(p["is_default"], false);
  EXPECT_EQ(p["has_key"], true);
  EXPECT_EQ(p["extra"], "{}");
  EXPECT_EQ(p["endpoint"], " https://api.deepseek.com ");  // stored as passed
  EXPECT_FALSE(p.contains("api_key"));
  // The whole list is compared, so a field added, dropped or moved in the answer fails here;
  // ordered_json keeps the order in which the fields were written.
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "endpoint", "model", "kind", "enabled", "is_default",
                                            "has_key", "extra", "created_at", "updated_at"}));

  auto blob = stored_key(id).value();
  EXPECT_EQ(blob.find("sk-1"), std::string::npos);
  // Had the blanks around the key been encrypted too, the size would be 6 + 28 = 34 instead of 32.
  auto raw = base64_decode(blob).value();
  EXPECT_EQ(raw.size(), 4u + 28u);  // the trimmed key, nonce and tag
  EXPECT_EQ(ok("reveal_provider_key", fmt::format(R"({{"id":{}}})", id)), "sk-1");

  // The second of the kind keeps the flags it was given.
  auto second = create(R"({"name":"B","endpoint":"e","model":"m"})");
  EXPECT_EQ(get(second)["enabled"], false);
  EXPECT_EQ(get(second)["is_default"], false);
  // The first of another kind is that kind's active one.
  auto image = create(R"({"name":"I","endpoint":"e","model":"m","kind":"image"})");
  EXPECT_EQ(get(image)["enabled"], true);
  EXPECT_EQ(get(id)["enabled"], true);
}

TEST_F(ProviderStoreTest, DefaultAndActiveFlagsStayWithinTheKind) {
  auto a = create(R"({"name":"A","endpoint":"e","model":"m","is_default":true})");
  auto img = create(R"({"name":"I","endpoint":"e","model":"m","kind":"image","is_default":true})");
  auto b = create(R"({"name":"B","endpoint":"e","model":"m","is_default":true,"enabled":true})");
  // `b` takes the default from `a` but not from the image row. Creating `b` as enabled leaves `a`
  // enabled, unlike set_active_provider below, which switches `b` off.
  EXPECT_EQ(get(a)["is_default"], false);
  EXPECT_EQ(get(b)["is_default"], true);
  EXPECT_EQ(get(img)["is_default"], true);
  // Two active rows: selection takes the default among them.
  EXPECT_EQ(get(a)["enabled"], true);
  EXPECT_EQ(get(b)["enabled"], true);
  EXPECT_EQ(selected("chat"), b);

  ok("set_active_provider", fmt::format(R"({{"id":{}}})", a));
  EXPECT_EQ(get(a)["enabled"], true);
  EXPECT_EQ(get(b)["enabled"], false);
  EXPECT_EQ(get(img)["enabled"], true);
  // `b` is still the default at this point, but being disabled it loses to `a`.
  EXPECT_EQ(selected("chat"), a);

  ok("set_default_provider", fmt::format(R"({{"id":{}}})", a));
  EXPECT_EQ(get(a)["is_default"], true);
  EXPECT_EQ(get(b)["is_default"], false);
  EXPECT_EQ(get(img)["is_default"], true);

  // Defaults of every kind first, then by id.
  auto list = ok("list_providers");
  std::vector<std::int64_t> order;
  for (const auto& p : list) order.push_back(p["id"].get<std::int64_t>());
  EXPECT_EQ(order, (std::vector<std::int64_t>{a, img, b}));
}

TEST_F(ProviderStoreTest, SelectionByKind) {
  EXPECT_EQ(selected("video"), std::nullopt);
  // The plain lookup reports a kind without providers as nullopt; this one turns it into an error
  // that carries the kind.
  auto first = require_chat_provider_id(state().db);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), AppError::Kind::ProviderNotConfigured);
  EXPECT_EQ(first.error().provider_kind(), "chat");
  EXPECT_EQ(first.error().display(), "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用");

  auto v1 = create(R"({"name":"V1","endpoint":"e","model":"m","kind":"video"})");
  auto v2 = create(R"({"name":"V2","endpoint":"e","model":"m","kind":"video"})");
  // V1 was enabled as the first of its kind and V3 is the default but disabled, so the steps below
  // can tell the two flags apart.
  auto v3 = create(R"({"name":"V3","endpoint":"e","model":"m","kind":"video","is_default":true})");
  EXPECT_EQ(selected("video"), v1);  // active beats default
  ok("update_provider", fmt::format(R"({{"id":{},"input":{{"name":"V1","endpoint":"e","model":"m","enabled":false}}}})", v1));
  EXPECT_EQ(selected("video"), v3);  // all inactive: the default
  ok("set_default_provider", fmt::format(R"({{"id":{}}})", v2));
  EXPECT_EQ(selected("video"), v2);
}

TEST_F(ProviderStoreTest, UpdateChangesOnlyWhatItIsGiven) {
  auto a = create(R"({"name":"A","endpoint":"e","model":"m","api_key":"sk-a","is_default":true,"extra":"{\"protocol\":\"anthropic\"}"})");
  auto before = stored_key(a);
  // The key in the input is ignored, so changing it takes set_provider_key, and false does not
  // clear the default: the flag moves when another row takes it. Fields left out (enabled, kind,
  // extra) keep their values.
  ok("update_provider", fmt::format(
      R"({{"id":{},"input":{{"name":"A2","endpoint":"e2","model":"m2","api_key":"sk-other","is_default":false}}}})", a));
  auto p = get(a);
  EXPECT_EQ(p["name"], "A2");
  EXPECT_EQ(p["endpoint"], "e2");
  EXPECT_EQ(p["model"], "m2");
  EXPECT_EQ(p["enabled"], true);
  EXPECT_EQ(p["is_default"], true);
  EXPECT_EQ(p["kind"], "chat");
  EXPECT_EQ(p["extra"], R"({"protocol":"anthropic"})");
  // Comparing the encrypted text is stricter than revealing the key, as encrypting the same key
  // under a new nonce would change it.
  EXPECT_EQ(stored_key(a), before);

  // A changed kind moves the default of the new kind.
  auto img = create(R"({"name":"I","endpoint":"e","model":"m","kind":"image","is_default":true})");
  ok("update_provider", fmt::format(
      R"({{"id":{},"input":{{"name":"A","endpoint":"e","model":"m","kind":"image","is_default":true}}}})", a));
  EXPECT_EQ(get(a)["kind"], "image");
  EXPECT_EQ(get(a)["is_default"], true);
  EXPECT_EQ(get(img)["is_default"], false);
}

TEST_F(ProviderStoreTest, KeysSetRemovedAndRevealed) {
  auto a = create(R"({"name":"A","endpoint":"e","model":"m","api_key":"   "})");
  EXPECT_EQ(get(a)["has_key"], false);
  // In the raw string \n is a JSON escape, so the key really ends in a line break, which is
  // trimmed with the spaces.
  ok("set_provider_key", fmt::format(R"({{"id":{},"key":"  sk-new\n"}})", a));
  EXPECT_EQ(get(a)["has_key"], true);
  EXPECT_EQ(ok("reveal_provider_key", fmt::format(R"({{"id":{}}})", a)), "sk-new");
  ok("set_provider_key", fmt::format(R"({{"id":{},"key":"  "}})", a));
  EXPECT_EQ(get(a)["has_key"], false);
  // A blank key clears the column to NULL instead of storing an encrypted empty text.
  EXPECT_EQ(stored_key(a), std::nullopt);
  EXPECT_EQ(ok("reveal_provider_key", fmt::format(R"({{"id":{}}})", a)), "");
  // Revealing is lenient: an unknown id gives the same empty text as a row without a key, where
  // the commands in the next test answer NOT_FOUND.
  EXPECT_EQ(ok("reveal_provider_key", R"({"id":999})"), "");
}

TEST_F(ProviderStoreTest, MissingIdsAndBlankNames) {
  const ordered_json not_found = {{"code", "NOT_FOUND"}, {"message", "未找到: 供应商 '999' 不存在"}};
  // Setting a key and removing one both have to find the row, so the blank key is listed as well.
  const std::pair<const char*, const char*> calls[] = {
      {"get_provider", R"({"id":999})"},
      {"update_provider", R"({"id":999,"input":{"name":"x","endpoint":"","model":""}})"},
      {"set_provider_key", R"({"id":999,"key":"sk"})"},
      {"set_provider_key", R"({"id":999,"key":""})"},
      {"set_default_provider", R"({"id":999})"},
      {"set_active_provider", R"({"id":999})"},
      {"delete_provider", R"({"id":999})"},
  };
  for (auto [name, args] : calls) EXPECT_EQ(err(name, args), not_found) << name;

  const ordered_json blank = {{"code", "INVALID_INPUT"}, {"message", "参数无效: 供应商名称不能为空"}};
  EXPECT_EQ(err("create_provider", R"({"input":{"name":" \t","endpoint":"e","model":"m"}})"), blank);
  auto a = create(R"({"name":"A","endpoint":"e","model":"m"})");
  EXPECT_EQ(err("update_provider", fmt::format(R"({{"id":{},"input":{{"name":"","endpoint":"e","model":"m"}}}})", a)),
            blank);
  EXPECT_EQ(ok("list_providers").size(), 1u);

  // A missing required field is the argument reader's error.
  auto missing = err("create_provider", R"({"input":{"name":"A","endpoint":"e"}})");
  // Arguments that cannot be read give a bare string, not the object with code and message that
  // the commands return for their own checks.
  EXPECT_TRUE(missing.is_string());

  ok("delete_provider", fmt::format(R"({{"id":{}}})", a));
  EXPECT_EQ(ok("list_providers").size(), 0u);
}

TEST_F(ProviderStoreTest, ChatResolution) {
  // This row lacks both endpoint and key, which shows the order of the checks. Being created first
  // it is also the enabled one, which the selection further down relies on.
  auto none = create(R"({"name":"空","endpoint":"  ","model":"m"})");
  auto no_key = create(R"({"name":"无钥","endpoint":"https://api.example.com/v1","model":"m"})");
  auto claude = create(
      R"({"name":"C","endpoint":"https://relay.example.com","model":"claude-opus-5","api_key":"sk-c","extra":"{\"protocol\":\"anthropic\"}"})");
  // The address contains the word that would otherwise make this an Anthropic provider, so only
  // the stored protocol can turn that off.
  auto openai = create(
      R"({"name":"O","endpoint":"https://anthropic-proxy.example.com","model":"gpt","api_key":"sk-o","extra":"{\"protocol\":\"openai\"}"})");

  auto r = load_chat_provider(state().db, state().cipher, none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "聊天供应商未配置端点，请在 设置 → 聊天 补全");  // the endpoint first
  EXPECT_EQ(to_command_error(r.error()).kind, "chat");
  r = load_chat_provider(state().db, state().cipher, no_key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "聊天供应商尚未配置 API Key，请在 设置 → 聊天 填写");
  r = load_chat_provider(state().db, state().cipher, 999);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "未找到: 供应商 '999' 不存在");

  auto c = load_chat_provider(state().db, state().cipher, claude).value();
  EXPECT_TRUE(c.is_anthropic);
  EXPECT_EQ(c.api_key, "sk-c");
  EXPECT_EQ(c.model, "claude-opus-5");
  EXPECT_FALSE(load_chat_provider(state().db, state().cipher, openai).value().is_anthropic);

  // Without a named provider: the selected one (the first, still active).
  auto selected = resolve_chat_provider(state().db, state().cipher, std::nullopt);
  // The enabled row is taken even though it is incomplete: there is no fallback to the usable
  // providers created after it.
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error().display(), "聊天供应商未配置端点，请在 设置 → 聊天 补全");
  ok("set_active_provider", fmt::format(R"({{"id":{}}})", claude));
  EXPECT_EQ(resolve_chat_provider(state().db, state().cipher, std::nullopt).value().api_key, "sk-c");
  EXPECT_EQ(resolve_chat_provider(state().db, state().cipher, openai).value().api_key, "sk-o");
}

TEST_F(ProviderStoreTest, ReplacedMasterKeyGivesTheDecryptionError) {
  auto id = create(R"({"name":"A","endpoint":"https://api.example.com","model":"m","api_key":"sk-1"})");
  // The app is torn down before the key file is overwritten, so that the one set up below works
  // with the replaced key and not with one already loaded.
  app_.reset();
  {
    // The inner scope closes the stream, so the 32 bytes are written out before setup_app runs.
    std::ofstream key(home_->data_dir() / "master.key", std::ios::binary | std::ios::trunc);
    key << std::string(32, 'Q');
  }
  SetupOptions options;
  options.events = &sink_;
  options.log_to_stdout = false;
  app_ = std::move(setup_app(options).value());

  auto e = err("reveal_provider_key", fmt::format(R"({{"id":{}}})", id));
  EXPECT_EQ(e["code"], "INTERNAL");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("解密失败: ")) << e.dump();
  EXPECT_EQ(get(id)["has_key"], true);  // the row is left as it was
  auto chat = load_chat_provider(state().db, state().cipher, id);
  ASSERT_FALSE(chat);
  EXPECT_TRUE(chat.error().display().starts_with("解密失败: "));
  // A new key replaces the undecryptable one.
  ok("set_provider_key", fmt::format(R"({{"id":{},"key":"sk-2"}})", id));
  EXPECT_EQ(ok("reveal_provider_key", fmt::format(R"({{"id":{}}})", id)), "sk-2");
}

TEST(ProviderProtocol, ParseProtocolNameAndAnthropicRule) {
  using tessel::ChatProtocol;
  // Names are trimmed and matched in any case; a model family such as claude is not a protocol
  // name and gives nullopt.
  const std::pair<const char*, std::optional<ChatProtocol>> names[] = {
      {"anthropic", ChatProtocol::Anthropic},      {"  Anthropic ", ChatProtocol::Anthropic},
      {"OPENAI", ChatProtocol::OpenAiCompatible},  {"openai_compatible", ChatProtocol::OpenAiCompatible},
      {"claude", std::nullopt},                    {"", std::nullopt},
  };
  for (auto [text, want] : names) EXPECT_EQ(parse_protocol_name(text), want) << text;

  // An exact lower-case protocol in `extra` decides. Another spelling, a number or broken JSON
  // leaves it to the endpoint, where "anthropic" in any case counts. So "Anthropic" with
  // relay.example gives false, though parse_protocol_name accepts that spelling, and "ANTHROPIC"
  // with my-Anthropic-relay gives true because of the address.
  struct Case {
    const char* extra;
    const char* endpoint;
    bool anthropic;
  } cases[] = {
      {R"({"protocol":"openai"})", "https://api.anthropic.com", false},
      {R"({"protocol":"openai_compatible"})", "https://ANTHROPIC.example", false},
      {R"({"protocol":"anthropic"})", "https://relay.example", true},
      {R"({"protocol":"Anthropic"})", "https://relay.example", false},  // case-sensitive: endpoint rule
      {R"({"protocol":"ANTHROPIC"})", "https://my-Anthropic-relay", true},
      {"{}", "https://api.Anthropic.com", true},
      {"not json", "https://x.anthropic.y", true},
      {R"({"protocol":1})", "https://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_anthropic_provider(c.extra, c.endpoint), c.anthropic) << c.extra << " " << c.endpoint;
}

TEST_F(ProviderStoreTest, PresetListCarriesTheCatalogueAndTheRelayPresets) {
  auto presets = ok("list_provider_presets");
  ASSERT_TRUE(presets.is_array());
  // The count is exact, so adding or removing a preset means changing it here.
  EXPECT_EQ(presets.size(), 46u);
  EXPECT_EQ(presets[0]["key"], "anthropic_official");
  EXPECT_EQ(presets[0]["baseUrl"], "https://api.anthropic.com/v1");
  std::vector<std::string> keys;
  for (auto it = presets[0].begin(); it != presets[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "key");
  EXPECT_EQ(keys.back(), "thinkingOff");
}

}  // namespace
}  // namespace scrivane::ai
