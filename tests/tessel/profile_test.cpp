/*
 * Pins the readers that turn imported JSON into profiles, hints, envelopes and bundles, and the
 * step that picks a chat protocol for a profile. A reader gives a result that tests false when the
 * input is refused, so the cases check either the value behind it or the refusal. The protocol
 * cases go through profile_of, so they depend on the profile reader working first.
 */
#include "tessel/profile.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tessel {
namespace {

using nlohmann::json;

// A refused text is recorded as a failure, yet an empty profile comes back, so the caller can go
// on to its other cases without touching a missing value.
ProviderProfile profile_of(const char* text) {
  auto p = read_provider_profile(json::parse(text));
  EXPECT_TRUE(p) << text << ": " << (p ? "" : p.error());
  return p ? *p : ProviderProfile{};
}

TEST(InterchangeReaders, ProfileFieldsAndAliases) {
  for (const char* text : {R"({"baseURL":"https://h/v1"})", R"({"baseUrl":"https://h/v1"})",
                           R"({"base_url":"https://h/v1"})"})
    EXPECT_EQ(profile_of(text).base_url, "https://h/v1");

  ProviderProfile p = profile_of(
      R"({"name":"我的","provider":"openai","apiKey":"k","model":"m","tool_id":"codex","auth_type":"oauth","extra":1})");
  EXPECT_EQ(p.name, "我的");
  EXPECT_EQ(p.provider, "openai");
  EXPECT_EQ(p.api_key, "k");
  EXPECT_EQ(p.model, "m");
  EXPECT_EQ(p.tool_id, "codex");
  EXPECT_EQ(p.auth_type, "oauth");
  EXPECT_FALSE(p.hints);
  EXPECT_EQ(profile_of("{}").name, "");

  // A field given under two spellings is refused rather than one of them winning, and a null name
  // is an error although a missing one reads as empty.
  for (const char* bad : {R"({"baseURL":"a","baseUrl":"b"})", R"({"apiKey":"a","api_key":"b"})",
                          R"({"model":5})", R"({"name":null})", R"({"hints":"claude"})", R"("profile")",
                          R"({"hints":["a","b"]})", R"({"hints":{"toolId":1}})"}) {
    auto r = read_provider_profile(json::parse(bad));
    EXPECT_FALSE(r) << bad;
  }
  EXPECT_EQ(read_provider_profile(json::parse(R"({"baseURL":"a","baseUrl":"b"})")).error(),
            "字段 baseURL 重复（同时给出了 baseURL 和 baseUrl）");
}

TEST(InterchangeReaders, HintsForms) {
  // The outer value tells whether the read worked, the inner one whether there are hints, so null
  // is a successful read with none.
  EXPECT_FALSE(*read_hints(json(nullptr)));
  EXPECT_EQ((*read_hints(json::parse(R"({"toolId":"claude-code"})")))->tool_id, "claude-code");
  EXPECT_EQ((*read_hints(json::parse(R"({"tool_id":"x"})")))->tool_id, "x");
  EXPECT_EQ((*read_hints(json::parse(R"(["cursor"])")))->tool_id, "cursor");
  // An empty list or a null toolId still gives a hints object, just one without a tool id.
  EXPECT_FALSE((*read_hints(json::parse(R"([])")))->tool_id);
  EXPECT_FALSE((*read_hints(json::parse(R"({"toolId":null})")))->tool_id);
  EXPECT_FALSE(read_hints(json::parse(R"({"toolId":"a","tool_id":"b"})")));
}

TEST(InterchangeReaders, EnvelopeAndBundle) {
  json doc = json::parse(R"({"data":{"x":1},"other":true})");
  auto env = read_envelope(doc);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->kind, "");
  EXPECT_EQ(env->v, 1u);
  ASSERT_NE(env->data, nullptr);
  EXPECT_EQ((*env->data)["x"], 1);

  EXPECT_EQ(read_envelope(json::parse(R"({"kind":"tessel.bundle","v":2})"))->v, 2u);
  EXPECT_EQ(read_envelope(json::parse(R"({"kind":"tessel","data":null})"))->data, nullptr);
  for (const char* bad : {R"({"v":-1})", R"({"v":"1"})", R"({"v":1.5})", R"({"kind":3})", "[]"})
    EXPECT_FALSE(read_envelope(json::parse(bad))) << bad;

  json bundle = json::parse(R"({"profiles":[{"name":"a"},"not an object",{"name":"b"}]})");
  auto data = read_bundle_data(bundle);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->api_profiles.size(), 3u);
  // The entry of the wrong type keeps its place among the three, so code that walks the list has
  // to check the entries itself.
  EXPECT_TRUE(data->api_profiles[1]->is_string());
  EXPECT_TRUE(read_bundle_data(json::object())->api_profiles.empty());
  EXPECT_EQ(read_bundle_data(json::parse(R"({"api_profiles":[{}]})"))->api_profiles.size(), 1u);
  EXPECT_FALSE(read_bundle_data(json::parse(R"({"api_profiles":[],"profiles":[]})")));
  EXPECT_FALSE(read_bundle_data(json::parse(R"({"api_profiles":{}})")));
  EXPECT_FALSE(read_bundle_data(json::parse(R"([])")));
}

TEST(InferProfileProtocol, DecidesTheProtocolAndTrims) {
  struct Case {
    const char* profile;
    ChatProtocol protocol;
  };
  // The openai provider with a claude-opus model gives Anthropic, but my-claude-model does not, so
  // claude has to lead the model name. The provider may hold it further in and in capitals. A hint
  // of blanks falls back to the top-level toolId, while the hint codex beats claude-code.
  const Case cases[] = {
      {R"({"provider":"openai","model":"claude-opus-4-8"})", ChatProtocol::Anthropic},
      {R"({"provider":"My CLAUDE relay","model":"gpt-5"})", ChatProtocol::Anthropic},
      {R"({"provider":"","model":"","toolId":"claude-code"})", ChatProtocol::Anthropic},
      {R"({"hints":{"toolId":"Anthropic-desktop"}})", ChatProtocol::Anthropic},
      {R"({"hints":{"toolId":"  "},"toolId":"claude-code"})", ChatProtocol::Anthropic},
      {R"({"hints":{"toolId":"codex"},"toolId":"claude-code"})", ChatProtocol::OpenAiCompatible},
      {R"({"provider":"openai","model":"gpt-5.6-terra"})", ChatProtocol::OpenAiCompatible},
      {R"({"model":"my-claude-model"})", ChatProtocol::OpenAiCompatible},
  };
  for (const Case& c : cases) EXPECT_EQ(infer_profile_protocol(profile_of(c.profile)).protocol, c.protocol) << c.profile;

  ImportedProfile out = infer_profile_protocol(
      profile_of(R"({"name":" 名字 ","provider":" openai ","baseURL":" https://h/v1 ","apiKey":" k ","model":"  "})"));
  EXPECT_EQ(out, (ImportedProfile{"名字", "openai", "https://h/v1", "k", "", ChatProtocol::OpenAiCompatible, true}));
}

}  // namespace
}  // namespace tessel
