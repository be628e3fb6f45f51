#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/crypto.h"
#include "services/ai/interchange.h"
#include "services/ai/share.h"
#include "support/app_fixture.h"

namespace scrivane::ai {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// The expected keys were computed once, independently, with Python:
//   def derive(p, s):
//       d = hashlib.sha256(s + p).digest()
//       for _ in range(200000): d = hashlib.sha256(d + s + p).digest()
//       return d.hex()
//   derive("分享口令 1".encode(), bytes(range(16)))
//   derive(b"abc", b"")
TEST(DeriveShareKey, MatchesAnIndependentComputation) {
  std::string salt;
  for (int i = 0; i < 16; ++i) salt += static_cast<char>(i);
  EXPECT_EQ(hex(derive_share_key("分享口令 1", salt)),
            "0050cd13872faf5e29209071c09f7654c289acf4515fe986dbb3baf0fee20779");
  EXPECT_EQ(hex(derive_share_key("abc", "")), "fff025ac1b6e46128f1dff8fc8e3c94eef6df04dc15987806082d5e114493078");
}

// A share string with this envelope (and payload), as another installation
// or an older version may write it.
std::string share_of(const ordered_json& envelope) {
  return std::string(kSharePrefix) + base64_encode(envelope.dump());
}
ordered_json plain_envelope(const std::string& payload) {
  return ordered_json{{"format", "scrivane-provider"}, {"version", 1}, {"enc", "none"}, {"data", base64_encode(payload)}};
}

class ShareTest : public test::AppTest {
 protected:
  std::int64_t create(const std::string& input) {
    return ok("create_provider", fmt::format(R"({{"input":{}}})", input)).get<std::int64_t>();
  }
  ordered_json export_share(std::int64_t id, const char* passphrase_json) {
    return ok("export_provider_config", fmt::format(R"({{"id":{},"passphrase":{}}})", id, passphrase_json));
  }
  ordered_json envelope_of(const std::string& share) {
    EXPECT_TRUE(share.starts_with(kSharePrefix));
    return ordered_json::parse(base64_decode(share.substr(kSharePrefix.size())).value());
  }
  std::string reveal(std::int64_t id) {
    return ok("reveal_provider_key", fmt::format(R"({{"id":{}}})", id)).get<std::string>();
  }
  std::string import_error(const std::string& share, const char* passphrase_json = "null") {
    return err("import_provider_config", json{{"share", share}, {"passphrase", json::parse(passphrase_json)}}.dump())
        ["message"]
            .get<std::string>();
  }
};

TEST_F(ShareTest, PassphraseRoundTripCarriesTheKeySealed) {
  auto id = create(R"({"name":"图像","endpoint":"https://img.example/v1","model":"img-2","kind":"image","api_key":"sk-img","extra":"{\"size\":\"1024x1024\"}"})");
  auto exported = export_share(id, R"("门 口")");
  EXPECT_EQ(exported["keyIncluded"], true);
  EXPECT_TRUE(exported["notice"].is_null());
  const std::string share = exported["share"];
  auto env = envelope_of(share);
  std::vector<std::string> keys;
  for (auto it = env.begin(); it != env.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "enc", "salt", "nonce", "data"}));
  EXPECT_EQ(env["enc"], "pw-aes-gcm");
  EXPECT_EQ(env["salt"].get<std::string>().size(), 24u);
  EXPECT_EQ(env["nonce"].get<std::string>().size(), 16u);
  EXPECT_EQ(share.find("sk-img"), std::string::npos);
  // Fresh salt and nonce every time.
  EXPECT_NE(export_share(id, R"("门 口")")["share"], exported["share"]);

  auto imported = ok("import_provider_config", json{{"share", "  \n" + share + " \n"}, {"passphrase", "门 口"}}.dump());
  EXPECT_EQ(imported["name"], "图像");
  EXPECT_EQ(imported["endpoint"], "https://img.example/v1");
  EXPECT_EQ(imported["model"], "img-2");
  EXPECT_EQ(imported["kind"], "image");
  EXPECT_EQ(imported["extra"], R"({"size":"1024x1024"})");
  EXPECT_EQ(imported["has_key"], true);
  EXPECT_NE(imported["id"], id);
  EXPECT_EQ(reveal(imported["id"]), "sk-img");

  EXPECT_EQ(import_error(share, R"("门口")"), "参数无效: 口令错误或分享串已损坏");
  EXPECT_EQ(import_error(share), "参数无效: 该分享串已加密，请输入分享口令");
  EXPECT_EQ(err("preview_provider_share", json{{"share", share}}.dump())["message"],
            "参数无效: 该分享串已加密，请输入分享口令");
}

TEST_F(ShareTest, WithoutPassphraseTheKeyStaysHome) {
  auto id = create(R"({"name":"对话","endpoint":"https://api.example/v1","model":"m1","api_key":"sk-secret"})");
  for (const char* passphrase : {"null", R"("")"}) {
    auto exported = export_share(id, passphrase);
    EXPECT_EQ(exported["keyIncluded"], false);
    EXPECT_TRUE(exported["notice"].get<std::string>().find("不含 API Key") != std::string::npos);
    const std::string share = exported["share"];
    auto env = envelope_of(share);
    EXPECT_EQ(env["enc"], "none");
    EXPECT_FALSE(env.contains("salt"));
    EXPECT_FALSE(env.contains("nonce"));
    auto payload = ordered_json::parse(base64_decode(env["data"].get<std::string>()).value());
    EXPECT_FALSE(payload.contains("api_key"));
    EXPECT_EQ(payload.dump(), R"({"name":"对话","endpoint":"https://api.example/v1","model":"m1","kind":"chat","extra":"{}"})");

    auto preview = ok("preview_provider_share", json{{"share", share}}.dump());
    EXPECT_EQ(preview["hasKey"], false);
    EXPECT_EQ(preview["format"], "scrivane");
    auto imported = ok("import_provider_config", json{{"share", share}}.dump());
    EXPECT_EQ(imported["has_key"], false);
  }
  // A provider without a key has nothing to leave out.
  auto bare = create(R"({"name":"空","endpoint":"e","model":"m"})");
  EXPECT_TRUE(export_share(bare, "null")["notice"].is_null());
}

TEST_F(ShareTest, DecoderRefusals) {
  auto sealed = ordered_json{{"format", "scrivane-provider"}, {"version", 1}, {"enc", "pw-aes-gcm"},
                             {"salt", base64_encode("0123456789abcdef")}, {"nonce", base64_encode("short")},
                             {"data", base64_encode("xxxxxxxxxxxxxxxxxxxx")}};
  auto other_enc = plain_envelope("{}");
  other_enc["enc"] = "rot13";
  auto other_format = plain_envelope("{}");
  other_format["format"] = "someone-else";
  auto bad_data = plain_envelope("{}");
  bad_data["data"] = "!!";

  struct Case {
    std::string share;
    const char* message;
  } cases[] = {
      {"hello", "不是有效的分享串（既非 Scrivane 串，也非 tessel 互通格式）"},
      {"x {\"kind\":\"tessel\"}", "不是有效的分享串（既非 Scrivane 串，也非 tessel 互通格式）"},
      {std::string(kSharePrefix) + "@@@", "分享串损坏（base64 解码失败）"},
      {std::string(kSharePrefix) + base64_encode("not json"), "分享串损坏（信封解析失败）"},
      {std::string(kSharePrefix) + base64_encode(R"({"format":"scrivane-provider","enc":"none","data":""})"),
       "分享串损坏（信封解析失败）"},
      {share_of(other_format), "分享串格式不匹配"},
      {share_of(other_enc), "不支持的分享加密方式: rot13"},
      {share_of(bad_data), "分享串损坏（数据解码失败）"},
      {share_of(plain_envelope(R"({"name":"x"})")), "分享内容解析失败"},
  };
  for (const auto& c : cases) {
    auto r = decode_provider_share(c.share);
    ASSERT_FALSE(r) << c.share;
    EXPECT_EQ(r.error(), AppError::invalid_input(c.message)) << c.share;
  }
  auto short_nonce = decode_provider_share(share_of(sealed), std::string("pw"));
  ASSERT_FALSE(short_nonce);
  EXPECT_EQ(short_nonce.error().kind(), AppError::Kind::InvalidInput);

  // Another version number is still read; a legacy plain payload with a key
  // still yields it.
  auto legacy = plain_envelope(R"({"name":"旧","endpoint":"e","model":"m","kind":"chat","api_key":"sk-old"})");
  legacy["version"] = 7;
  auto r = decode_provider_share(share_of(legacy));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->api_key, "sk-old");
  EXPECT_EQ(r->extra, "");
}

TEST_F(ShareTest, ImportWithOverrides) {
  auto share = share_of(plain_envelope(
      R"({"name":"  ","endpoint":" https://api.example/v1 ","model":"shared-model","kind":"chat","extra":"{\"protocol\":\"anthropic\",\"temperature\":0.5}"})"));
  auto args = [&](const char* name, const char* model, const char* protocol) {
    return json{{"share", share}, {"name", name}, {"endpoint", ""}, {"model", model}, {"protocol", protocol}}.dump();
  };
  auto a = ok("import_provider_share", args("", "", "openai"));
  EXPECT_EQ(a["name"], "导入的供应商");
  EXPECT_EQ(a["endpoint"], "https://api.example/v1");
  EXPECT_EQ(a["model"], "");
  EXPECT_EQ(a["extra"], R"({"temperature":0.5})");
  EXPECT_EQ(a["enabled"], true);  // the first chat provider

  auto b = ok("import_provider_share", args(" 我的 ", " m2 ", "  ANTHROPIC "));
  EXPECT_EQ(b["name"], "我的");
  EXPECT_EQ(b["model"], "m2");
  EXPECT_EQ(b["extra"], R"({"protocol":"anthropic","temperature":0.5})");
  EXPECT_EQ(b["enabled"], false);

  // import_provider_config takes the shared name as it is.
  EXPECT_EQ(import_error(share), "参数无效: 供应商名称不能为空");
}

constexpr const char* kBundle = R"({"kind":"tessel.bundle","v":1,"data":{"api_profiles":[
  {"name":" Claude 中转 ","provider":"anthropic","baseURL":" https://relay.example ","apiKey":"  "},
  {"name":"设备登录","provider":"openai","authType":"OAuth "},
  "not a profile",
  {"name":"","baseUrl":"https://api.example/v1","apiKey":" sk-2 ","model":" gpt-x "}
]}})";

TEST_F(ShareTest, TesselBundlePreviewAndImport) {
  auto preview = ok("preview_provider_share", json{{"share", kBundle}}.dump());
  EXPECT_EQ(preview.dump(),
            R"({"name":"Claude 中转","endpoint":"https://relay.example","model":"claude-opus-4-8","kind":"chat","hasKey":false,"format":"tessel","protocol":"anthropic","bundle":true,"bundleNames":["Claude 中转","导入的供应商"],"skipped":1})");

  auto created = ok("import_provider_bundle", json{{"share", kBundle}}.dump());
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0]["extra"], R"({"protocol":"anthropic"})");
  EXPECT_EQ(created[0]["has_key"], false);
  EXPECT_EQ(created[1]["model"], "gpt-x");
  EXPECT_EQ(created[1]["extra"], "{}");
  EXPECT_EQ(reveal(created[1]["id"]), "sk-2");
}

TEST(TesselImport, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"  ", "内容为空"},
      {"[1]", "不是合法的 JSON：顶层必须是 JSON 对象"},
      {R"({"kind":"other","v":2})", "协议版本 v2 高于当前支持的 v1"},
      {R"({"kind":"other"})", "这段内容不是 tessel（kind = other）"},
      {R"({"kind":"tessel"})", "缺少 data 对象"},
      {R"({"kind":"tessel.bundle","data":{"api_profiles":[{"authType":"oauth"}]}})",
       "打包里没有可导入的配置（跳过 1 条设备绑定的 OAuth 档案）"},
      {R"({"kind":"tessel.bundle","data":{}})", "打包里没有可导入的配置（跳过 0 条设备绑定的 OAuth 档案）"},
  };
  for (const auto& c : cases) {
    auto r = import_tessel_profiles(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), AppError::invalid_input(c.message)) << c.text;
  }
  for (const char* text : {"{oops", R"({"kind":"tessel","data":{"name":5}})", R"({"kind":7})"}) {
    auto r = import_tessel_profiles(text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().text().starts_with("不是合法的 JSON：")) << r.error().text();
  }
  // A single profile is imported whatever its authType.
  auto single = import_tessel_profiles(R"({"kind":"tessel","data":{"name":"x","authType":"oauth"}})");
  ASSERT_TRUE(single) << single.error().display();
  EXPECT_EQ(single->providers.size(), 1u);
  EXPECT_FALSE(single->bundle);
}

TEST_F(ShareTest, TesselExportReadsBack) {
  auto id = create(R"({"name":"Claude","endpoint":"https://api.anthropic.com","model":""})");
  const std::string doc = ok("export_provider_tessel", fmt::format(R"({{"id":{}}})", id));
  EXPECT_EQ(doc,
            "{\n  \"data\": {\n    \"apiKey\": \"\",\n    \"baseURL\": \"https://api.anthropic.com\",\n"
            "    \"model\": \"\",\n    \"name\": \"Claude\",\n    \"provider\": \"anthropic\"\n  },\n"
            "  \"kind\": \"tessel\",\n  \"v\": 1\n}");
  auto back = ok("import_provider_config", json{{"share", doc}}.dump());
  EXPECT_EQ(back["model"], "claude-opus-4-8");
  EXPECT_EQ(back["extra"], R"({"protocol":"anthropic"})");
  EXPECT_EQ(back["has_key"], false);

  auto image = create(R"({"name":"I","endpoint":"e","model":"m","kind":"image"})");
  EXPECT_EQ(err("export_provider_tessel", fmt::format(R"({{"id":{}}})", image))["message"],
            "参数无效: tessel 只能表达对话供应商；生图 / 视频 / 配音请用 Scrivane 分享串");
  EXPECT_EQ(err("export_provider_tessel", R"({"id":999})")["message"], "未找到: 供应商 '999' 不存在");
}

}  // namespace
}  // namespace scrivane::ai
