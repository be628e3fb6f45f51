// The assistant's runs under a request id: each of their events carries the
// id, so that a page takes only its own run's events, and cancel_ai_request
// drops a transfer the service never answers, with no attempt after it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "services/ai/stream.h"
#include "services/writing/writing.h"
#include "services/writing/writing_support.h"

namespace scrivane::writing {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
namespace fake_ai = test::fake_ai;

struct Run {
  const char* command;
  std::string_view event;  // empty: the run sends none
};

const Run kRuns[] = {
    {"ai_generate", kAssistStreamEvent},
    {"ai_generate_chapter", kChapterStreamEvent},
    {"ai_generate_outline", ai::kOutlineStreamEvent},
    {"ai_revise_chapter", {}},
};

class StreamRunsTest : public test::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    work_ = add_project("断剑");
    chapter_ = add_chapter(work_, "雨夜", "旧正文", 0);
  }

  std::string args(std::string_view command, std::string_view request_id) {
    std::string request;
    if (command == "ai_generate")
      request = fmt::format(R"({{"action":"续写","content":"夜雨","project_id":{},"chapter_id":{}}})", work_, chapter_);
    else if (command == "ai_generate_outline")
      request = R"({"premise":"少年得断剑"})";
    else if (command == "ai_generate_chapter")
      request = fmt::format(R"({{"project_id":{},"chapter_id":{},"auto_revise":false}})", work_, chapter_);
    else
      request = fmt::format(R"({{"project_id":{},"chapter_id":{},"conflicts":[{{"issue":"瞳色"}}]}})", work_,
                            chapter_);
    if (request_id.empty()) return fmt::format(R"({{"request":{}}})", request);
    return fmt::format(R"({{"request":{},"requestId":"{}"}})", request, request_id);
  }

  // The payloads sent under `name`.
  std::vector<nlohmann::ordered_json> payloads(std::string_view name) const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : sink_.events())
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

  void wait_for_requests(std::size_t n) {
    for (int i = 0; i < 2000 && ai_.request_count() < n; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(ai_.request_count(), n);
  }

  std::int64_t work_ = 0, chapter_ = 0;
};

// Streamed requests get one reply, plain ones another.
FakeReply by_stream(const test::FakeRequest& r, FakeReply streamed, FakeReply plain) {
  return r.json().value("stream", false) ? std::move(streamed) : std::move(plain);
}

TEST_F(StreamRunsTest, EveryEventOfARunCarriesItsRequestId) {
  add_provider(ai_);
  for (const auto& run : kRuns) {
    if (run.event.empty()) continue;
    SCOPED_TRACE(run.command);
    // A finished run: its deltas and done event.
    ai_.clear_scripts();
    ai_.script("POST", test::kChatPath, FakeReply::sse(fake_ai::openai_text_stream({"林夜", "推门。"})));
    sink_.clear();
    ok(run.command, args(run.command, "run-a"));
    auto seen = payloads(run.event);
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& p : seen) EXPECT_EQ(p.value("requestId", ""), "run-a") << p.dump();
    EXPECT_EQ(seen.back()["kind"], "done");

    // A refused one: its error event names its own run.
    ai_.clear_scripts();
    ai_.script("POST", test::kChatPath, FakeReply::error(401, "bad key"));
    sink_.clear();
    err(run.command, args(run.command, "run-b"));
    seen = payloads(run.event);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["kind"], "error");
    EXPECT_EQ(seen[0].value("requestId", ""), "run-b");

    // Without an id the events are as they were.
    sink_.clear();
    err(run.command, args(run.command, ""));
    seen = payloads(run.event);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].contains("requestId")) << seen[0].dump();
  }
}

TEST_F(StreamRunsTest, CancelDropsASilentTransferAndNothingFollows) {
  add_provider(ai_);
  // The service takes every request and never answers.
  ai_.script("POST", test::kChatPath, [](const test::FakeRequest& r) {
    return by_stream(r, FakeReply::sse(fake_ai::openai_text_stream({"x"})).with_head_delay(120s),
                     test::completion("x").with_head_delay(120s));
  });
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.command);
    ai_.clear_requests();
    sink_.clear();
    const std::string id = std::string("stop-") + run.command;
    auto running = std::async(std::launch::async, [&] { return invoke(run.command, args(run.command, id)); });
    wait_for_requests(1);
    std::this_thread::sleep_for(100ms);
    const auto stopped_at = std::chrono::steady_clock::now();
    ok("cancel_ai_request", fmt::format(R"({{"requestId":"{}"}})", id));
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "the run still waits for the service";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
    const auto answer = running.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value.value("code", ""), "CANCELLED") << answer.value.dump();
    EXPECT_EQ(ai_.request_count(), 1u) << "sent again after the stop";
    // The page ended the run itself: no error or done event of it follows.
    if (!run.event.empty()) EXPECT_TRUE(payloads(run.event).empty());
    EXPECT_FALSE(state().ai_requests.contains(id)) << "the ended run is still registered";
  }
}

TEST_F(StreamRunsTest, ACancelThatOvertakesItsRunKeepsItFromTheService) {
  add_provider(ai_);
  ai_.script("POST", test::kChatPath, FakeReply::sse(fake_ai::openai_text_stream({"x"})));
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.command);
    ai_.clear_requests();
    const std::string id = std::string("early-") + run.command;
    ok("cancel_ai_request", fmt::format(R"({{"requestId":"{}"}})", id));
    EXPECT_EQ(err(run.command, args(run.command, id))["code"], "CANCELLED");
    EXPECT_EQ(ai_.request_count(), 0u);
  }
}

}  // namespace
}  // namespace scrivane::writing
