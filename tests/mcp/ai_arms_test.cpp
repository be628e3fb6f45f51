// The AI tools through the dispatcher: their argument rules, the check that
// a chapter belongs to the work before any model call, the provider choice
// and the outline's stream to the window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/mcp_support.h"
#include "services/ai/stream.h"
#include "mcp/dispatch.h"
#include "services/writing/writing_support.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Adds a second fake server to the one from the base fixture, so a test can tell which provider
// received a request.
class McpAi : public test::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    // A streamed request gets the pieces, any other a whole completion.
    for (auto* server : {&ai_, &other_})
      server->script("POST", test::kChatPath, [](const test::FakeRequest& r) {
        // A request without the stream key counts as not streamed.
        if (r.json().value("stream", false))
          return test::FakeReply::sse(test::fake_ai::openai_text_stream({"一、", "起"}));
        return test::FakeReply::json_text(test::fake_ai::openai_completion("摘要在此"));
      });
  }
  // Calls go through the dispatcher, so argument checks and error texts are part of what is
  // tested. Clearing data_dir makes the host look like one without a running application.
  RpcResult<Json> tool(const std::string& name, json args, bool registered = true) {
    McpHost host = app().mcp_host();
    if (!registered) host.data_dir.clear();
    return dispatch_local(host, name, std::move(args));
  }
  // Gives "ok" on success, otherwise the kind of the error and its text, such as "notfound: ...".
  std::string error_of(const std::string& name, json args, bool registered = true) {
    return outcome_text(tool(name, std::move(args), registered));
  }
  test::FakeAiServer other_;
};

// A provider is set up, so a refusal cannot be due to a missing one. The id 99 belongs to no row.
// Arguments that are an array are reported as a missing projectId, and a number in quotes is
// refused rather than converted.
TEST_F(McpAi, RefusalsComeBeforeAnyModelCall) {
  add_provider(ai_);
  const auto mine = add_project("甲"), theirs = add_project("乙");
  const auto foreign = add_chapter(theirs, "别章", "正文");
  const auto chapter = add_chapter(mine, "一", "正文");
  struct Case {
    std::string tool;
    json args;
    std::string want;
    bool registered = true;
  } cases[] = {
      {"ai_check_consistency", {{"projectId", mine}, {"chapterId", foreign}},
       fmt::format("error: 参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", foreign,
                   mine, theirs)},
      {"ai_review_chapter", {{"projectId", 99}, {"chapterId", chapter}}, "notfound: 未找到: 作品 '99' 不存在"},
      {"ai_generate_storyboard", {{"projectId", mine}, {"chapterId", 99}}, "notfound: 未找到: 章节 '99' 不存在"},
      {"ai_review_chapter", json::array({1, 2}), "error: 缺少参数 projectId（整数）"},
      {"ai_review_chapter", {{"projectId", "1"}, {"chapterId", chapter}}, "error: 参数 projectId 必须是整数"},
      {"ai_generate_character", {{"name", "  "}}, "error: 缺少参数 name（非空字符串）"},
      {"extract_product_points", {{"sourceText", 5}}, "error: 缺少参数 sourceText（商品详情 / 页面文字，字符串）"},
      {"extract_product_points", {{"sourceText", "杯"}, {"productId", "1"}}, "error: 参数 productId 必须是整数"},
      {"ai_generate_outline", {{"premise", "少年得断剑"}}, "error: 媒体生成需在主应用运行环境内（AppHandle 未注册）",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.dump());
    EXPECT_EQ(error_of(c.tool, c.args, c.registered), c.want);
  }
  // Checked after the whole loop, so it proves that none of the refused calls reached the model.
  EXPECT_EQ(ai_.request_count(), 0u);
  // An empty text is the operation's to refuse, not the argument check's.
  const std::string empty = error_of("extract_product_points", {{"sourceText", ""}});
  // The empty text must fail too, but with a message other than the one for a missing argument.
  EXPECT_NE(empty, "ok");
  EXPECT_EQ(empty.find("缺少参数 sourceText"), std::string::npos) << empty;
}

TEST_F(McpAi, AProviderIdThatIsNoIntegerIsRefusedAndNullTakesTheDefault) {
  add_provider(ai_, "默认");
  const auto second = add_provider(other_, "另一个");
  const auto chapter = add_chapter(add_project("甲"), "一", "林夜拔出断剑。");
  // The quoted id belongs to an existing provider, so only its type can be the reason for the
  // refusal.
  EXPECT_EQ(error_of("ai_summarize_chapter", {{"chapterId", chapter}, {"providerId", std::to_string(second)}}),
            "error: provider_id: invalid type: string \"" + std::to_string(second) + "\", expected i64");
  EXPECT_EQ(ai_.request_count() + other_.request_count(), 0u);
  auto summary = tool("ai_summarize_chapter", {{"chapterId", chapter}, {"providerId", nullptr}});
  ASSERT_TRUE(summary) << summary.error().error;
  EXPECT_EQ(*summary, (json{{"summary", "摘要在此"}}));
  // null falls back to the provider added first; the second server has still seen nothing.
  EXPECT_EQ(ai_.request_count(), 1u);
  EXPECT_EQ(other_.request_count(), 0u);
  // The summary is stored in the chapter as well as returned.
  EXPECT_EQ(text_of("SELECT summary FROM chapter WHERE id = ?1", chapter), "摘要在此");
  ASSERT_TRUE(tool("ai_summarize_chapter", {{"chapterId", chapter}, {"providerId", second}}));
  EXPECT_EQ(other_.request_count(), 1u);
}

// Needs two providers: the chat model picks the voice, while the one of kind tts is only
// configured and is not expected to be called.
TEST_F(McpAi, TheVoiceRecommendationAnswersTheVoiceIdAndRefusesWhatIsNoCharacter) {
  add_provider(ai_);
  ok("create_provider",
     R"({"input":{"name":"配音","endpoint":"http://127.0.0.1:9/v1","model":"tts-1","kind":"tts","api_key":"sk"}})");
  const auto hero = insert(
      "INSERT INTO character (project_id, name, role, one_liner, appearance, personality, traits) "
      "VALUES (?1, '林夜', '主角', '', '', '', '[]')",
      add_project("甲"));
  // Drops the replies scripted in SetUp, which would answer with the summary text instead of a
  // voice id.
  ai_.clear_scripts();
  reply_with("alloy");
  auto voice = tool("recommend_character_voice", {{"characterId", hero}});
  ASSERT_TRUE(voice) << voice.error().error;
  EXPECT_EQ(*voice, (json{{"voiceId", "alloy"}}));
  EXPECT_EQ(error_of("recommend_character_voice", {{"characterId", 99}}), "notfound: 未找到: 角色 '99' 不存在");
  EXPECT_EQ(error_of("recommend_character_voice", {{"characterId", "1"}}), "error: 参数 characterId 必须是整数");
  // Just the successful call counts; both refusals came before any request.
  EXPECT_EQ(ai_.request_count(), 1u);
}

TEST_F(McpAi, TheOutlineStreamsToTheWindowAndAnswersTheText) {
  add_provider(ai_);
  // Forgets events recorded during setup, so the list below holds only the outline's.
  sink_.clear();
  auto outline = tool("ai_generate_outline", {{"premise", "少年得断剑"}, {"chapterCount", 4}});
  ASSERT_TRUE(outline) << outline.error().error;
  EXPECT_EQ(*outline, (json{{"outline", "一、起"}}));
  // Each streamed piece arrives as its own delta, and done then repeats the joined text, equal to
  // the tool's answer.
  EXPECT_EQ(stream_events(ai::kOutlineStreamEvent),
            (std::vector<test::StreamEventSeen>{{"delta", "一、"}, {"delta", "起"}, {"done", "一、起"}}));
}

}  // namespace
}  // namespace scrivane::mcp
