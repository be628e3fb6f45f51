/*
 * Runs the commands that test an AI provider or list its models, and checks both what they answer
 * and what reached a fake server. Each test scripts replies by method and path, invokes a command
 * with JSON arguments, then reads the recorded requests, which tells a check that stopped at
 * validation from one that asked the service. Requests pile up in the fixture's server, so a count
 * speaks for one step only after clear_requests. Chat providers are tested by a short chat call,
 * the image and video ones by a model listing.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/ai_support.h"
#include "services/ai/crypto.h"
#include "services/ai/provider_test.h"
#include "services/ai/share.h"
#include "support/app_fixture.h"

namespace scrivane::ai {
namespace {

using nlohmann::json;

constexpr const char* kModels = "/v1/models";

class ProviderCheckTest : public test::AppTest {
 protected:
  test::FakeAiServer ai;
  std::string base() const { return ai.url("/v1"); }
  // The defaults pass validation, so a test blanks just the argument it is about. The key is named
  // apiKey here, while the input of create_provider spells it api_key.
  std::string config_args(const char* kind, const char* model = "m1", const char* key = "sk-1") {
    return json{{"endpoint", base()}, {"model", model}, {"apiKey", key}, {"kind", kind}}.dump();
  }
};

TEST_F(ProviderCheckTest, ChatSendsOnePingAndOtherKindsListModels) {
  // Both paths get a good reply, so a check that took the wrong one would succeed and be noticed
  // only through the request counts below.
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("pong")));
  ai.script("GET", kModels, FakeReply::json_text(fake_ai::models_list({"gpt-4o", "dall-e-3"})));

  EXPECT_TRUE(ok("test_provider_config", config_args("chat")).is_null());
  auto chats = ai.requests(kChat);
  ASSERT_EQ(chats.size(), 1u);
  auto body = chats[0].json();
  EXPECT_EQ(body["messages"], json::parse(R"([{"role":"user","content":"ping"}])"));
  EXPECT_EQ(body["max_tokens"], 16);
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_EQ(chats[0].header("Authorization"), "Bearer sk-1");
  EXPECT_TRUE(ai.requests(kModels).empty());

  ai.clear_requests();
  // A listing names no model, so the empty one is accepted here, whereas the chat check below
  // refuses a blank one.
  EXPECT_TRUE(ok("test_provider_config", config_args("image", "")).is_null());
  EXPECT_EQ(ai.requests(kModels).size(), 1u);
  EXPECT_EQ(ai.requests(kModels)[0].method, "GET");
  EXPECT_TRUE(ai.requests(kChat).empty());

  // The chat test needs a model; the key and endpoint come first.
  EXPECT_EQ(err("test_provider_config", config_args("chat", " "))["message"], "参数无效: 请先填写模型名");
  EXPECT_EQ(err("test_provider_config", config_args("image", "m", " "))["message"],
            "参数无效: 请先填写 API Key 再测试");
}

TEST_F(ProviderCheckTest, FailuresOfTheServiceAreCommandErrors) {
  ai.script("POST", kChat, FakeReply::error(401, "invalid api key"));
  auto e = err("test_provider_config", config_args("chat"));
  EXPECT_EQ(e["code"], "PROVIDER_CLIENT_ERROR");

  // The same 401 surfaces differently by path: the chat ping keeps a provider error code, the
  // listing becomes INTERNAL with a prefixed message. A caller cannot rely on the code alone for
  // both.
  ai.script("GET", kModels, FakeReply::error(401, "bad key"));
  auto listing = err("test_provider_config", config_args("video"));
  EXPECT_EQ(listing["code"], "INTERNAL");
  EXPECT_TRUE(listing["message"].get<std::string>().starts_with("连接测试失败：")) << listing;
}

TEST_F(ProviderCheckTest, AServiceThatNeverAnswersIsGivenUpInTheStatedTime) {
  // The test waits as long as a model listing does, not the 240 s a chapter may take per read.
  EXPECT_EQ(ping_client().limits().connect, std::chrono::milliseconds(10'000));
  EXPECT_EQ(ping_client().limits().total, std::chrono::milliseconds(20'000));

  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("pong"))
                               .with_head_delay(std::chrono::milliseconds(1500)));
  auto provider = fake_provider(ai);
  // The ping gets 300 ms in total against a reply held for 1500 ms. The expected text says 0.3
  // seconds, so the message is built from the limit of the client in use and not from the 20 s of
  // ping_client.
  provider.client = *tessel::HttpClient::build({std::chrono::milliseconds(1000), std::chrono::milliseconds(300), std::nullopt});
  const auto started = std::chrono::steady_clock::now();
  auto r = ping_chat_provider(provider);
  // The bound lies below the 1500 ms delay, so it can hold only if the call gave up without the
  // reply, and it leaves 900 ms of slack for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::Timeout);
  EXPECT_EQ(r.error().display(),
            "请求超时: 连接测试 0.3 秒内没有收到回复（服务收下了请求却迟迟不答），请稍后重试；一直如此请检查端点地址和模型名");
}

TEST_F(ProviderCheckTest, SpeechEndpointsAreCheckedByTheirPath) {
  auto args = [](const char* endpoint) {
    return json{{"endpoint", endpoint}, {"model", "volcano_tts"}, {"apiKey", "tok"}, {"kind", "tts"}}.dump();
  };
  EXPECT_TRUE(ok("test_provider_config", args("https://openspeech.bytedance.com/api/v1/tts/")).is_null());
  // The host is matched without regard to case, so this address is still held to the speech path,
  // and it fails because /tts is missing. A trailing slash, as above, is accepted.
  EXPECT_EQ(err("test_provider_config", args("https://OpenSpeech.bytedance.com/api/v1"))["message"],
            "火山语音配音端点应为 https://openspeech.bytedance.com/api/v1/tts");
}

TEST_F(ProviderCheckTest, FetchModels) {
  ai.script("GET", kModels, FakeReply::json_text(fake_ai::models_list({"gpt-4o", "deepseek-chat"})));
  // A service that cannot be reached is still a successful command, whose answer has ok false and
  // an error object, so this helper serves both outcomes. A blank endpoint, by contrast, fails the
  // command itself.
  auto fetch = [&](const json& args) { return ok("fetch_provider_models", args.dump()); };

  auto chat = fetch({{"endpoint", base()}, {"apiKey", "sk"}, {"kind", "chat"}});
  EXPECT_EQ(chat["ok"], true);
  EXPECT_EQ(chat["models"], json::parse(R"(["gpt-4o","deepseek-chat"])"));
  EXPECT_TRUE(chat["error"].is_null());
  EXPECT_TRUE(chat["message"].is_null());
  // Only chat models listed: nothing for a speech provider.
  EXPECT_EQ(fetch({{"endpoint", base()}, {"kind", "tts"}})["models"], json::array());

  // The stored key stands in for a blank one.
  auto id = ok("create_provider",
               json{{"input", {{"name", "p"}, {"endpoint", base()}, {"model", "m"}, {"api_key", "sk-stored"}}}}.dump())
                .get<std::int64_t>();
  ai.clear_requests();
  fetch({{"id", id}, {"endpoint", base()}, {"apiKey", " "}, {"kind", "chat"}});
  EXPECT_EQ(ai.requests(kModels).at(0).header("Authorization"), "Bearer sk-stored");

  const int closed = fake_ai::unused_loopback_port();
  auto down = fetch({{"endpoint", fmt::format("http://127.0.0.1:{}/v1", closed)}, {"kind", "chat"}});
  EXPECT_EQ(down["ok"], false);
  EXPECT_EQ(down["models"], json::array());
  EXPECT_EQ(down["latencyMs"], 0);
  EXPECT_EQ(down["error"]["code"], "unreachable");
  EXPECT_TRUE(down["message"].is_string());

  EXPECT_EQ(err("fetch_provider_models", R"({"endpoint":"  ","kind":"chat"})")["message"],
            "参数无效: 请先填写 API 端点");
}

TEST_F(ProviderCheckTest, StoredProvidersAndShares) {
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("pong")));
  auto chat = ok("create_provider",
                 json{{"input", {{"name", "c"}, {"endpoint", base()}, {"model", "m"}, {"api_key", "sk-c"}}}}.dump())
                  .get<std::int64_t>();
  EXPECT_TRUE(ok("test_provider_connection", json{{"id", chat}}.dump()).is_null());
  ASSERT_EQ(ai.requests(kChat).size(), 1u);
  EXPECT_EQ(ai.requests(kChat)[0].header("Authorization"), "Bearer sk-c");

  auto image = ok("create_provider",
                  json{{"input", {{"name", "i"}, {"endpoint", base()}, {"model", "m"}, {"kind", "image"}}}}.dump())
                   .get<std::int64_t>();
  EXPECT_EQ(err("test_provider_connection", json{{"id", image}}.dump())["message"],
            "参数无效: 该供应商尚未配置 API Key");
  EXPECT_EQ(err("test_provider_connection", R"({"id":999})")["message"], "未找到: 供应商 '999' 不存在");

  // A share without key fails before any request, endpoint and model given.
  auto share = ok("export_provider_config", json{{"id", chat}}.dump())["share"].get<std::string>();
  // The exported row holds sk-c, yet its share is refused for lacking a key, so an export leaves
  // the key out. Clearing first makes the count of 0 speak for this call alone.
  ai.clear_requests();
  EXPECT_EQ(err("test_provider_share", json{{"share", share}, {"endpoint", base()}, {"model", "m"}}.dump())["message"],
            "参数无效: 分享串不含 API Key，无法测试");
  EXPECT_EQ(ai.request_count(), 0u);

  // A tessel document carries its key; the arguments choose model and protocol.
  auto doc = json{{"kind", "tessel"}, {"data", {{"name", "t"}, {"baseURL", base()}, {"apiKey", "sk-t"}}}}.dump();
  EXPECT_EQ(err("test_provider_share", json{{"share", doc}}.dump())["message"], "参数无效: 请填写模型名再测试");
  // The model arrives trimmed, as m9. The refused call before it sent nothing, or the count of 1
  // below would not hold.
  EXPECT_TRUE(ok("test_provider_share", json{{"share", doc}, {"model", " m9 "}, {"protocol", "openai"}}.dump()).is_null());
  ASSERT_EQ(ai.requests(kChat).size(), 1u);
  EXPECT_EQ(ai.requests(kChat)[0].json()["model"], "m9");
  EXPECT_EQ(ai.requests(kChat)[0].header("Authorization"), "Bearer sk-t");
}

// The page's stop: a cancel through the request id drops a test that a silent
// service holds, well before the client's own limit, and one that overtakes
// its test keeps it from the service.
TEST_F(ProviderCheckTest, ACancelThroughTheRequestIdEndsTheTest) {
  using namespace std::chrono_literals;
  // The 120 s hold outlasts every wait in this test, so the late reply itself can never be what
  // ends a call.
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("pong")).with_head_delay(120s));
  ai.script("GET", kModels, FakeReply::json_text(fake_ai::models_list({"m"})).with_head_delay(120s));
  const auto stored = ok("create_provider",
                         json{{"input", {{"name", "c"}, {"endpoint", base()}, {"model", "m"}, {"api_key", "sk-c"}}}}.dump())
                          .get<std::int64_t>();
  const auto doc = json{{"kind", "tessel"}, {"data", {{"name", "t"}, {"baseURL", base()}, {"apiKey", "sk-t"}}}}.dump();
  struct Case {
    const char* command;
    json args;
  };
  const Case cases[] = {
      {"test_provider_config", json::parse(config_args("chat"))},
      {"test_provider_config", json::parse(config_args("image"))},
      {"test_provider_connection", {{"id", stored}}},
      {"test_provider_share", {{"share", doc}, {"model", "m"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    ai.clear_requests();
    const std::string id = fmt::format("test-{}", ++n);
    json args = c.args;
    args["requestId"] = id;
    // The command blocks until it has an answer, so it runs on its own thread. The lambda borrows
    // `c` and `args`; the future's destructor waits for the thread, so they outlive it even when
    // an ASSERT leaves early.
    auto running = std::async(std::launch::async, [&] { return invoke(c.command, args.dump()); });
    // The cancel must come after the request has arrived, or this would be the overtaken case
    // tested at the end. The loop polls for up to 2000 × 5 ms, about 10 s.
    for (int i = 0; i < 2000 && ai.request_count() < 1; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ai.request_count(), 1u);
    const auto stopped_at = std::chrono::steady_clock::now();
    ok("cancel_ai_request", json{{"requestId", id}}.dump());
    ASSERT_EQ(running.wait_for(15s), std::future_status::ready) << "the test still waits for the service";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
    const auto answer = running.get();
    EXPECT_EQ(answer.value.value("code", ""), "CANCELLED") << answer.value.dump();
    EXPECT_FALSE(state().ai_requests.contains(id));
  }

  ai.clear_requests();
  // No call runs under this id yet, so the cancel has to be remembered until the test with the
  // same id starts.
  ok("cancel_ai_request", R"({"requestId":"early"})");
  json early = json::parse(config_args("chat"));
  early["requestId"] = "early";
  EXPECT_EQ(err("test_provider_config", early.dump())["code"], "CANCELLED");
  EXPECT_EQ(ai.request_count(), 0u);
}

}  // namespace
}  // namespace scrivane::ai
