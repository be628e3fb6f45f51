// The one-shot writing calls the page can stop through its request id: the
// review and the consistency check, topics, the blurb, the story-bible drafts,
// the character image prompt and a chapter's summary. A cancel that overtakes its call refuses
// it before the model is asked; one that comes while the model is asked
// drops the transfer and ends the call as Cancelled.
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "services/writing/writing_support.h"

namespace scrivane::writing {
namespace {

using nlohmann::json;
using test::completion;

class StoppableCallsTest : public test::WritingTest {
 protected:
  // Each command with a request of its own and a reply it can read.
  struct Case {
    std::string command;
    std::string args;  // the JSON of the arguments but the request id, without its closing brace
    json reply;
  };

  std::vector<Case> cases(std::int64_t work, std::int64_t chapter) {
    const auto request = [](std::string r) { return R"({"request":)" + r; };
    const std::string chapter_request = request(fmt::format(R"({{"project_id":{},"chapter_id":{}}})", work, chapter));
    return {
        {"ai_review_chapter", chapter_request, json::array()},
        {"ai_check_consistency", chapter_request, json::array()},
        {"ai_suggest_topics", request(R"({"genre":"玄幻"})"), json::array({{{"title", "雨巷"}, {"logline", "一句"}}})},
        {"ai_suggest_blurb", request(fmt::format(R"({{"project_id":{}}})", work)), {{"title", "断剑"}, {"genre", "玄幻"}, {"summary", "少年"}}},
        {"ai_generate_character", request(R"({"name":"林夜"})"), {{"name", "林夜"}}},
        {"ai_generate_worldbuilding", request(R"({"term":"引魂灯"})"), {{"term", "引魂灯"}}},
        {"ai_generate_timeline_event", request(R"({"label":"开篇前十年"})"), {{"event", "师父死于雨夜"}}},
        {"ai_suggest_settings", request(R"({"premise":"少年追查师父之死"})"), {{"characters", json::array()}}},
        {"ai_extract_settings", request(R"({"text":"林夜推开山门。"})"), {{"characters", json::array()}}},
        {"ai_summarize_chapter", fmt::format(R"({{"chapterId":{})", chapter), "雨夜里少年出山"},
        {"ai_generate_character_prompt", request(R"({"name":"林夜"})"), "少年，黑发"},
    };
  }

  static std::string with_id(const Case& c) { return c.args + R"(,"requestId":"stop-me"})"; }
};

TEST_F(StoppableCallsTest, ACancelBeforeOrDuringTheCallEndsItAsCancelled) {
  add_provider(ai_);
  const auto work = add_project("断剑");
  const auto chapter = add_chapter(work, "雨夜", "林夜推开山门。");
  for (const auto& c : cases(work, chapter)) {
    SCOPED_TRACE(c.command);
    ai_.clear_scripts();
    ai_.clear_requests();

    // Overtaken by its cancel: refused without asking the model.
    ok("cancel_ai_request", R"({"requestId":"stop-me"})");
    auto refused = err(c.command, with_id(c));
    EXPECT_EQ(refused["code"], "CANCELLED") << refused.dump();
    EXPECT_EQ(ai_.request_count(), 0u);

    // Cancelled while the model is asked: the transfer is dropped, nothing retried.
    ai_.script("POST", test::kChatPath, completion(c.reply).with_head_delay(std::chrono::milliseconds(300)));
    test::Answer answer{};
    std::thread run([&] { answer = invoke(c.command, with_id(c)); });
    for (int i = 0; i < 400 && ai_.request_count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ok("cancel_ai_request", R"({"requestId":"stop-me"})");
    run.join();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["code"], "CANCELLED") << answer.value.dump();
    EXPECT_EQ(ai_.request_count(), 1u);
    EXPECT_EQ(state().ai_requests.size(), 0u) << "the ended call leaves no entry";

    // Without a cancel the same call answers.
    ai_.clear_scripts();
    ai_.script("POST", test::kChatPath, completion(c.reply));
    EXPECT_TRUE(invoke(c.command, with_id(c)).ok);
  }
}

}  // namespace
}  // namespace scrivane::writing
