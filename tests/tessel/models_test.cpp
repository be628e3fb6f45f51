#include "tessel/models.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_ai.h"

namespace tessel {
namespace {

using scrivane::test::FakeAiServer;
using scrivane::test::FakeReply;
namespace fake_ai = scrivane::test::fake_ai;
using nlohmann::json;

std::string fmt_url(int port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

TEST(IsChatModel, TellsChatModelsFromTheRest) {
  for (const char* id : {"gpt-5.6-terra", "deepseek-v4-pro", "claude-opus-5", "qwen-plus", "kimi-k3"})
    EXPECT_TRUE(is_chat_model(id)) << id;
  for (const char* id : {"text-embedding-3-small", "whisper-1", "FLUX.1-dev", "gpt-image-1",
                         "doubao-seedance-1-0-pro-250528", "lora/anything", "LoRA/x", "  ", "",
                         "qwen-tts-preview", "paraformer-asr-v2", "deepseek-ocr", "bASRa", "llama-guard-4",
                         "BAAI/bge-m3", "omni-moderation-latest"})
    EXPECT_FALSE(is_chat_model(id)) << id;

  const std::vector<std::string> ids = {"tts-1", "gpt-x", "dall-e-3", "glm-5"};
  auto it = ids.begin();
  EXPECT_EQ(first_chat_model(it, ids.end()), "gpt-x");
  EXPECT_EQ(first_chat_model(it, ids.end()), "glm-5");
  EXPECT_EQ(first_chat_model(it, ids.end()), std::nullopt);
}

TEST(ReadModelLimits, NumbersFromEntriesAndTopProvider) {
  struct Case {
    const char* entry;
    std::optional<ModelLimits> want;
  };
  const Case cases[] = {
      {R"({"id":"a","context_length":4096,"top_provider":{"context_length":8192}})", ModelLimits{"a", 8192, std::nullopt}},
      {R"({"id":"b","max_tokens":"16384"})", ModelLimits{"b", std::nullopt, 16384}},
      {R"({"id":"c","context_length":0})", std::nullopt},
      {R"({"id":"d","context_window":" +200000 ","max_output_tokens":8192.0})", ModelLimits{"d", 200000, 8192}},
      {R"({"id":"e","max_context_length":-5,"max_input_tokens":1e12})", ModelLimits{"e", 4294967295u, std::nullopt}},
      {R"({"id":"f","context_length":4294967296})", std::nullopt},
      {R"({"id":"g","context_length":"12a"})", std::nullopt},
      {R"({"context_length":100})", std::nullopt},
      {R"("just-an-id")", std::nullopt},
      {R"({"id":"h","top_provider":{"max_completion_tokens":null},"max_completion_tokens":null,"max_tokens":77})",
       ModelLimits{"h", std::nullopt, 77}},
  };
  for (const Case& c : cases) EXPECT_EQ(model_limits_of(json::parse(c.entry)), c.want) << c.entry;

  json entries = json::parse(R"([{"id":"x"},{"id":"y","max_tokens":5},"z",{"id":"w","context_length":9}])");
  auto it = entries.begin();
  EXPECT_EQ(read_model_limits(it, entries.end())->id, "y");
  EXPECT_EQ(read_model_limits(it, entries.end())->id, "w");
  EXPECT_EQ(read_model_limits(it, entries.end()), std::nullopt);
}

// Every call of now() moves time on by 40 ms.
class SteppingClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return t_ += std::chrono::milliseconds(40); }
  void sleep_for(std::chrono::milliseconds d) override { t_ += d; }

 private:
  std::chrono::steady_clock::time_point t_{};
};

class ModelListingTest : public ::testing::Test {
 protected:
  FakeAiServer ai;

  ListModelsRequest request(std::string base, std::string key = "sk-test") {
    ListModelsRequest r;
    r.base_url = std::move(base);
    r.api_key = std::move(key);
    return r;
  }
};

TEST_F(ModelListingTest, ListsAndSortsModels) {
  json body = {{"object", "list"},
               {"data",
                {{{"id", "gpt-5.6-terra"}},
                 {{"id", "text-embedding-3-small"}},
                 {{"id", " gpt-5.6-terra "}},
                 {{"id", "whisper-1"}},
                 {{"id", ""}},
                 {{"id", "deepseek-v4-pro"},
                  {"context_length", 128000},
                  {"top_provider", {{"context_length", 200000}}},
                  {"max_tokens", "16384"}}}}};
  ai.script("GET", "/v1/models", FakeReply::json(body));
  ListModelsRequest r = request(ai.url("/v1"));
  r.model = "deepseek-v4-pro";
  SteppingClock clock;
  auto listing = list_provider_models(r, clock);
  ASSERT_TRUE(listing) << listing.error().display();
  EXPECT_EQ(listing->models, (std::vector<std::string>{"gpt-5.6-terra", "deepseek-v4-pro"}));
  EXPECT_EQ(listing->other_models, (std::vector<std::string>{"text-embedding-3-small", "whisper-1"}));
  EXPECT_EQ(listing->limits, (std::vector<ModelLimits>{{"deepseek-v4-pro", 200000, 16384}}));
  EXPECT_EQ(listing->requested_limits, (ModelLimits{"deepseek-v4-pro", 200000, 16384}));
  EXPECT_TRUE(listing->model_found);
  EXPECT_EQ(listing->latency_ms, 40u);

  auto seen = ai.requests("/v1/models");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-test");
  EXPECT_FALSE(seen[0].header("x-api-key"));

  r.model = "gpt-9";
  EXPECT_FALSE(list_provider_models(r)->model_found);
}

TEST_F(ModelListingTest, AnthropicHeadersAndBase) {
  ai.script("GET", "/v1/models", FakeReply::json_text(fake_ai::models_list({"claude-opus-5", "claude-haiku-4-5"})));
  ListModelsRequest r = request(ai.url(), "sk-ant-1");
  r.openai_compatible = false;
  auto listing = list_provider_models(r);
  ASSERT_TRUE(listing) << listing.error().display();
  EXPECT_EQ(listing->models.size(), 2u);
  auto seen = ai.requests("/v1/models");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("x-api-key"), "sk-ant-1");
  EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(seen[0].header("Authorization"));
}

TEST_F(ModelListingTest, OddButValidListings) {
  // Without a key no key header goes out; an array of ids; no chat model at all.
  ai.script("GET", "/v1/models", FakeReply::json(json::array({"a", "a ", "b"})));
  ai.script("GET", "/v2/models", FakeReply::json_text(fake_ai::models_list({"tts-1", "whisper-1"})));
  auto plain = list_provider_models(request(ai.url("/v1"), ""));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->models, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(ai.requests("/v1/models")[0].header("Authorization"));

  auto speech = list_provider_models(request(ai.url("/v2")));
  ASSERT_TRUE(speech);
  EXPECT_EQ(speech->models, (std::vector<std::string>{"tts-1", "whisper-1"}));
  EXPECT_TRUE(speech->other_models.empty());
}

TEST_F(ModelListingTest, FailuresAreClassified) {
  ai.script("GET", "/auth/models", FakeReply::error(401, "  Incorrect API key provided  "));
  ai.script("GET", "/forbidden/models", FakeReply::text("no", "text/plain", 403));
  ai.script("GET", "/busy/models", FakeReply::json(json{{"message", "try later"}}, 429));
  ai.script("GET", "/broken/models", FakeReply::json(json{{"error", "upstream died"}}, 500));
  ai.script("GET", "/page/models", FakeReply::html());
  ai.script("GET", "/v1/page/models", FakeReply::text("not json at all"));

  auto fails = [&](std::string base) {
    auto r = list_provider_models(request(std::move(base)));
    EXPECT_FALSE(r);
    return r ? VerifyError::malformed("unexpected success") : r.error();
  };
  EXPECT_EQ(fails(ai.url("/auth")), VerifyError::auth_failed("Incorrect API key provided"));
  EXPECT_EQ(fails(ai.url("/forbidden")), VerifyError::auth_failed("HTTP 403"));
  EXPECT_EQ(fails(ai.url("/busy")), VerifyError::malformed("try later"));
  EXPECT_EQ(fails(ai.url("/broken")), VerifyError::malformed("upstream died"));
  // 404 (nothing is scripted at the root): the suggestion adds the version.
  EXPECT_EQ(fails(ai.url()), VerifyError::not_found(ai.url("/models"), ai.url("/v1")));
  EXPECT_EQ(fails(ai.url("/v1")), VerifyError::not_found(ai.url("/v1/models"), std::nullopt));
  // A 200 that is not JSON reads like a wrong path.
  EXPECT_EQ(fails(ai.url("/page")), VerifyError::not_found(ai.url("/page/models"), ai.url("/page/v1")));
  EXPECT_EQ(fails(ai.url("/v1/page")), VerifyError::not_found(ai.url("/v1/page/models"), std::nullopt));
  EXPECT_EQ(VerifyError::auth_failed("x").display(), "密钥无效或已过期：x");
}

TEST_F(ModelListingTest, UnreachableEndpoints) {
  const int port = fake_ai::unused_loopback_port();
  auto r = list_provider_models(request(fmt_url(port, "/v1")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), VerifyError::unreachable(false));
  // The proxy hint follows the official hosts named anywhere in the URL.
  auto hinted = list_provider_models(request(fmt_url(port, "/api.openai.com/v1")));
  ASSERT_FALSE(hinted);
  EXPECT_EQ(hinted.error(), VerifyError::unreachable(true));
}

TEST_F(ModelListingTest, RequiredExtrasAndBaseUrls) {
  ListModelsRequest volc = request(ai.url("/v1"));
  volc.preset_id = "volc_tts";
  EXPECT_EQ(list_provider_models(volc).error(), VerifyError::missing_extra_field("appid"));
  volc.extras = {{"appid", "   "}};
  EXPECT_EQ(list_provider_models(volc).error(), VerifyError::missing_extra_field("appid"));
  EXPECT_EQ(ai.request_count(), 0u);
  volc.extras = {{"appid", "123"}};
  ai.script("GET", "/v1/models", FakeReply::json_text(fake_ai::models_list({"volcano_tts"})));
  EXPECT_TRUE(list_provider_models(volc));

  ListModelsRequest empty = request("  ");
  EXPECT_EQ(list_provider_models(empty).error(), VerifyError::missing_extra_field("base_url"));
  empty.preset_id = "claude_code";
  empty.openai_compatible = false;
  EXPECT_EQ(list_provider_models(empty).error(), VerifyError::missing_extra_field("base_url"));
  empty.preset_id = "anthropic_official";
  EXPECT_EQ(model_listing_url(empty), official_anthropic_base_url() + "/models");
  empty.preset_id = "deepseek";
  empty.openai_compatible = true;
  EXPECT_EQ(model_listing_url(empty), "https://api.deepseek.com/v1/models");
  empty.preset_id = "not_a_preset";
  EXPECT_EQ(model_listing_url(empty).error(), VerifyError::missing_extra_field("base_url"));
}

}  // namespace
}  // namespace tessel
