// Chapter candidates of product works: the angles, the slot, stops and
// failures, usage rows, and adoption with its version.
#include <thread>

#include <gtest/gtest.h>

#include "services/writing/candidates.h"
#include "services/writing/writing.h"
#include "services/writing/writing_support.h"

namespace scrivane::writing {
namespace {

using test::FakeReply;
using test::FakeRequest;
namespace fake_ai = test::fake_ai;

// The candidate's own requirement is appended to the final message, so that is where a request
// shows which candidate it is for.
std::string last_message(const FakeRequest& r) { return test::messages_of(r).back().content; }

// Sets up a product work with one chapter that already has text and an outline. No provider is
// added here, so a test that expects requests to be sent must call add_provider itself.
class CandidatesTest : public test::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    work_ = add_project("好物", "product");
    chapter_ = add_chapter(work_, "保温杯", "旧口播", 0, "主打保温");
  }

  // `extra` lands inside the request object right after count, so it must start with a comma, as
  // in `,"instruction":"..."`.
  std::string request(std::uint32_t count, std::string extra = "") {
    return fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{},"count":{}{}}}}})", work_, chapter_, count,
                       extra);
  }

  // Each request answers "稿{n}" for the n-th candidate it names, or the
  // reply `fail_at` gives for that one.
  void script(std::uint32_t fail_at = 0, FakeReply failure = FakeReply::error(400, "坏请求")) {
    // The handler runs after script() has returned, so it captures both arguments by value. It
    // matches the whole phrase with the number in it: the text for candidate 2 of 3 also contains
    // 共 3 份, and a looser search could take it for the third.
    ai_.script("POST", test::kChatPath, [fail_at, failure](const FakeRequest& r) {
      const auto text = last_message(r);
      for (std::uint32_t n = 1; n <= 3; ++n) {
        if (text.find(fmt::format("第 {} 份候选稿", n)) == std::string::npos) continue;
        if (n == fail_at) return failure;
        // The spaces around the text are deliberate: they show whether the candidate is passed on
        // untrimmed.
        return FakeReply::json_text(fake_ai::openai_completion(fmt::format(" 稿{} ", n)));
      }
      return FakeReply::error(400, "no candidate");
    });
  }

  // Flattens each progress event to phase:current:title. `current` is the number of finished
  // candidates, so the first one goes from writing:0 to done:1, and a failure leaves the number
  // where it was.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& e : sink_.events())
      if (e.name == kChapterCandidatesEvent)
        out.push_back(fmt::format("{}:{}:{}", e.payload.at("phase").get<std::string>(),
                                  e.payload.at("current").get<std::uint64_t>(), e.payload.at("title").get<std::string>()));
    return out;
  }

  std::int64_t work_ = 0, chapter_ = 0;
};

TEST_F(CandidatesTest, WritesEachAngleOnTheChapterPromptAndCountsUsage) {
  add_provider(ai_);
  script();
  auto result = ok("ai_generate_chapter_candidates", request(3, R"(,"instruction":"多讲价格")"));
  EXPECT_EQ(result["requested"], 3);
  EXPECT_EQ(result["cancelled"], false);
  EXPECT_FALSE(result.contains("failed"));
  ASSERT_EQ(result["candidates"].size(), 3u);
  // The content keeps its outer spaces, while the word count of 2 covers only 稿 and 1.
  EXPECT_EQ(result["candidates"][0].dump(), R"({"index":1,"angle":"场景切入","content":" 稿1 ","word_count":2})");
  EXPECT_EQ(result["candidates"][2]["angle"], "问答串讲");
  EXPECT_EQ(phases(), (std::vector<std::string>{"writing:0:场景切入", "done:1:场景切入", "writing:1:卖点直述",
                                                "done:2:卖点直述", "writing:2:问答串讲", "done:3:问答串讲",
                                                "ended:3:"}));

  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 3u);
  // The expected prompt comes from the ordinary chapter prompt builder, so a candidate may differ
  // from it only by the paragraph added to the last message. A change to the chapter prompt
  // carries over to candidates without touching this test.
  auto base = build_chapter_messages(state().db, work_, chapter_, "保温杯", "多讲价格").messages;
  base.back().content +=
      "\n\n【候选稿要求】这是同一章的第 2 份候选稿（共 3 份），本份的写法：卖点直述——开门见山说清这是什么商品，"
      "再把卖点逐条讲清楚。只改变结构与切入方式，上文全部要求照常遵守，不新增任何事实、参数、功效或数据。";
  EXPECT_EQ(test::messages_of(requests[1]), base) << test::show(test::messages_of(requests[1]));
  const auto body = requests[0].json();
  EXPECT_EQ(body["stream"], false);
  EXPECT_NEAR(body["temperature"].get<double>(), 0.85, 1e-6);
  EXPECT_EQ(body["max_tokens"], 8192);

  // One usage row per request sent, filed under the work. The note of the first row names
  // candidate 1 of 3 and its first sending.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage WHERE kind = 'chapter_candidate' AND project_id = ?1", work_), 3);
  EXPECT_EQ(text_of("SELECT note FROM ai_usage ORDER BY id LIMIT 1"), "估算；候选 1/3 第 1 次发送");
  EXPECT_EQ(text_of("SELECT content FROM chapter WHERE id = ?1", chapter_), "旧口播") << "nothing is written";

  // The settings page's summary shows every recorded call, under its work.
  const auto usage = ok("get_usage_summary", R"({"query":null})");
  EXPECT_EQ(usage["total"]["requests"], 3);
  ASSERT_EQ(usage["by_project"].size(), 1u);
  EXPECT_EQ(usage["by_project"][0]["id"], work_);
  EXPECT_EQ(usage["by_project"][0]["name"], "好物");
  EXPECT_EQ(usage["by_project"][0]["requests"], 3);
  EXPECT_EQ(ok("get_usage_summary", R"({"query":{"kind":"chapter_candidate"}})")["total"]["requests"], 3);
}

// The program's one run is heard by every page: its events name the page's
// run, and a refused id touches neither the slot nor the service.
TEST_F(CandidatesTest, EveryProgressEventCarriesTheRunsRequestId) {
  add_provider(ai_);
  script(2);
  // A dash stands for an event with no requestId key, which keeps a missing id apart from an empty
  // one.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& e : sink_.events())
      if (e.name == kChapterCandidatesEvent) out.push_back(e.payload.value("requestId", "-"));
    return out;
  };
  ok("ai_generate_chapter_candidates", request(3));
  // Four events, since the second of three candidates fails: writing, done, writing, failed.
  EXPECT_EQ(ids(), (std::vector<std::string>(4, "-"))) << "without an id the events are as they were";
  sink_.clear();
  // The id sits at the top level of the arguments, beside `request` and not inside it.
  const auto with_id = [&](std::string_view id) {
    auto args = nlohmann::json::parse(request(3));
    args["requestId"] = id;
    return args.dump();
  };
  ok("ai_generate_chapter_candidates", with_id("page-a"));
  EXPECT_EQ(ids(), (std::vector<std::string>(4, "page-a")));
  EXPECT_EQ(phases(), (std::vector<std::string>{"writing:0:场景切入", "done:1:场景切入", "writing:1:卖点直述",
                                                "failed:1:卖点直述"}));
  const auto sent = ai_.requests(test::kChatPath).size();
  // Empty, whitespace only, and 129 characters, one above the limit of 128.
  for (const auto& id : {std::string(), std::string(" \t "), std::string(129, 'x')}) {
    EXPECT_EQ(err("ai_generate_chapter_candidates", with_id(id))["message"],
              "参数无效: request_id 须为 1–128 字符的非空字符串")
        << id;
  }
  // Compared with the count taken before the loop, because the two earlier runs have already sent
  // requests.
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), sent);
  EXPECT_FALSE(state().candidates_job.busy());
}

TEST_F(CandidatesTest, RefusalsComeBeforeAnyRequest) {
  const auto novel = add_project("小说");
  const auto novel_chapter = add_chapter(novel, "一", "正文");
  struct Case {
    std::string args;
    std::string message;
  };
  // Counts 1 and 4 lie just outside the allowed 2 to 3. An empty message in the last row means
  // that only the error code is compared.
  const Case cases[] = {
      {request(1), "参数无效: 候选份数须为 2–3，收到 1"},
      {request(4), "参数无效: 候选份数须为 2–3，收到 4"},
      {fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{},"count":2}}}})", novel, novel_chapter),
       "参数无效: 多候选只对带货作品开放"},
      {fmt::format(R"({{"request":{{"project_id":9999,"chapter_id":{},"count":2}}}})", chapter_),
       "未找到: 作品 '9999' 不存在"},
      {fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{},"count":2}}}})", work_, novel_chapter), ""},
  };
  // No provider is configured during this loop, so these messages also show that the arguments are
  // checked before the provider is looked up.
  for (const auto& c : cases) {
    auto e = err("ai_generate_chapter_candidates", c.args);
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message) << c.args;
    } else {
      EXPECT_EQ(e["code"], "INVALID_INPUT") << "a chapter of another work: " << e.dump();
    }
  }
  // A valid request gets past the argument checks and stops at the missing provider.
  EXPECT_EQ(err("ai_generate_chapter_candidates", request(2))["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_TRUE(phases().empty());
  EXPECT_FALSE(state().candidates_job.busy()) << "every refusal frees the slot";
}

TEST_F(CandidatesTest, AFailedCandidateEndsTheRun) {
  add_provider(ai_);
  script(2);
  auto result = ok("ai_generate_chapter_candidates", request(3));
  // A failure after at least one finished candidate still answers as a success: the finished text
  // is kept and `failed` names the candidate that broke, here index 2.
  ASSERT_EQ(result["candidates"].size(), 1u);
  EXPECT_EQ(result["failed"]["index"], 2);
  EXPECT_NE(result["failed"]["error"].get<std::string>().find("坏请求"), std::string::npos);
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 2u) << "the third is not asked for";
  EXPECT_EQ(phases().back(), "failed:1:卖点直述");

  // The first one failing fails the command; a blank reply is a failure.
  ai_.clear_scripts();
  sink_.clear();
  // The reply arrives normally but holds only whitespace. With nothing finished before it there is
  // no result to return, so the command itself fails.
  script(1, FakeReply::json_text(fake_ai::openai_completion(" \n ")));
  auto e = err("ai_generate_chapter_candidates", request(2));
  EXPECT_EQ(e["message"], "第 1 份候选：模型返回空内容");
  EXPECT_EQ(phases(), (std::vector<std::string>{"writing:0:场景切入", "failed:0:场景切入"}));
}

TEST_F(CandidatesTest, AStopKeepsTheFinishedCandidatesAndASecondStartIsRefused) {
  add_provider(ai_);
  // Only the second candidate is delayed. Those 400 ms are the window in which the test tries a
  // second start and then the stop, while the first candidate is already complete.
  ai_.script("POST", test::kChatPath, [](const FakeRequest& r) {
    auto reply = FakeReply::json_text(fake_ai::openai_completion("稿"));
    if (last_message(r).find("第 2 份候选稿") != std::string::npos) reply.with_head_delay(std::chrono::milliseconds(400));
    return reply;
  });
  // A stop while nothing runs does not touch the next run.
  ok("cancel_chapter_candidates");
  // Written by the run's thread and read only after join(), so it needs no lock.
  test::Answer first{};
  std::thread run([&] { first = invoke("ai_generate_chapter_candidates", request(3)); });
  // Waits for the third event, which is the start of candidate 2 (writing, done, writing). The
  // loop gives up after 400 rounds of 5 ms, about two seconds, so a stalled run cannot hang here.
  for (int i = 0; i < 400 && phases().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(err("ai_generate_chapter_candidates", request(2))["message"],
            "参数无效: 已有多候选生成在进行中，请等它结束或先停止");
  ok("cancel_chapter_candidates");
  run.join();
  // A stopped run is a success with `cancelled` set, not an error, and it returns the one
  // candidate finished before the stop.
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["cancelled"], true);
  EXPECT_EQ(first.value["candidates"].size(), 1u);
  EXPECT_EQ(phases().back(), "cancelled:1:");
  EXPECT_FALSE(state().candidates_job.busy());
}

TEST_F(CandidatesTest, AdoptionKeepsTheOldTextAsAVersion) {
  // Dumping the text through the JSON library adds the quotes and escapes, so content with a line
  // break still makes valid arguments. The raw answer is returned because the callers check both
  // successes and refusals.
  auto adopt = [&](const std::string& content) {
    return invoke("adopt_chapter_candidate",
                  fmt::format(R"({{"projectId":{},"chapterId":{},"content":{}}})", work_, chapter_,
                              nlohmann::json(content).dump()));
  };
  auto r = adopt(" 新口播稿 ");
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Four characters are counted although the stored text keeps its outer spaces, as the chapter
  // query further down confirms.
  EXPECT_EQ(r.value["word_count"], 4);
  const auto version = r.value["version_id"].get<std::int64_t>();
  // The version holds the text being replaced, not the candidate: 旧口播 with its own count of 3,
  // under the chapter's title.
  EXPECT_EQ(text_of("SELECT source || ':' || title || ':' || content || ':' || word_count FROM chapter_version "
                    "WHERE id = ?1",
                    version),
            "ai_candidate:保温杯:旧口播:3");
  EXPECT_EQ(text_of("SELECT content FROM chapter WHERE id = ?1", chapter_), " 新口播稿 ");

  // A chapter holding only whitespace has nothing worth keeping, so adoption returns a null
  // version_id and the count stays at the 1 left by the first adoption.
  exec("UPDATE chapter SET content = '  ' WHERE id = ?1", chapter_);
  r = adopt("稿");
  EXPECT_TRUE(r.value["version_id"].is_null());
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter_version WHERE chapter_id = ?1", chapter_), 1);

  EXPECT_EQ(adopt(" \n").value["message"], "参数无效: 候选正文为空，不能采纳");
  // The chapter exists but belongs to a different work, so the pair of ids is refused.
  const auto other = add_project("别的");
  EXPECT_EQ(err("adopt_chapter_candidate",
                fmt::format(R"({{"projectId":{},"chapterId":{},"content":"稿"}})", other, chapter_))["code"],
            "INVALID_INPUT");
}

}  // namespace
}  // namespace scrivane::writing
