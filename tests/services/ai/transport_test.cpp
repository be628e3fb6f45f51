#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/ai/ai_support.h"
#include "services/ai/mod.h"
#include "support/log_capture.h"

namespace scrivane::ai {
namespace {

const std::vector<ChatMessage> kMessages = {
    {"system", "你是写作助手。"}, {"user", "写一句开头"}, {"system", "只用中文。"}};

std::vector<std::string> keys_of(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(ChatTransport, OpenAiCompatibleRequestAndReply) {
  FakeAiServer ai;
  ai.script("POST", "/v1/chat/completions", FakeReply::json_text(fake_ai::openai_completion("从前有座山。")));
  auto provider = fake_provider(ai);
  auto reply = chat_complete(0.7f, std::nullopt, provider, kMessages);
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(*reply, "从前有座山。");

  auto requests = ai.requests("/v1/chat/completions");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(r.header("x-api-key"), std::nullopt);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Key order is part of the wire format; no max_tokens without a limit.
  auto body = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"model", "messages", "stream", "temperature"}));
  EXPECT_EQ(body["stream"], false);
  EXPECT_NE(r.body.find(R"("temperature":0.7})"), std::string::npos) << r.body;
  EXPECT_EQ(body["messages"].size(), 3u);
  EXPECT_EQ(body["messages"][0], (nlohmann::ordered_json{{"role", "system"}, {"content", "你是写作助手。"}}));
}

TEST(ChatTransport, AnthropicRequestAndReply) {
  FakeAiServer ai;
  nlohmann::json message = {
      {"content",
       {{{"type", "text"}, {"text", "甲"}}, {{"type", "tool_use"}, {"id", "t1"}, {"name", "x"}, {"input", nlohmann::json::object()}},
        {{"type", "text"}, {"text", "乙"}}}}};
  ai.script("POST", "/v1/messages", FakeReply::json(message));
  auto provider = fake_provider(ai, /*anthropic=*/true, "claude-opus-5", "sk-ant-1");
  provider.endpoint = ai.url("");  // no path: the Anthropic base gains /v1
  auto reply = chat_complete(0.3f, std::nullopt, provider, kMessages);
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(*reply, "甲乙");

  auto requests = ai.requests("/v1/messages");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.header("x-api-key"), "sk-ant-1");
  EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("Authorization"), std::nullopt);
  auto body = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"model", "max_tokens", "messages", "stream", "system"}));
  EXPECT_EQ(body["max_tokens"], 8192);
  EXPECT_EQ(body["system"], "你是写作助手。\n\n只用中文。");
  EXPECT_EQ(body["messages"], (nlohmann::ordered_json::array({{{"role", "user"}, {"content", "写一句开头"}}})));

  auto no_system = build_anthropic_body("m", std::vector<ChatMessage>{{"user", "x"}}, 100, true);
  EXPECT_FALSE(no_system.contains("system"));
  EXPECT_EQ(no_system["max_tokens"], 100);
  EXPECT_EQ(no_system["stream"], true);
}

TEST(ChatTransport, OutputLimitFromThePreset) {
  ChatProviderConfig deepseek;
  deepseek.endpoint = " HTTPS://API.DEEPSEEK.COM/v1 ";
  deepseek.model = " deepseek-flash ";
  ChatProviderConfig unknown_model = deepseek;
  unknown_model.model = "deepseek-legacy";
  ChatProviderConfig custom;
  custom.endpoint = "http://relay.example/v1";
  custom.model = "deepseek-flash";
  ChatProviderConfig claude;
  claude.is_anthropic = true;
  claude.model = "claude-opus-5";

  struct Case {
    const char* name;
    const ChatProviderConfig* provider;
    std::optional<std::uint32_t> asked;
    std::optional<std::uint32_t> sent;
  } cases[] = {
      {"below the listed limit", &deepseek, 100000, 100000},
      {"above the listed limit", &deepseek, 500000, 384000},
      {"listed, none asked", &deepseek, std::nullopt, std::nullopt},
      {"unlisted model", &unknown_model, 500000, 500000},
      {"host without preset", &custom, 500000, 500000},
      {"anthropic, unlisted limit", &claude, std::nullopt, std::nullopt},
      {"anthropic, asked", &claude, 1000, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(preset_max_output_tokens(*c.provider, c.asked), c.sent) << c.name;
}

TEST(ChatTransport, StatusErrors) {
  const std::string long_body(300, 'x');
  const std::string key_advice = "API Key 无效或已过期，请在 设置 → AI 供应商 检查该聊天供应商的 API Key";
  const std::string overflow =
      "上下文超出模型窗口：作品设定 / 前文 / 章纲加起来超过了这个模型能接受的长度。建议换更大窗口的模型，或精简设定集后重试。\n原始错误：";
  struct Case {
    std::uint16_t status;
    std::string body;
    ProviderErrorKind kind;
    std::string detail;
  } cases[] = {
      {429, "slow down", ProviderErrorKind::RateLimited,
       "供应商限流（HTTP 429）: 请求太频繁或额度已用完，请稍后重试；一直如此请检查供应商账户的额度（服务返回：slow down）"},
      {503, "busy", ProviderErrorKind::ServerError,
       "供应商服务端错误（HTTP 503）: 供应商服务暂时出错，请稍后重试；一直如此请换一个供应商或模型（服务返回：busy）"},
      {401, long_body, ProviderErrorKind::ClientError,
       "请求被拒绝（HTTP 401）: " + key_advice + "（服务返回：" + std::string(200, 'x') + "…）"},
      // What a writer meets: the advice, the service's message, no JSON or web page.
      {401, R"({"error": {"message": "Incorrect API key provided: sk-***", "type": "invalid_request_error"}})",
       ProviderErrorKind::ClientError, "请求被拒绝（HTTP 401）: " + key_advice + "（服务返回：Incorrect API key provided: sk-***）"},
      {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", ProviderErrorKind::ServerError,
       "供应商服务端错误（HTTP 502）: 供应商服务暂时出错，请稍后重试；一直如此请换一个供应商或模型"},
      {403, R"({"error":"forbidden region"})", ProviderErrorKind::ClientError,
       "请求被拒绝（HTTP 403）: API Key 没有调用该模型的权限（或账户受限），请在 设置 → AI 供应商 检查 API Key 和模型"
       "（服务返回：forbidden region）"},
      {400, R"({"error":{"message":"temperature out of range"}})", ProviderErrorKind::ClientError,
       "请求被拒绝（HTTP 400）: temperature out of range"},
      {400, R"({"code":7})", ProviderErrorKind::ClientError, "请求被拒绝（HTTP 400）: 供应商没有说明原因，请稍后重试"},
      {400, "  <!DOCTYPE html><title>x</title>", ProviderErrorKind::ClientError,
       "请求被拒绝（HTTP 400）: 供应商返回了一个网页而不是接口的回复，请在 设置 → AI 供应商 检查端点地址"},
      {413, "big", ProviderErrorKind::ClientError, "请求被拒绝（HTTP 413）: " + overflow + "big"},
      // An output-limit complaint is not an overflow, even with an overflow phrase.
      {400, "max_tokens: too many tokens", ProviderErrorKind::ClientError,
       "请求被拒绝（HTTP 400）: max_tokens: too many tokens"},
      {400, "max_tokens exceeds the Context Window", ProviderErrorKind::ClientError,
       "请求被拒绝（HTTP 400）: " + overflow + "max_tokens exceeds the Context Window"},
      {422, "输入超出模型限制", ProviderErrorKind::ClientError, "请求被拒绝（HTTP 422）: " + overflow + "输入超出模型限制"},
      {404, "输入超出模型限制", ProviderErrorKind::ClientError,
       "端点不存在（HTTP 404）: 端点地址或模型名不对，请在 设置 → AI 供应商 检查该聊天供应商的端点和模型（服务返回：输入超出模型限制）"},
  };
  for (const auto& c : cases) {
    auto e = provider_error_from_status(c.status, c.body);
    EXPECT_EQ(e.kind(), AppError::Kind::Provider);
    EXPECT_EQ(e.provider_error_kind(), c.kind) << c.status;
    EXPECT_EQ(e.status(), c.status);
    EXPECT_EQ(e.display(), c.detail);
  }
  EXPECT_EQ(truncate_chars("一二三四", 3), "一二三…");
  EXPECT_EQ(truncate_chars("一二三", 3), "一二三");
  EXPECT_EQ(extract_error_message(R"({"error":{"message":"bad key","type":"auth"}})"), "bad key");
  EXPECT_EQ(extract_error_message(R"({"error":"plain"})"), R"({"error":"plain"})");
}

TEST(ChatTransport, RateLimitAndRejectionThroughTheWire) {
  FakeAiServer ai;
  ai.script("POST", "/v1/chat/completions", FakeReply::error(429, "rate limit reached"));
  ai.script("POST", "/v1/messages", FakeReply::error(400, "prompt is too long: 300000 tokens"));
  test::LogCapture log{std::string(kProviderLogTarget)};
  auto e = chat_complete(std::nullopt, std::nullopt, fake_provider(ai), kMessages);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().provider_error_kind(), ProviderErrorKind::RateLimited);
  EXPECT_TRUE(e.error().display().starts_with("供应商限流（HTTP 429）: 请求太频繁")) << e.error().display();
  EXPECT_TRUE(e.error().display().ends_with("（服务返回：rate limit reached）")) << e.error().display();
  // The body as it came is in the log.
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("供应商回复 HTTP 429: {")) << log.messages()[0];
  EXPECT_TRUE(log.contains("rate limit reached"));
  EXPECT_EQ(to_command_error(e.error()).code, "PROVIDER_RATE_LIMITED");

  // Anthropic errors show the service's message, not the whole body.
  auto a = chat_complete(std::nullopt, std::nullopt, fake_provider(ai, true), kMessages);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().display(),
            "请求被拒绝（HTTP 400）: 上下文超出模型窗口：作品设定 / 前文 / 章纲加起来超过了这个模型能接受的长度。"
            "建议换更大窗口的模型，或精简设定集后重试。\n原始错误：prompt is too long: 300000 tokens");
}

TEST(ChatTransport, ReplyReading) {
  struct Case {
    const char* body;
    std::optional<std::string> text;  // nullopt: a Decode error
  } cases[] = {
      {R"({"choices":[{"message":{"content":"好"}},{"message":{"content":"坏"}}]})", "好"},
      {R"({"choices":[]})", ""},
      {R"({"choices":[{"message":{"content":null}}]})", ""},
      {R"({"choices":[{"message":{}}]})", ""},
      {R"({"id":"x"})", std::nullopt},
      {R"({"choices":[{"delta":{}}]})", std::nullopt},
      {R"({"choices":[{"message":{"content":3}}]})", std::nullopt},
      {R"({"choices":{}})", std::nullopt},
      {"not json", std::nullopt},
  };
  FakeAiServer ai;
  auto provider = fake_provider(ai);
  for (const auto& c : cases) {
    ai.clear_scripts();
    ai.script("POST", "/v1/chat/completions", FakeReply::json_text(c.body));
    auto r = chat_complete(std::nullopt, std::nullopt, provider, kMessages);
    if (c.text) {
      ASSERT_TRUE(r) << c.body << " " << r.error().display();
      EXPECT_EQ(*r, *c.text);
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::Decode);
      EXPECT_EQ(r.error().status(), std::nullopt);
      EXPECT_TRUE(r.error().display().starts_with("响应解析失败: ")) << r.error().display();
      EXPECT_EQ(r.error().display().find("解析响应失败"), std::string::npos) << r.error().display();
    }
  }
}

TEST(ChatTransport, TransportFailures) {
  ChatProviderConfig nowhere;
  nowhere.endpoint = "http://127.0.0.1:" + std::to_string(test::fake_ai::unused_loopback_port()) + "/v1";
  nowhere.api_key = "sk-x";
  auto e = chat_complete(std::nullopt, std::nullopt, nowhere, kMessages);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().provider_error_kind(), ProviderErrorKind::Network);
  EXPECT_EQ(e.error().status(), std::nullopt);
  EXPECT_EQ(e.error().display(), "网络错误: 连不上服务（地址不可达或网络不通），请检查网络和服务地址后重试");

  FakeAiServer ai;
  ai.script("POST", "/v1/chat/completions",
            FakeReply::json_text(fake_ai::openai_completion("晚了")).with_head_delay(std::chrono::milliseconds(1500)));
  auto slow = fake_provider(ai);
  slow.client = tessel::HttpClient::build({std::chrono::milliseconds(1000), std::nullopt, std::chrono::milliseconds(200)}).value();
  auto t = chat_complete(std::nullopt, std::nullopt, slow, kMessages);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().provider_error_kind(), ProviderErrorKind::Timeout);
  EXPECT_EQ(t.error().display(), "请求超时: 服务迟迟没有回应，请稍后重试；一直超时请检查网络");

  tessel::HttpError chained(tessel::HttpErrorKind::Connect, "请求 POST u 失败", {"a", "a", "b", "c", "d", "e", "f", "g", "h", "i"});
  EXPECT_EQ(tessel::describe_error_chain(chained), "a → b → c → d → e → f → g");
  EXPECT_EQ(tessel::describe_error_chain(tessel::HttpError(tessel::HttpErrorKind::Other, "x")), "");
  // Each failure says its kind once: the kind's word, then what to do.
  const std::pair<tessel::HttpErrorKind, std::string_view> said[] = {
      {tessel::HttpErrorKind::Other, "网络错误: 请检查网络和服务地址后重试"},
      {tessel::HttpErrorKind::Body, "网络错误: 传输中途断开，内容不完整，请稍后重试"},
      {tessel::HttpErrorKind::Decode, "响应解析失败: 服务返回的内容无法读取（不是正常的接口回复），请确认服务地址和端口指向的是正确的接口"},
      {tessel::HttpErrorKind::Timeout, "请求超时: 服务迟迟没有回应，请稍后重试；一直超时请检查网络"},
  };
  for (const auto& [kind, text] : said)
    for (std::string_view context : {"请求失败", "流读取失败"})
      EXPECT_EQ(provider_error_from_transport(tessel::HttpError(kind, "x"), context).display(), text) << context;
}

TEST(ChatTransport, AnEchoedKeyNeverReachesTheErrorText) {
  FakeAiServer ai;
  ai.script("POST", "/v1/chat/completions", FakeReply::error(401, "Incorrect API key provided: sk-echo-4242."));
  auto e = chat_complete(std::nullopt, std::nullopt, fake_provider(ai, false, "m", "sk-echo-4242"), kMessages);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().display().find("sk-echo-4242"), std::string::npos) << e.error().display();
  EXPECT_NE(e.error().display().find("Incorrect API key provided: ***."), std::string::npos);
  EXPECT_EQ(e.error().provider_error_kind(), ProviderErrorKind::ClientError);
  EXPECT_EQ(e.error().status(), 401);
}

TEST(ChatTransport, EmptyReplyIsRefusedWhereItWouldOverwrite) {
  EXPECT_EQ(require_non_empty_reply("摘要").value(), "摘要");
  for (const char* blank : {"", "  \n"}) {
    auto r = require_non_empty_reply(blank);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::Decode);
    EXPECT_EQ(r.error().display(), "响应解析失败: 模型返回了空内容，未保存任何修改");
  }
}

}  // namespace
}  // namespace scrivane::ai
