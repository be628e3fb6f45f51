/*
 * Drives the JSON reply path against a scripted service: a reply is stripped of its wrapping and
 * read, and a reply that can't be read leads to one repair request. Replies are scripted in the
 * order they are served, and the recorded requests then show how many were sent and what they
 * carried. Errors and cancellation must end the call before the repair. The last test covers the
 * helpers that build prompt text, which need no service.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/ai/ai_support.h"
#include "services/ai/json_repair.h"
#include "services/ai/retry.h"
#include "services/works/project.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

namespace scrivane::ai {
namespace {

// The repair test finds these two at the front of the second request, so the added messages start
// at index 2.
const std::vector<ChatMessage> kMessages = {{"system", "只输出 JSON"}, {"user", "列出卖点"}};

// With an object expected, the text is cut from the first opening brace to the last closing one,
// which turns a two-object array into text that is no longer JSON. Without both braces in that
// order, the text stays whole.
TEST(StripCodeFence, Cases) {
  struct Case {
    const char* text;
    bool object;
    const char* cleaned;
  } cases[] = {
      {"```json\n{\"a\":1}\n```", true, "{\"a\":1}"},
      {"  好的，结果如下：{\"a\":{\"b\":2}} 希望有用  ", true, "{\"a\":{\"b\":2}}"},
      {"[1, 2, 3]", true, "[1, 2, 3]"},                         // no braces: left to the reader
      {"[{\"a\":1},{\"b\":2}]", true, "{\"a\":1},{\"b\":2}"},  // cut to the brace span
      {"[{\"a\":1},{\"b\":2}]", false, "[{\"a\":1},{\"b\":2}]"},
      {"```JSON\n{\"a\":1}\n```", true, "{\"a\":1}"},          // a plain fence; the tag is cut by the span
      {"```\n[1]\n```", false, "[1]"},
      {"} 反了 {", true, "} 反了 {"},
      {"没有 JSON", false, "没有 JSON"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_code_fence(c.text, c.object), c.cleaned) << c.text;
}

// The provider's initializer asks the service for its URL, so the service must stay declared
// before it. The options point at the fixture's clock, which outlives each call.
class JsonReplyTest : public ::testing::Test {
 protected:
  CircuitBreaker breaker;
  FakeAiServer ai;
  ChatProviderConfig provider = fake_provider(ai);
  tessel::ManualClock clock;
  JsonReplyOptions options(bool object) {
    JsonReplyOptions o;
    o.temperature = 0.8f;
    // The label turns up at the start of the repair warning and of the final error, where the
    // tests look for it.
    o.label = "卖点提取";
    o.object_expected = object;
    o.clock = &clock;
    return o;
  }
};

TEST_F(JsonReplyTest, FencedReplyParsesWithoutRepair) {
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("```json\n{\"points\":[\"轻\"]}\n```")));
  auto r = generate_json_value(provider, breaker, kMessages, options(true));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ((*r)->at("points")[0], "轻");
  EXPECT_EQ(ai.requests(kChat).size(), 1u);
}

// Follows a repair from start to end: what the observer and the log see, then what the two
// requests held.
TEST_F(JsonReplyTest, ProseReplyGetsExactlyOneRepairRequest) {
  const std::string prose = "抱歉，我无法给出 JSON，但卖点是：轻、薄。";
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion(prose)));
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("[\"轻\",\"薄\"]")));
  std::vector<std::pair<bool, std::uint32_t>> observed;
  // No object is expected, so the bare array is accepted and the instruction asks for an array.
  auto o = options(false);
  o.observer = [&](bool repair, std::span<const ChatMessage>, const Result<std::string>& outcome, std::uint32_t n) {
    EXPECT_TRUE(outcome.has_value());
    observed.emplace_back(repair, n);
  };
  test::LogCapture log("scrivane_lib::services::ai");
  auto r = generate_json_value(provider, breaker, kMessages, o);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(**r, nlohmann::json::parse(R"(["轻","薄"])"));
  // The observer runs once for the first reply and once for the repaired one, in that order.
  EXPECT_EQ(observed, (std::vector<std::pair<bool, std::uint32_t>>{{false, 0}, {true, 0}}));
  EXPECT_TRUE(log.contains("卖点提取 JSON 解析失败，发起一次修复重试"));

  auto requests = ai.requests(kChat);
  ASSERT_EQ(requests.size(), 2u);
  auto first = requests[0].json();
  auto repair = requests[1].json();
  // The tolerance is tighter than float rounding: 0.8f widened to double is off by about 1.2e-8
  // and would fail, so the request must carry the decimal 0.8. The repair goes out at 0.2,
  // whatever the options say.
  EXPECT_NEAR(first["temperature"].get<double>(), 0.8, 1e-9);
  EXPECT_NEAR(repair["temperature"].get<double>(), 0.2, 1e-9);
  const auto& msgs = repair["messages"];
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[0], first["messages"][0]);
  EXPECT_EQ(msgs[1], first["messages"][1]);
  // The model gets its own unreadable reply back unchanged, as the assistant's turn, before the
  // instruction that refers to it.
  EXPECT_EQ(msgs[2], (nlohmann::json{{"role", "assistant"}, {"content", prose}}));
  EXPECT_EQ(msgs[3]["role"], "user");
  EXPECT_EQ(msgs[3]["content"],
            "你上面的输出不是合法的 JSON数组，无法被程序解析。请严格只重新输出合法的 JSON数组，不要任何解释、前后缀文字或 "
            "Markdown 代码围栏。");
  EXPECT_EQ(json_repair_instruction(true),
            "你上面的输出不是合法的 JSON对象，无法被程序解析。请严格只重新输出合法的 JSON对象，不要任何解释、前后缀文字或 "
            "Markdown 代码围栏。");
}

TEST_F(JsonReplyTest, StillBrokenAfterRepairEndsWithTheExcerpt) {
  // The opening part is 6 characters long, so the first x, where parsing stops, is column 7. With
  // no closing brace there is nothing to cut, and the excerpt holds those 6 characters and 194 of
  // the x's.
  const std::string broken = "{\"a\": " + std::string(250, 'x');
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("{不是 JSON}")));
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion(broken)));
  auto r = generate_json_value(provider, breaker, kMessages, options(true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Custom);
  const std::string text = r.error().display();
  // Position and excerpt both come from the second reply, not the first.
  EXPECT_EQ(text, "卖点提取解析失败（已修复重试）: 第 1 行第 7 列不是合法 JSON；模型原文: " + broken.substr(0, 200) + "…");
  EXPECT_EQ(ai.requests(kChat).size(), 2u);  // no third request
}

TEST_F(JsonReplyTest, ErrorsAndCancellationStopBeforeTheRepair) {
  ai.script("POST", kChat, FakeReply::error(401, "bad key"));
  auto r = generate_json_value(provider, breaker, kMessages, options(true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::ClientError);
  EXPECT_EQ(ai.requests(kChat).size(), 1u);

  // Scripts and recorded requests are both dropped, so the count below starts from zero.
  ai.clear_scripts();
  ai.clear_requests();
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("不是 JSON")));
  auto o = options(true);
  o.cancel = std::make_shared<std::atomic<bool>>(false);
  // The observer sets the flag once the first reply is in, which places the stop between the
  // failed parse and the repair request.
  o.observer = [&](bool, std::span<const ChatMessage>, const Result<std::string>&, std::uint32_t) {
    o.cancel->store(true);
  };
  auto cancelled = generate_json_value(provider, breaker, kMessages, o);
  ASSERT_TRUE(cancelled);
  // A stop here is a success without a value, unlike the 401 above, which is an error.
  EXPECT_EQ(*cancelled, std::nullopt);
  EXPECT_EQ(ai.requests(kChat).size(), 1u);
}

// The first reply is valid JSON, yet the reader's refusal alone is enough to trigger the repair.
TEST_F(JsonReplyTest, TypedReaderDecidesWhatParses) {
  // The reader wants an object with "name"; the repaired reply has it.
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("{\"title\":\"x\"}")));
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("{\"name\":\"林\"}")));
  JsonReplyReader<std::string> read = [](const std::string& cleaned) -> std::expected<std::string, std::string> {
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so the check
    // below covers it too.
    auto j = nlohmann::json::parse(cleaned, nullptr, false);
    if (!j.is_object() || !j.contains("name")) return std::unexpected("missing field `name`");
    return j["name"].get<std::string>();
  };
  auto r = generate_json_reply<std::string>(provider, breaker, kMessages, options(true), read);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(**r, "林");
}

TEST(PromptHelpers, KindsFieldsClipsAndStyle) {
  // Order and duplicates are kept, while "plot" adds no name; when no name is left, the
  // instruction is empty, as it is without a list.
  EXPECT_EQ(extraction_kinds_instruction(std::vector<std::string>{"timeline", "plot", "character", "timeline"}),
            "\n\n本次只需产出以下类别：时间线、角色、时间线；其余类别一律返回空数组 []。");
  EXPECT_EQ(extraction_kinds_instruction(std::vector<std::string>{"plot"}), "");
  EXPECT_EQ(extraction_kinds_instruction(std::nullopt), "");

  auto obj = nlohmann::json::parse(R"({"s":"文","n":1.5,"i":3,"b":false,"z":null,"a":[1],"o":{}})");
  // Null and missing fields both read as empty text, whereas arrays and objects give nullopt.
  const std::pair<const char*, std::optional<std::string>> fields[] = {
      {"s", "文"}, {"n", "1.5"}, {"i", "3"}, {"b", "false"}, {"z", ""}, {"missing", ""},
      {"a", std::nullopt}, {"o", std::nullopt},
  };
  for (auto [key, want] : fields) EXPECT_EQ(json_field_as_text(obj, key), want) << key;

  EXPECT_EQ(clip_60_chars(std::string(60, 'a')), std::string(60, 'a'));
  std::string long_cjk;
  for (int i = 0; i < 61; ++i) long_cjk += "字";
  // The limit counts characters, not bytes: each of these takes 3 bytes in UTF-8, so 60 of them
  // end at byte 180.
  EXPECT_EQ(clip_60_chars(long_cjk), long_cjk.substr(0, 180) + "…");

  ChatMessage system{"system", "规则"};
  // The style is trimmed before it is added, and an empty sample adds no section.
  append_to_system_message(system, true, "  冷峻  ", "");
  EXPECT_EQ(system.content, "规则\n\n【本作品写作风格】冷峻\n（在不违反上述规则的前提下，全篇文风遵循此要求。）");
  ChatMessage with_sample{"system", "规则"};
  std::string sample;
  // One character over the sample's limit of 1500, so the cut and its ellipsis show.
  for (int i = 0; i < 1501; ++i) sample += "样";
  append_to_system_message(with_sample, true, "", sample);
  EXPECT_TRUE(with_sample.content.ends_with(sample.substr(0, 1500 * 3) + "…\n---"));
  EXPECT_NE(with_sample.content.find("\n\n【本作品文风样本】"), std::string::npos);
  // A message in another role stays untouched even with the switch on.
  ChatMessage user{"user", "正文"};
  append_to_system_message(user, true, "冷峻", "样本");
  EXPECT_EQ(user.content, "正文");
  ChatMessage off{"system", "规则"};
  append_to_system_message(off, false, "冷峻", "样本");
  EXPECT_EQ(off.content, "规则");
}

}  // namespace
}  // namespace scrivane::ai
