// The editorial passes over a chapter: review, consistency check and
// revision, through their commands against the fake AI service.
#include <gtest/gtest.h>

#include "services/writing/consistency.h"
#include "services/ai/json_repair.h"
#include "services/writing/review.h"
#include "services/writing/revision.h"
#include "services/writing/golden_texts.h"
#include "services/writing/writing_support.h"
#include "shared/utf8.h"
#include "support/log_capture.h"

namespace scrivane::writing {
namespace {

using test::FakeReply;
using test::FakeRequest;
namespace fake_ai = test::fake_ai;

// The context text expected for the work that SetUp creates. Prompts are compared with it
// character by character, so a change to the work, the character or the chapters there has to be
// matched here.
constexpr std::string_view kContext = test::kDuanJianContext;
// The closing part of the review prompt, spelled out so that a change of its wording shows up as a
// failed test.
constexpr std::string_view kReviewFormat =
    "严格只输出一个 JSON 数组，不要任何解释或 Markdown 代码围栏。每个元素字段：level(取值 冲突/衔接/润色), "
    "location(问题在正文的位置描述，如「第2段」「林夜拔剑处」), issue(问题描述), suggestion(具体修改建议)。"
    "无明显问题则返回空数组 []。";

TEST(ReviewItemsReader, ReadsCleanedRepliesAndRefusesWrongShapes) {
  struct Case {
    std::string reply;
    bool readable;
    std::size_t items;
  };
  const Case cases[] = {
      {"```json\n[{\"level\":\"冲突\",\"issue\":\"瞳色\"}]\n```", true, 1},
      {"以下是结果：[{\"level\":\"润色\"}] 以上。", true, 1},
      {"[]", true, 0},
      {R"({"items":[{"level":"衔接"},{"issue":"x","extra":1}]})", true, 2},  // cut to the one array
      {R"({"a":[{"level":"冲突"}],"b":[]})", false, 0},                      // two arrays: unreadable
      {R"([{"level":3}])", false, 0},
      {R"([{"level":null}])", false, 0},
      {R"([{"level":"冲突","level":"润色"}])", false, 0},
      {R"(["冲突"])", false, 0},
      {"没有问题", false, 0},
  };
  for (const auto& c : cases) {
    // Replies go through the same two steps as here: cleaning first, then strict reading. The
    // reader alone refuses an object around the list, so it is the cleaning that makes the items
    // reply readable.
    auto items = deserialize_review_items(ai::strip_code_fence(c.reply, false));
    EXPECT_EQ(items.has_value(), c.readable) << c.reply;
    if (items) {
      EXPECT_EQ(items->size(), c.items) << c.reply;
    }
  }
  // Missing fields become empty strings, and the output writes all four in a fixed order whatever
  // the input held.
  auto items = deserialize_review_items(R"([{"location":"第2段","issue":"病句"}])");
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0].level, "");
  EXPECT_EQ((*items)[0].suggestion, "");
  EXPECT_EQ(to_json(*items).dump(), R"([{"level":"","location":"第2段","issue":"病句","suggestion":""}])");
}

// Each item as an object or as an array of its values in field order; the
// list itself must be the array, and every value a string.
TEST(ReviewItemsReader, ItemsAsObjectsOrArraysAndNothingElse) {
  struct Case {
    const char* text;
    const char* items;  // nullptr: refused with an error containing `error`
    const char* error;
  };
  // An array item fills the fields from the left, so two values set level and location and leave
  // the rest empty, while a fifth value is refused. Unknown object keys are skipped even when
  // nested, but a repeated known key or text after the list is an error.
  const Case cases[] = {
      {"[]", "[]", nullptr},
      {R"([{"level":"润色"}])", R"([{"level":"润色","location":"","issue":"","suggestion":""}])", nullptr},
      {R"([["冲突","第2段"]])", R"([{"level":"冲突","location":"第2段","issue":"","suggestion":""}])", nullptr},
      {R"( [{"level":"衔接","score":9.5,"x":{"y":[1]}}] )",
       R"([{"level":"衔接","location":"","issue":"","suggestion":""}])", nullptr},
      {R"([{"level":1}])", nullptr, "a string"},
      {R"([{"level":null}])", nullptr, "a string"},
      {R"([{"level":"a","level":"b"}])", nullptr, "duplicate field `level`"},
      {R"([["a","b","c","d","e"]])", nullptr, "fewer elements in array"},
      {R"({"items":[]})", nullptr, "a sequence"},
      {R"({"level":"冲突"})", nullptr, "a sequence"},
      {R"(["冲突"])", nullptr, "struct ReviewItem"},
      {R"([] x)", nullptr, "line 1"},
  };
  for (const auto& c : cases) {
    auto items = deserialize_review_items(c.text);
    if (c.items) {
      ASSERT_TRUE(items) << c.text << ": " << items.error();
      EXPECT_EQ(to_json(*items).dump(), c.items);
    } else {
      ASSERT_FALSE(items) << c.text;
      // Compares a fragment, so the rest of the error's wording may change freely.
      EXPECT_NE(items.error().find(c.error), std::string::npos) << c.text << ": " << items.error();
    }
  }
  // Conflict items have five fields, with setting and category first, so five values fit here and
  // a sixth is refused.
  auto five = deserialize_conflict_items(R"([["林夜","角色","第3段","设定是金瞳，正文写成蓝眸","改成金瞳"]])");
  ASSERT_TRUE(five);
  EXPECT_EQ(to_json(*five).dump(),
            R"([{"setting":"林夜","category":"角色","location":"第3段","issue":"设定是金瞳，正文写成蓝眸","suggestion":"改成金瞳"}])");
  EXPECT_FALSE(deserialize_conflict_items(R"([["1","2","3","4","5","6"]])"));
  const auto value = nlohmann::json::parse(R"([["林夜"],{"issue":"x"}])");
  // The same rules applied to JSON that is already parsed: objects and arrays may be mixed, while
  // an outer object, a sixth value or a number as text is refused.
  auto from_value = conflict_items_from_value(value);
  ASSERT_TRUE(from_value);
  EXPECT_EQ(from_value->size(), 2u);
  EXPECT_EQ((*from_value)[1].issue, "x");
  EXPECT_FALSE(conflict_items_from_value(nlohmann::json::parse(R"({"conflicts":[]})")));
  EXPECT_FALSE(conflict_items_from_value(nlohmann::json::parse(R"([["1","2","3","4","5","6"]])")));
  EXPECT_FALSE(conflict_items_from_value(nlohmann::json::parse(R"([{"setting":2}])")));
}

// A reply cut inside a character: the reader's error quotes what it last
// read, and that quote must stop at a character boundary.
TEST(ReviewItemsReader, ErrorsEndAtCharacterBoundaries) {
  // Most of these break off inside the list, two of them partway through a three-byte character.
  // The last is a complete list followed by the first two bytes of a character.
  const std::string cut_replies[] = {"[中", "[{\"level\":\"冲", "{\"issue\":\"林夜\xe6\x8b", "[\xe6", "[{\"a\":1}]\xe4\xb8"};
  for (const auto& reply : cut_replies) {
    // The plus sign turns each lambda into a plain function pointer; without it the two would have
    // different types and could not share one braced list.
    for (auto read : {+[](std::string_view t) { return deserialize_review_items(t).error(); },
                      +[](std::string_view t) { return deserialize_conflict_items(t).error(); }}) {
      const std::string error = read(reply);
      // Replacing invalid bytes leaves valid UTF-8 unchanged, so equality shows that the error is
      // well formed. The next check rules out that it became so by carrying a replacement
      // character.
      EXPECT_EQ(utf8_lossy(error), error) << reply;
      EXPECT_EQ(error.find("\xEF\xBF\xBD"), std::string::npos) << error;
    }
  }
  // The two bytes are the start of a three-byte character and are dropped, even though a quote
  // follows them.
  EXPECT_EQ(utf8_whole_chars("last read: '\xe4\xb8'"), "last read: ''");
  // The byte ff cannot start a character and is replaced, while the unfinished e4 at the end is
  // dropped. The literal is split because the b would otherwise be read as part of the hex escape.
  EXPECT_EQ(utf8_whole_chars("a\xff" "b\xe4"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_whole_chars("中文"), "中文");
}

class ReviewTest : public test::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    work_ = add_project("断剑", "novel", "玄幻", "少年得断剑");
    // The character has golden eyes while the chapter under review says blue, which gives the
    // scripted replies a conflict to report.
    insert("INSERT INTO character (project_id, name, role, appearance) VALUES (?1, '林夜', '主角', '黑发金瞳')", work_);
    add_chapter(work_, "青石镇", "第一章正文", 0);
    // The space and the newline around the text matter: prompts must contain it trimmed, but a
    // snapshot must keep it exactly.
    chapter_ = add_chapter(work_, "雨夜", " 林夜的蓝眸一亮。\n", 1, "雨夜遇袭");
  }

  // Plain chat replies in order, the last one repeated.
  void replies(std::vector<std::string> texts) {
    // Clears what an earlier call queued, so a second use in the same test starts from its own
    // first reply.
    ai_.clear_scripts();
    for (auto& t : texts) ai_.script("POST", test::kChatPath, FakeReply::json_text(fake_ai::openai_completion(t)));
  }

  // extra is pasted in right after chapter_id, so it must be empty or start with a comma, as in
  // ,"conflicts":[].
  std::string request(std::int64_t project, std::int64_t chapter, std::string extra = "") {
    return fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{}{}}}}})", project, chapter, extra);
  }

  std::vector<std::string> versions() { return chapter_versions(chapter_); }

  std::int64_t work_ = 0, chapter_ = 0;
};

TEST_F(ReviewTest, ReviewSendsTheGoldenPromptAndAnswersTheItemsInOrder) {
  add_provider(ai_);
  // The first item has its fields out of order and an unknown key, and the second lacks two
  // fields. The answer restores the order, drops the key and fills the gaps with empty strings.
  replies({"```json\n[{\"suggestion\":\"改为金瞳\",\"issue\":\"瞳色与设定不符\",\"level\":\"冲突\","
           "\"location\":\"第1段\",\"note\":\"忽略\"},{\"level\":\"润色\",\"issue\":\"用词平\"}]\n```"});

  auto answer = ok("ai_review_chapter", request(work_, chapter_));
  EXPECT_EQ(answer.dump(),
            R"([{"level":"冲突","location":"第1段","issue":"瞳色与设定不符","suggestion":"改为金瞳"},)"
            R"({"level":"润色","location":"","issue":"用词平","suggestion":""}])");

  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 1u) << "a fenced reply is read without a repair";
  const auto messages = test::messages_of(requests[0]);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].content.starts_with("你是资深网文责编。"));
  EXPECT_TRUE(messages[0].content.ends_with(kReviewFormat));
  for (const char* level : {"「冲突」", "「衔接」", "「润色」"})
    EXPECT_NE(messages[0].content.find(level), std::string::npos) << level;
  EXPECT_EQ(messages[1].content, std::string(kContext) + "\n\n【待审校正文】\n林夜的蓝眸一亮。");
  const auto body = requests[0].json();
  EXPECT_EQ(body["stream"], false);
  EXPECT_NEAR(body["temperature"].get<double>(), 0.3, 1e-6);
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage"), 0);
  // A review changes nothing, so it takes no snapshot; a revision does.
  EXPECT_TRUE(versions().empty());

  // A work that does not exist is refused, as is another work's chapter:
  // the chapter is never read against a story bible not its own.
  ai_.clear_requests();
  EXPECT_EQ(err("ai_review_chapter", request(work_ + 100, chapter_))["message"],
            fmt::format("未找到: 作品 '{}' 不存在", work_ + 100));
  const auto other = exec("INSERT INTO project (title) VALUES ('别的作品')");
  // The revision gets a conflict because an empty list is refused with a message of its own, which
  // would hide the one checked here.
  for (const std::string command : {"ai_review_chapter", "ai_check_consistency", "ai_revise_chapter"})
    EXPECT_EQ(err(command, request(other, chapter_, command == "ai_revise_chapter" ? R"(,"conflicts":[{"issue":"x"}])" : ""))["message"],
              fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", chapter_,
                          other, work_))
        << command;
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(ReviewTest, AnUnreadableReplyGetsExactlyOneRepairRequest) {
  add_provider(ai_);
  test::LogCapture logs{std::string(ai::kAiLogTarget)};
  // The first reply is valid JSON with a number as level, so a wrong type leads to a repair just
  // as broken syntax does.
  replies({R"([{"level":1,"issue":"x"}])", R"([{"level":"衔接","issue":"断裂"}])"});
  auto answer = ok("ai_review_chapter", request(work_, chapter_));
  EXPECT_EQ(answer.size(), 1u);
  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 2u);
  const auto repair = test::messages_of(requests[1]);
  // The two original messages, then the unreadable reply as the assistant's turn and the repair
  // instruction. The model thus sees both the task and its own mistake.
  ASSERT_EQ(repair.size(), 4u);
  EXPECT_EQ(repair[2], (ai::ChatMessage{"assistant", R"([{"level":1,"issue":"x"}])"}));
  EXPECT_EQ(repair[3].content, ai::json_repair_instruction(false));
  EXPECT_NEAR(requests[1].json()["temperature"].get<double>(), 0.2, 1e-6);
  EXPECT_TRUE(logs.contains("审校结果 JSON 解析失败，发起一次修复重试"));

  // Unreadable again: the error quotes the first 200 characters of the repair reply.
  std::string long_reply(250, 'x');
  replies({"不是 JSON", long_reply});
  auto e = err("ai_review_chapter", request(work_, chapter_));
  const std::string message = e["message"];
  EXPECT_TRUE(message.starts_with("审校结果解析失败（已修复重试）: ")) << message;
  // Of the 250 characters 200 are quoted, followed by an ellipsis that marks the cut. The quote
  // comes from the repair reply and not from the first one.
  EXPECT_TRUE(message.ends_with("；模型原文: " + std::string(200, 'x') + "…")) << message;
  EXPECT_EQ(message.find("不是 JSON"), std::string::npos);
}

TEST_F(ReviewTest, ChapterChecksComeBeforeTheProviderLookup) {
  // No provider at all: the chapter's faults are what is reported.
  exec("INSERT INTO chapter (project_id, title, content) VALUES (?1, '空', ' \n\t')", work_);
  // The row just inserted has the highest id.
  const auto blank = int_of("SELECT MAX(id) FROM chapter");
  struct Case {
    const char* command;
    std::int64_t chapter;
    std::string extra;
    const char* code;
    std::string message;
  };
  const std::string conflicts = R"(,"conflicts":[{"issue":"x"}])";
  const Case cases[] = {
      {"ai_review_chapter", 9999, "", "NOT_FOUND", "未找到: 章节 '9999' 不存在"},
      {"ai_review_chapter", blank, "", "INVALID_INPUT", "参数无效: 本章还没有正文，无法审校"},
      {"ai_check_consistency", 9999, "", "NOT_FOUND", "未找到: 章节 '9999' 不存在"},
      {"ai_check_consistency", blank, "", "INVALID_INPUT", "参数无效: 本章还没有正文，无法做一致性检查"},
      {"ai_revise_chapter", 9999, conflicts, "NOT_FOUND", "未找到: 章节 '9999' 不存在"},
      {"ai_revise_chapter", blank, conflicts, "INVALID_INPUT", "参数无效: 本章还没有正文，无法修复"},
      {"ai_revise_chapter", chapter_, R"(,"conflicts":[])", "INVALID_INPUT", "参数无效: 没有需要修复的问题"},
      {"ai_review_chapter", chapter_, "", "PROVIDER_NOT_CONFIGURED", ""},
      {"ai_revise_chapter", chapter_, conflicts, "PROVIDER_NOT_CONFIGURED", ""},
  };
  for (const auto& c : cases) {
    auto e = err(c.command, request(work_, c.chapter, c.extra));
    EXPECT_EQ(e["code"], c.code) << c.command << " " << c.chapter << " " << e.dump();
    // An empty message in the table means that the code alone is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message) << c.command;
    }
  }
  EXPECT_TRUE(versions().empty()) << "refusals before the provider store no snapshot";
  EXPECT_EQ(ai_.request_count(), 0u);

  // A soft-deleted chapter is missing too.
  exec("UPDATE chapter SET deleted_at = datetime('now') WHERE id = ?1", chapter_);
  add_provider(ai_);
  // The row still exists, but a chapter with deleted_at set is treated like an id that was never
  // there.
  EXPECT_EQ(err("ai_check_consistency", request(work_, chapter_))["code"], "NOT_FOUND");
}

// The app's one breaker guards every AI operation: once it is open none of
// them reaches the service.
TEST_F(ReviewTest, AnOpenBreakerRefusesEveryPassBeforeTheService) {
  add_provider(ai_);
  const auto now = std::chrono::steady_clock::now();
  // Feeds the failures straight into the shared breaker, which opens it without sending a single
  // request.
  for (std::uint32_t i = 0; i < ai::CircuitBreaker::kThreshold; ++i) state().breaker.record_failure(now);
  // Each command needs arguments that pass its own checks. A revision with no conflicts, for
  // example, would be refused for that reason and say nothing about the breaker.
  const struct {
    const char* command;
    const char* extra;
  } cases[] = {{"ai_review_chapter", ""},
               {"ai_check_consistency", ""},
               {"ai_revise_chapter", R"(,"conflicts":[{"issue":"x"}])"},
               {"ai_generate_chapter", R"(,"auto_revise":false)"}};
  for (const auto& c : cases) {
    auto e = err(c.command, request(work_, chapter_, c.extra));
    EXPECT_EQ(e["message"], "AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试") << c.command;
  }
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(ReviewTest, ConsistencyCheckAnswersTheConflicts) {
  add_provider(ai_);
  replies({R"(好的：[{"setting":"林夜","category":"角色","location":"第1段","issue":"设定是金瞳，正文写成蓝眸",)"
           R"("suggestion":"改为金瞳"}])"});
  auto answer = ok("ai_check_consistency", request(work_, chapter_));
  EXPECT_EQ(answer.dump(),
            R"([{"setting":"林夜","category":"角色","location":"第1段","issue":"设定是金瞳，正文写成蓝眸",)"
            R"("suggestion":"改为金瞳"}])");
  auto requests = ai_.requests(test::kChatPath);
  // The words before the list are cut away by the cleaning step, so no repair request follows.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(test::messages_of(requests[0]), build_consistency_messages(kContext, "林夜的蓝眸一亮。"));
  EXPECT_NEAR(requests[0].json()["temperature"].get<double>(), 0.2, 1e-6);
}

TEST_F(ReviewTest, RevisionKeepsASnapshotAndReturnsTheReplyUntouched) {
  add_provider(ai_);
  replies({"\n  林夜的金瞳一亮。  \n"});
  // Three cases for the numbered list: a setting with spaces, no setting, and an item with nothing
  // but blanks. They become [林夜] with a suggestion in brackets, a bare issue, and an empty third
  // entry that keeps its number.
  const auto conflicts =
      R"(,"conflicts":[{"setting":" 林夜 ","category":"角色","location":"第1段","issue":"瞳色写错","suggestion":"改为金瞳"},)"
      R"({"category":"润色","issue":"与上章衔接断裂"},{"setting":" ","issue":"","suggestion":" "}])";
  auto answer = ok("ai_revise_chapter", request(work_, chapter_, conflicts));
  // The reply comes back with its white space, unlike a summary, which is trimmed.
  EXPECT_EQ(answer, "\n  林夜的金瞳一亮。  \n");
  // The snapshot holds the text as it was, spaces included. Its word count is 8: seven characters
  // and the full stop, without the space and the newline.
  EXPECT_EQ(versions(), (std::vector<std::string>{"ai_revise:雨夜: 林夜的蓝眸一亮。\n:8"}));
  // The command hands the revised text back and leaves the chapter row alone, so saving it is up
  // to the caller.
  EXPECT_EQ(text_of("SELECT content FROM chapter WHERE id = ?1", chapter_), " 林夜的蓝眸一亮。\n");

  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 1u);
  const auto messages = test::messages_of(requests[0]);
  EXPECT_EQ(messages[0].content, test::golden::kRevisionSystem);
  EXPECT_EQ(messages[1].content, std::string(kContext) +
                                     "\n\n【本章正文】《雨夜》\n林夜的蓝眸一亮。\n\n【待修正的问题】\n"
                                     "1. [林夜] 瞳色写错（建议：改为金瞳）\n2. 与上章衔接断裂\n3. \n");
  const auto body = requests[0].json();
  EXPECT_NEAR(body["temperature"].get<double>(), 0.4, 1e-6);
  EXPECT_EQ(body["max_tokens"], 8192);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage"), 0);
}

TEST_F(ReviewTest, FailedOrBlankRevisionLeavesItsSnapshot) {
  add_provider(ai_);
  const std::string conflicts = R"(,"conflicts":[{"issue":"称谓不对"}])";
  replies({" \n\n "});
  auto e = err("ai_revise_chapter", request(work_, chapter_, conflicts));
  EXPECT_EQ(e["code"], "INTERNAL");
  EXPECT_EQ(e["message"], "修复返回空内容，请重试");
  // The snapshot is taken before the request is sent, so it stays even when the reply turns out to
  // be blank.
  EXPECT_EQ(versions().size(), 1u);

  ai_.clear_scripts();
  ai_.script("POST", test::kChatPath, FakeReply::error(400, "bad request"));
  EXPECT_EQ(err("ai_revise_chapter", request(work_, chapter_, conflicts))["code"], "PROVIDER_CLIENT_ERROR");
  // A second attempt adds a second snapshot although the chapter has not changed in between.
  EXPECT_EQ(versions().size(), 2u);

  // A conflict field of another type is the command's argument error.
  auto bad = err("ai_revise_chapter", request(work_, chapter_, R"(,"conflicts":[{"issue":1}])"));
  EXPECT_NE(bad.dump().find("invalid type"), std::string::npos) << bad.dump();
  // The wrong type is caught while the arguments are read, before the revision starts, so no third
  // snapshot appears.
  EXPECT_EQ(versions().size(), 2u);
}

}  // namespace
}  // namespace scrivane::writing
