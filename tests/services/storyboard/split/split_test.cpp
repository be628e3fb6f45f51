// The AI storyboard split against the fake AI service: the streamed request,
// progress events, draft completion, selling points of product works, the
// one repair request and the checks made before any request.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/ai/stream.h"
#include "services/storyboard/split/split.h"
#include "services/writing/writing_support.h"

namespace scrivane::storyboard {
namespace {

using test::FakeReply;
namespace fake_ai = test::fake_ai;

// The negative prompt is blank by intent, so that the split has to fill in its default. extra goes
// in after the last field and must start with its own comma.
std::string shot_json(int i, const std::string& extra = "") {
  return fmt::format(R"({{"scene":"场景{}","image_prompt":"画面{}","negative_prompt":"   "{}}})", i, i, extra);
}

// The chapter has text but no AI provider is set up here. Tests that reach the service call
// add_provider themselves, which lets the test of the early checks see the refusal for a missing
// one.
class SplitCommand : public test::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    work_ = add_project("断剑");
    chapter_ = add_chapter(work_, "雨夜", "林夜走进雨巷。");
  }
  void stream(std::vector<std::string> pieces) {
    ai_.script("POST", test::kChatPath, FakeReply::sse(fake_ai::openai_text_stream(pieces)));
  }
  test::Answer split(std::int64_t work, std::int64_t chapter) {
    return invoke("ai_generate_storyboard",
                  fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{}}}}})", work, chapter));
  }
  // Reduces the recorded events to pairs of shot count and done flag, in the order sent. The
  // chapter id is checked on the way, so each reading of the progress covers it as well.
  std::vector<std::pair<std::uint64_t, bool>> progress() const {
    std::vector<std::pair<std::uint64_t, bool>> out;
    for (const auto& e : sink_.events()) {
      if (e.name != ai::kStoryboardProgressEvent) continue;
      EXPECT_EQ(e.payload["chapterId"], chapter_);
      out.emplace_back(e.payload["shots"].get<std::uint64_t>(), e.payload["done"].get<bool>());
    }
    return out;
  }
  std::int64_t work_ = 0, chapter_ = 0;
};

TEST_F(SplitCommand, StreamsProgressAndCompletesDrafts) {
  add_provider(ai_);
  // Twelve shots: the first piece holds two keys, one piece splits a key in
  // half, and the closing piece adds none.
  std::vector<std::string> pieces = {"```json\n[" + shot_json(1, R"(,"point_id":5,"point_index":1)") + "," +
                                     shot_json(2, R"(,"negative_prompt_note":"x")")};
  for (int i = 3; i <= 12; ++i) {
    // A negative prompt of its own stays.
    const auto s = "," + (i == 3 ? std::string(R"({"scene":"场景3","image_prompt":"画面3","negative_prompt":" 无人物 "})")
                                 : shot_json(i));
    if (i == 7) {
      // "image_pr" has 8 characters, so the cut falls inside the key: one piece ends with
      // "image_pr" and the next starts with "ompt". Shot 7 must still give exactly one progress
      // event.
      const auto cut = s.find("image_pr") + 8;
      pieces.push_back(s.substr(0, cut));
      pieces.push_back(s.substr(cut));
    } else {
      pieces.push_back(s);
    }
  }
  pieces.push_back("]\n```");
  stream(pieces);

  const auto answer = split(work_, chapter_);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(answer.value.size(), 12u);
  // The three spaces from shot_json count as blank and are replaced by the default.
  EXPECT_EQ(answer.value[0]["negative_prompt"], std::string(kDefaultNegativePrompt));
  // A prompt with content is passed on untouched, its outer spaces included.
  EXPECT_EQ(answer.value[2]["negative_prompt"], " 无人物 ");
  EXPECT_FALSE(answer.value[0].contains("point_id"));  // a novel work has no points
  EXPECT_FALSE(answer.value[0].contains("point_index"));
  EXPECT_EQ(answer.value[11]["scene"], "场景12");

  // Two shots arrive in the first piece, so the count starts at 2 with no event for 1. Shots 3 to
  // 12 add one event each, the closing piece adds none, and the end repeats 12 with done set:
  // twelve events in all.
  std::vector<std::pair<std::uint64_t, bool>> want = {{2, false}};
  for (std::uint64_t n = 3; n <= 12; ++n) want.emplace_back(n, false);
  want.emplace_back(12, true);
  EXPECT_EQ(progress(), want);

  const auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 1u);
  const auto body = requests[0].json();
  EXPECT_EQ(body["stream"], true);
  EXPECT_NEAR(body["temperature"].get<double>(), 0.6, 1e-6);
  EXPECT_FALSE(body.contains("max_tokens"));
  // Nothing is stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot"), 0);
}

TEST_F(SplitCommand, ProductWorksMapPointIndexes) {
  add_provider(ai_);
  exec("UPDATE project SET content_type = 'product' WHERE id = ?1", work_);
  const auto product = insert("INSERT INTO product (name) VALUES ('保温杯')");
  std::vector<std::int64_t> points;
  // The size is read before the push, so the points get order_index 0, 1 and 2 in the order of
  // their texts.
  for (const char* text : {"保温", "轻便", "耐摔"})
    points.push_back(insert("INSERT INTO product_point (product_id, text, order_index) VALUES (?1, ?2, ?3)", product,
                            std::string(text), static_cast<std::int64_t>(points.size())));
  exec("UPDATE project SET product_id = ?2 WHERE id = ?1", work_, product);
  std::string reply = "[";
  // Indexes count from 1 in the product's point order: 1 gives the first point, the string "3" the
  // third. 0, -1, 4 and null fall outside the three points and leave the draft without one.
  const char* indexes[] = {"1", "\"3\"", "0", "-1", "4", "null"};
  // Each draft also claims the second point's id directly. That id must not survive: the answers
  // hold the first point, the third or none.
  for (std::size_t i = 0; i < std::size(indexes); ++i)
    reply += (i ? "," : "") + shot_json(static_cast<int>(i), fmt::format(R"(,"point_id":{},"point_index":{})", points[1],
                                                                           indexes[i]));
  stream({reply + "]"});

  const auto answer = split(work_, chapter_);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value[0]["point_id"], points[0]);
  EXPECT_EQ(answer.value[1]["point_id"], points[2]);
  for (std::size_t i = 2; i < std::size(indexes); ++i) EXPECT_FALSE(answer.value[i].contains("point_id")) << i;
  // The index serves only to find the point and is removed from the drafts, whether or not it
  // matched.
  for (const auto& d : answer.value) EXPECT_FALSE(d.contains("point_index"));
}

TEST_F(SplitCommand, OneRepairRequestAfterAnUnreadableReply) {
  add_provider(ai_);
  // The comma before the closing brace makes this invalid JSON, which the strict reader refuses.
  const std::string broken = R"([{"scene":"雨巷","image_prompt":"夜",}])";
  stream({broken});
  // The second scripted reply is a plain completion, since the repair request is not streamed. Its
  // code fence shows that the repaired text is unwrapped like the first one.
  ai_.script("POST", test::kChatPath, FakeReply::json_text(fake_ai::openai_completion("```json\n[" + shot_json(1) + "]\n```")));

  const auto answer = split(work_, chapter_);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(answer.value.size(), 1u);
  const auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 2u);
  const auto repair = requests[1].json();
  // The fallback value accepts a request that leaves "stream" out as well as one that sets it to
  // false.
  EXPECT_FALSE(repair.value("stream", false));
  EXPECT_NEAR(repair["temperature"].get<double>(), 0.2, 1e-6);
  const auto first = test::messages_of(requests[0]);
  auto sent = test::messages_of(requests[1]);
  // The repair continues the first conversation: all its messages, then the broken reply as the
  // assistant's turn, then the instruction to send only the array again.
  ASSERT_EQ(sent.size(), first.size() + 2);
  EXPECT_EQ(sent[sent.size() - 2].role, "assistant");
  EXPECT_EQ(sent[sent.size() - 2].content, broken);
  EXPECT_EQ(sent.back().role, "user");
  EXPECT_EQ(sent.back().content,
            "你上面的输出不是合法的 JSON 数组，无法被程序解析。请严格只重新输出合法的 JSON 数组，不要任何解释、前后缀文字或 "
            "Markdown 代码围栏。");
  // The final event counts the drafts of the repaired reply, and it is sent only once they have
  // been read.
  EXPECT_EQ(progress().back(), (std::pair<std::uint64_t, bool>{1, true}));

  // Unreadable twice: the reader's description, and no final event.
  ai_.clear_scripts();
  sink_.clear();
  stream({broken});
  ai_.script("POST", test::kChatPath, FakeReply::json_text(fake_ai::openai_completion("还是不行")));
  const auto failed = split(work_, chapter_);
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.value["code"], "INTERNAL");
  EXPECT_EQ(failed.value["message"], "分镜解析失败（已修复重试）: 不是 JSON 数组") << failed.value.dump();
  // Only the scripts and events were cleared, not the recorded requests, so this is two from each
  // split. A second unreadable reply does not lead to a third attempt.
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 4u);
  for (const auto& [shots, done] : progress()) EXPECT_FALSE(done);
}

TEST_F(SplitCommand, ChecksBeforeAnyRequest) {
  // Blank text is refused before the provider is looked up.
  const auto blank = add_chapter(work_, "空章", " \n\t\n");
  EXPECT_EQ(split(work_, blank).value["message"], "参数无效: 本章还没有正文，无法拆分镜");
  // This chapter has text, so the check gets past the blank refusal and stops at the missing
  // provider. The provider must therefore be added after this line.
  EXPECT_EQ(split(work_, chapter_).value["code"], "PROVIDER_NOT_CONFIGURED");

  add_provider(ai_);
  exec("UPDATE chapter SET deleted_at = datetime('now') WHERE id = ?1", blank);
  // The same blank chapter is now reported as not found, so its existence is settled before its
  // text is looked at.
  EXPECT_EQ(split(work_, blank).value["message"], fmt::format("未找到: 章节 '{}' 不存在", blank));
  const auto other = add_project("别人的书");
  EXPECT_EQ(split(other, chapter_).value["message"],
            fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", chapter_, other,
                        work_));
  // Deleting the work comes last because the checks above need it live. The chapter itself is not
  // deleted, so the refusal comes from the work.
  exec("UPDATE project SET deleted_at = datetime('now') WHERE id = ?1", work_);
  EXPECT_EQ(split(work_, chapter_).value["message"], fmt::format("未找到: 作品 '{}' 不存在", work_));
  // Covers every split above, including those made with a working provider.
  EXPECT_EQ(ai_.request_count(), 0u);
  EXPECT_TRUE(progress().empty());
}

TEST_F(SplitCommand, EmptyArrayAndTheRoadWithoutEvents) {
  add_provider(ai_);
  // The words around the array are dropped, and an empty array is a valid result. It therefore
  // causes no repair request, and the only event is the final one with 0 shots.
  stream({"好的：[]。"});
  const auto answer = split(work_, chapter_);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.empty());
  EXPECT_EQ(progress(), (std::vector<std::pair<std::uint64_t, bool>>{{0, true}}));
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 1u);

  sink_.clear();
  ai_.clear_scripts();
  stream({"[" + shot_json(1) + "]"});
  shots::StoryboardGenRequest request;
  request.project_id = work_;
  request.chapter_id = chapter_;
  // Called directly with a null last argument, the split returns its drafts in the same way but
  // sends no progress events, not even the final one.
  auto drafts = split_chapter_into_shots(services(), request, nullptr);
  ASSERT_TRUE(drafts) << drafts.error().display();
  EXPECT_EQ(drafts->size(), 1u);
  EXPECT_TRUE(progress().empty());
}

// The page's stop: a cancel through the request id drops a transfer that
// never answers (the stream, then the repair request) and ends the split as
// Cancelled with no final progress event; one that overtakes its split keeps
// it from the service.
TEST_F(SplitCommand, ACancelThroughTheRequestIdEndsTheSplit) {
  using namespace std::chrono_literals;
  add_provider(ai_);
  // requestId stands beside the request object, not inside it. The same arguments are used again
  // below for the duplicate call.
  const auto with_id = [&](std::string_view id) {
    return fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{}}},"requestId":"{}"}})", work_, chapter_, id);
  };
  const auto wait_for_requests = [&](std::size_t n) {
    // Polls every 5 ms for at most 2000 rounds, about 10 seconds, so a split that sends no request
    // fails the test instead of hanging it.
    for (int i = 0; i < 2000 && ai_.request_count() < n; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(ai_.request_count(), n);
  };
  struct Case {
    const char* name;
    bool silent_stream;  // else the stream answers garbage and the repair is the silent one
    std::size_t requests;
  };
  // The number is how many requests have arrived when the silent one is waiting: 1 while the
  // stream hangs, 2 when an answered stream has led to the repair.
  for (const Case& c : {Case{"stream", true, 1}, Case{"repair", false, 2}}) {
    SCOPED_TRACE(c.name);
    ai_.clear_scripts();
    // The request counts are compared per case, so those of the previous case must be gone before
    // this one starts.
    ai_.clear_requests();
    sink_.clear();
    ai_.script("POST", test::kChatPath, [&](const test::FakeRequest& r) {
      // One handler serves both requests and tells them apart by the stream flag. The 120 second
      // delay comes before the reply's head, so the split is held with nothing received.
      if (r.json().value("stream", false))
        return c.silent_stream ? FakeReply::sse(fake_ai::openai_text_stream({"["})).with_head_delay(120s)
                               : FakeReply::sse(fake_ai::openai_text_stream({"不是数组"}));
      return test::completion("[]").with_head_delay(120s);
    });
    const std::string id = std::string("split-") + c.name;
    // The call blocks until the split ends, so it runs on a thread of its own while this one sends
    // the duplicate and the cancel.
    auto running = std::async(std::launch::async, [&] { return invoke("ai_generate_storyboard", with_id(id)); });
    // Waiting for the silent request ensures that the cancel hits a running transfer. Sent
    // earlier, it could overtake the split, which is the separate case after the loop.
    wait_for_requests(c.requests);
    // The refusal also proves that the first call has registered its id. The request count below
    // shows that the duplicate never reached the service.
    EXPECT_EQ(err("ai_generate_storyboard", with_id(id))["message"], "参数无效: 同一个 request_id 的调用已在进行");
    expect_stopped(running, id, "the split");
    // A fatal assertion inside a helper returns only from that helper, so the test has to ask for
    // it and stop here.
    if (HasFatalFailure()) return;
    // A cancelled stream must not be taken for an unreadable reply: the count stays at 1, so no
    // repair request follows.
    EXPECT_EQ(ai_.request_count(), c.requests);
    for (const auto& [shots, done] : progress()) EXPECT_FALSE(done) << "a stopped split reported itself done";
    // The id is released when the split ends, so the set of running requests does not grow with
    // stopped calls.
    EXPECT_FALSE(state().ai_requests.contains(id));
  }

  expect_overtaken("ai_generate_storyboard", with_id("early"));
}

}  // namespace
}  // namespace scrivane::storyboard
