#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "services/ai/ai_support.h"
#include "services/ai/stream.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

namespace scrivane::ai {
namespace {

using std::chrono::milliseconds;
using test::RecordingSink;

const std::vector<ChatMessage> kMessages = {{"user", "写大纲"}};

// No finish reason and no [DONE]: the stream just stops.
fake_ai::OpenAiStreamOptions unfinished() {
  fake_ai::OpenAiStreamOptions o;
  o.finish_reason = "";
  o.done_marker = false;
  return o;
}

fake_ai::OpenAiStreamOptions with_reasoning(std::vector<std::string> pieces) {
  fake_ai::OpenAiStreamOptions o;
  o.reasoning = std::move(pieces);
  return o;
}

std::vector<std::string> texts_of(const RecordingSink& sink, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) {
    EXPECT_EQ(e.name, name);
    if (e.name == name) out.push_back(e.payload["text"].get<std::string>());
  }
  return out;
}

class StreamTest : public ::testing::Test {
 protected:
  Result<std::string> outline(FakeReply reply, bool anthropic = false) {
    ai.script("POST", anthropic ? "/v1/messages" : kChat, std::move(reply));
    auto provider = fake_provider(ai, anthropic);
    auto opened = open_chat_stream(std::nullopt, std::nullopt, provider, kMessages);
    if (!opened) return fail(std::move(opened).error());
    return read_outline_stream(std::move(*opened), sink);
  }
  FakeAiServer ai;
  RecordingSink sink;
};

TEST_F(StreamTest, OpenAiStreamBecomesDeltaEventsAndText) {
  auto r = outline(FakeReply::sse(fake_ai::openai_text_stream({"第一章", "", "：雾"}, with_reasoning({"想想"}))));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "第一章：雾");
  EXPECT_EQ(texts_of(sink, "ai://outline-stream"), (std::vector<std::string>{"第一章", "：雾"}));
  EXPECT_EQ(sink.events()[0].payload.dump(), R"({"kind":"delta","text":"第一章"})");
  auto body = ai.requests(kChat).at(0).json();
  EXPECT_EQ(body["stream"], true);
  EXPECT_FALSE(body.contains("max_tokens"));
}

TEST_F(StreamTest, AnthropicStream) {
  auto r = outline(FakeReply::sse(fake_ai::anthropic_text_stream({"甲", "乙"})), /*anthropic=*/true);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "甲乙");
  auto req = ai.requests("/v1/messages").at(0);
  EXPECT_EQ(req.header("x-api-key"), "sk-test");
  EXPECT_EQ(req.json()["stream"], true);
  EXPECT_EQ(req.json()["max_tokens"], 8192);
}

TEST_F(StreamTest, CompleteWithoutTextGivesEmptyTextAndNoEvents) {
  auto r = outline(FakeReply::sse(fake_ai::openai_text_stream({})));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "");
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(StreamTest, StreamEndingBeforeItsEndMarkerIsANetworkError) {
  test::LogCapture log("scrivane_lib::services::ai::provider");
  auto r = outline(FakeReply::sse(fake_ai::openai_text_stream({"半", "截"}, unfinished())));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::Network);
  EXPECT_EQ(r.error().status(), std::nullopt);
  EXPECT_EQ(r.error().display(), "网络错误: 模型流式响应在结束前中断，内容可能不完整");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"模型流在结束标记前断开（已收 2 字，跳过 0 个解析失败的帧）"}));
  EXPECT_EQ(texts_of(sink, "ai://outline-stream").size(), 2u);  // what was shown stays shown
}

TEST_F(StreamTest, ConnectionCutMidStreamIsATransportError) {
  auto r = outline(FakeReply::sse(fake_ai::openai_text_stream({"半"}, unfinished()))
                       .cut_off());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::Network);
  EXPECT_EQ(r.error().display(), "网络错误: 传输中途断开，内容不完整，请稍后重试");
}

TEST_F(StreamTest, RepliesThatAreNotEventStreams) {
  auto page = outline(FakeReply::html());
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().provider_error_kind(), ProviderErrorKind::Decode);
  EXPECT_TRUE(page.error().display().starts_with(
      "响应解析失败: 模型返回的是网页，接口地址的路径可能不对（请求地址 " + ai.url("/v1/chat/completions") + "），响应开头：<!DOCTYPE html>"))
      << page.error().display();

  ai.clear_scripts();
  const std::string gateway = R"({"id":"x","choices":[{"message":{"content":"whole"}}]})" + std::string(300, ' ') + "!";
  auto json = outline(FakeReply::json_text(gateway));
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().display(), "响应解析失败: 模型返回的不是事件流（网关可能忽略了流式参数）（请求地址 " +
                                        ai.url("/v1/chat/completions") + "），响应开头：" + gateway.substr(0, 200) + "…");
}

TEST_F(StreamTest, ErrorInsideTheStreamStopsReadingAtOnce) {
  auto chunks = fake_ai::openai_text_stream({"开头"}, unfinished());
  chunks.push_back(fake_ai::sse_event(nlohmann::json{{"error", {{"message", "overloaded"}}}}));
  for (int i = 0; i < 6; ++i) chunks.push_back(fake_ai::sse_event(nlohmann::json{{"choices", nlohmann::json::array()}}));
  const auto start = std::chrono::steady_clock::now();
  auto r = outline(FakeReply::sse(chunks).with_chunk_delay(milliseconds(300)));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::ServerError);
  EXPECT_EQ(r.error().display(), "供应商服务端错误: 模型流式响应中途报错: overloaded");
  EXPECT_LT(elapsed, milliseconds(1800));  // the six chunks after the error take 1.8 s more
}

TEST_F(StreamTest, StoryboardProgressCountsImagePromptKeys) {
  auto pieces = std::vector<std::string>{"[{\"image_prompt\":\"a\"},", "{\"scene\":1},", "{\"image_", "prompt\":\"b\"}]"};
  ai.script("POST", kChat, FakeReply::sse(fake_ai::openai_text_stream(pieces)));
  auto opened = open_chat_stream(std::nullopt, std::nullopt, fake_provider(ai), kMessages);
  ASSERT_TRUE(opened);
  std::string buffer = "旧";
  std::uint64_t last = 0;
  auto r = read_storyboard_stream(std::move(*opened), buffer, &sink, last, 42);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, pieces[0] + pieces[1] + pieces[2] + pieces[3]);
  EXPECT_EQ(buffer, "旧" + *r);
  EXPECT_EQ(last, 2u);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "ai://storyboard-progress");
  EXPECT_EQ(events[0].payload.dump(), R"({"chapterId":42,"shots":1,"done":false})");
  EXPECT_EQ(events[1].payload["shots"], 2);
}

TEST_F(StreamTest, StatusErrorsBeforeTheStream) {
  ai.script("POST", kChat, FakeReply::error(503, "busy"));
  auto opened = open_chat_stream(std::nullopt, std::nullopt, fake_provider(ai), kMessages);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().provider_error_kind(), ProviderErrorKind::ServerError);
  EXPECT_EQ(opened.error().status(), 503);
}

TEST(StreamEvents, PayloadsAndEmission) {
  EXPECT_EQ(stream_delta_event("a").to_json().dump(), R"({"kind":"delta","text":"a"})");
  EXPECT_EQ(stream_done_event("全文").to_json().dump(), R"({"kind":"done","text":"全文"})");
  EXPECT_EQ(stream_error_event("错").to_json().dump(), R"({"kind":"error","text":"错"})");
  struct Throwing : EventSink {
    void emit(std::string_view, const nlohmann::ordered_json&) override { throw std::runtime_error("gone"); }
  } throwing;
  emit_stream_event(throwing, "ai://stream", stream_delta_event("x"));  // ignored
  emit_storyboard_progress(throwing, nlohmann::ordered_json::object());
}

}  // namespace
}  // namespace scrivane::ai
