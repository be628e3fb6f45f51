// Suggestions around a work: topics for a planned work and the title, genre
// and blurb of an existing one, through their commands against the fake AI
// service.
#include <gtest/gtest.h>

#include "services/ai/json_repair.h"
#include "services/writing/suggest.h"
#include "services/content_type/mod.h"
#include "services/works/project.h"
#include "services/writing/golden_texts.h"
#include "services/writing/writing_support.h"
#include "support/log_capture.h"

namespace scrivane::writing {
namespace {

using test::FakeReply;
namespace fake_ai = test::fake_ai;
namespace golden = test::golden;

// The count is filled into the first two lines; the format line takes none. Tests pass it as text,
// so they state the number the prompt must show, not the one requested.
std::string novel_topic_system(std::string_view count) {
  return test::sub(golden::kNovelTopicOpening, {count}) + "\n" + test::sub(golden::kNovelTopicSecond, {count}) +
         "\n" + std::string(golden::kNovelTopicFormat);
}

class SuggestTest : public test::WritingTest {
 protected:
  // Plain chat replies in order, the last one repeated; the request log starts afresh.
  void replies(const std::vector<std::string>& texts) {
    // Old scripts and old requests go together: leftover replies could answer the next call, and
    // leftover requests would shift the indexes that chats().at(0) and the request counts rely on.
    ai_.clear_scripts();
    ai_.clear_requests();
    for (const auto& t : texts)
      ai_.script("POST", test::kChatPath, FakeReply::json_text(fake_ai::openai_completion(t)));
  }

  // Restricted to the chat path, unlike ai_.request_count(), which the tests use to show that
  // nothing was sent.
  std::vector<test::FakeRequest> chats() const { return ai_.requests(test::kChatPath); }

  // The repair request after the unreadable `reply`: the first request's
  // messages, that reply and the repair instruction, at temperature 0.2.
  static void expect_repair_request(const std::vector<test::FakeRequest>& requests, const std::string& reply,
                                    bool object) {
    // Reads requests[0] and requests[1], so callers must have checked that there are two. The flag
    // picks the wording of the instruction: true for a reply that should be an object, false for a
    // list.
    auto first = test::messages_of(requests[0]);
    first.push_back({"assistant", reply});
    first.push_back({"user", ai::json_repair_instruction(object)});
    EXPECT_EQ(test::messages_of(requests[1]), first) << reply;
    EXPECT_NEAR(requests[1].json()["temperature"].get<double>(), 0.2, 1e-6);
  }

  // Takes the inside of the request object, without its braces: topics("") gives {"request":{}}.
  // Several fields must be joined by commas in the argument itself.
  static std::string topics(std::string_view fields) { return fmt::format(R"({{"request":{{{}}}}})", fields); }
  static std::string blurb(std::int64_t project) {
    return fmt::format(R"({{"request":{{"project_id":{}}}}})", project);
  }
};

// ---- topics ---------------------------------------------------------------------

TEST_F(SuggestTest, TopicsAreAskedWithTheTemplatePromptAndAnsweredAsRead) {
  // The reply tests the reader's tolerance: a code fence, an unknown field, fields missing from
  // one topic or another, and three empty objects.
  add_provider(ai_);
  // Five topics for the four asked for: nothing is cut, and two may be recommended.
  replies({"```json\n[{\"title\":\"重生高考\",\"genre\":\"都市·重生\",\"audience\":\"男频\",\"logline\":\"回到十八岁\","
           "\"selling_point\":\"逆袭\",\"cheat\":\"记忆\",\"edge\":\"校园\",\"recommended\":true,\"extra\":1},"
           "{\"title\":\"科普\",\"key_points\":[\"一\",\"二\"],\"hook\":\"你知道吗\",\"duration\":\"90秒\","
           "\"recommended\":true},{},{},{}]\n```"});

  auto answer = ok("ai_suggest_topics",
                   topics(R"("idea":" 重生回到高考前 ","genre":"不限","audience":"男频","length":"长篇")"));
  // The empty objects count as topics with blank fields; they are neither dropped nor taken as
  // unreadable.
  ASSERT_EQ(answer.size(), 5u);
  // Comparing the dump also fixes the order of the fields and the defaults: an empty string for
  // missing text, [] for missing key points. The unknown "extra" is gone.
  EXPECT_EQ(answer[0].dump(),
            R"({"title":"重生高考","genre":"都市·重生","audience":"男频","logline":"回到十八岁",)"
            R"("selling_point":"逆袭","cheat":"记忆","edge":"校园","recommended":true,"key_points":[],)"
            R"("hook":"","duration":""})");
  EXPECT_EQ(answer[1].dump(),
            R"({"title":"科普","genre":"","audience":"","logline":"","selling_point":"","cheat":"","edge":"",)"
            R"("recommended":true,"key_points":["一","二"],"hook":"你知道吗","duration":"90秒"})");

  auto requests = chats();
  ASSERT_EQ(requests.size(), 1u);
  // The idea is trimmed, and the genre 不限 (no limit) gets no line at all, as it would tell the
  // model nothing. No count was given, so the prompt asks for 4.
  EXPECT_EQ(test::messages_of(requests[0]),
            (std::vector<ai::ChatMessage>{{"system", novel_topic_system("4")},
                                      {"user", "灵感：重生回到高考前\n目标读者：男频\n篇幅：长篇"}}));
  const auto body = requests[0].json();
  EXPECT_EQ(body["stream"], false);
  // The tolerance leaves room for single precision: 0.9 stored as a float is off by about 2.4e-8,
  // well under 1e-6.
  EXPECT_NEAR(body["temperature"].get<double>(), 0.9, 1e-6);
  EXPECT_FALSE(body.contains("max_tokens"));
  // A successful suggestion leaves no row in the usage table.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage"), 0);

  // The count asked for, whatever the model then writes.
  for (auto [fields, shown] : {std::pair<const char*, const char*>{R"("count":0)", "1"},
                               {R"("count":20)", "8"},
                               {R"("count":3,"provider_id":null)", "3"}}) {
    // An empty list is a valid answer, so it passes through without a repair request. The count is
    // forced into 1 to 8: 0 becomes 1, 20 becomes 8, and 3 stays. A null provider_id acts like a
    // missing one.
    replies({"[]"});
    EXPECT_EQ(ok("ai_suggest_topics", topics(fields)), nlohmann::ordered_json::array()) << fields;
    EXPECT_EQ(test::messages_of(chats().at(0))[0].content, novel_topic_system(shown)) << fields;
  }
}

// Checks the routing, not the wording: the expected messages come from calling the template
// directly with the same request. Unknown, empty, null and missing types fall back to the novel
// template, and the match is case-sensitive, so "Kids" is unknown too.
TEST_F(SuggestTest, TopicsFollowTheContentTypeOfThePlannedWork) {
  add_provider(ai_);
  using content_type::ContentTemplate;
  struct Case {
    // Each non-empty value starts with a comma because it is appended to the idea inside the
    // request object.
    const char* fields;  // besides the idea
    std::optional<std::string> content_type;
    const ContentTemplate& expected;
  };
  const Case cases[] = {
      {"", std::nullopt, content_type::novel_template()},
      {R"(,"content_type":null)", std::nullopt, content_type::novel_template()},
      {R"(,"content_type":"comic")", "comic", content_type::novel_template()},
      {R"(,"content_type":"")", "", content_type::novel_template()},
      {R"(,"content_type":"Kids")", "Kids", content_type::novel_template()},
      {R"(,"content_type":"kids")", "kids", content_type::kids_template()},
      {R"(,"content_type":"course")", "course", content_type::course_template()},
      {R"(,"content_type":"science_video")", "science_video", content_type::science_video_template()},
      // Whatever template the lookup gives a product work.
      {R"(,"content_type":"product")", "product", content_type::content_template_for("product")},
  };
  for (const auto& c : cases) {
    // The reply only lets the command finish; what matters is the request it sent.
    replies({"[]"});
    ok("ai_suggest_topics", topics(std::string(R"("idea":"猫")") + c.fields));
    content_type::TopicRequest request;
    request.idea = "猫";
    request.content_type = c.content_type;
    EXPECT_EQ(test::messages_of(chats().at(0)), c.expected.brainstorm_messages(request)) << c.fields;
  }
  // The cases can tell the templates apart.
  content_type::TopicRequest idea;
  // If two templates built equal messages, a wrong lookup would go unnoticed above.
  idea.idea = "猫";
  EXPECT_NE(content_type::kids_template().brainstorm_messages(idea),
            content_type::novel_template().brainstorm_messages(idea));
}

// Topics are read strictly: the string "true" for a flag, a string for the key points, null for a
// title or a number for the duration makes the whole reply unreadable. Missing fields are fine, as
// the one-field topics show. Drafts of a blurb are read more loosely, see the test further down.
TEST_F(SuggestTest, TopicRepliesThatCannotBeReadGetOneRepairRequest) {
  add_provider(ai_);
  struct Case {
    std::string first;
    std::size_t requests;  // 1: read as it came; 2: repaired
  };
  const Case cases[] = {
      // Cleaning keeps the span of the one list inside the wrapper.
      {R"(以下是选题：{"topics":[{"title":"甲"}]})", 1},
      {R"({"title":"甲"})", 2},
      {R"([{"title":"甲","recommended":"true"}])", 2},
      {R"([{"title":"甲","key_points":"一、二"}])", 2},
      {R"([{"title":null}])", 2},
      {R"([{"duration":90}])", 2},
      {R"([["甲","都市"]])", 2},  // a topic must be an object
  };
  const std::string repaired = R"([{"title":"甲"}])";
  for (const auto& c : cases) {
    // Made anew for each case, before the command runs, so a warning from an earlier case cannot
    // satisfy or spoil this one.
    test::LogCapture logs{std::string(ai::kAiLogTarget)};
    // The second reply is queued even where it should not be used. In the first case both replies
    // hold the same title, so only the request count and the log show whether a repair took place.
    replies({c.first, repaired});
    auto answer = ok("ai_suggest_topics", topics(R"("idea":"猫")"));
    ASSERT_EQ(answer.size(), 1u) << c.first;
    EXPECT_EQ(answer[0]["title"], "甲") << c.first;
    auto requests = chats();
    ASSERT_EQ(requests.size(), c.requests) << c.first;
    EXPECT_EQ(logs.contains("选题 JSON 解析失败，发起一次修复重试"), c.requests == 2) << c.first;
    if (c.requests == 2) expect_repair_request(requests, c.first, false);
  }
  EXPECT_NE(ai::json_repair_instruction(false).find("JSON数组"), std::string::npos);

  // Unreadable twice: the error quotes the first 200 characters of the repair reply.
  replies({"不是 JSON", std::string(250, 'x')});
  // The message carries three parts: a fixed opening that says a repair was tried, the parser's
  // reason, which is not compared, and the quote. The reply of 250 characters is cut to 200 and
  // marked with "…".
  auto e = err("ai_suggest_topics", topics(R"("idea":"猫")"));
  EXPECT_EQ(e["code"], "INTERNAL");
  const std::string message = e["message"];
  EXPECT_TRUE(message.starts_with("选题解析失败（已修复重试）: ")) << message;
  EXPECT_TRUE(message.ends_with("；模型原文: " + std::string(200, 'x') + "…")) << message;
  // One repair is the limit: the second unreadable reply ends the call with no third request.
  EXPECT_EQ(chats().size(), 2u);
}

// ---- blurb ----------------------------------------------------------------------

class BlurbTest : public SuggestTest {
 protected:
  // Builds a work whose text should come out as chapters one, three and four. The base SetUp runs
  // first, since the inserts need what it prepares.
  void SetUp() override {
    SuggestTest::SetUp();
    work_ = add_project("断剑", "novel", "玄幻", "少年得断剑");
    // Inserted out of order; a blank chapter and a deleted one sit in the middle.
    add_chapter(work_, "第三章", "第三章正文", 2);
    // Outer whitespace around the body shows that chapters are trimmed before they are joined.
    add_chapter(work_, "第一章", "\n  第一章正文  \n", 0);
    add_chapter(work_, "空章", " \n\t ", 1);
    const auto gone = add_chapter(work_, "删掉的", "已删除的正文", 1);
    // Only marks the row as deleted. Its text is still in the table, so the query has to leave it
    // out.
    exec("UPDATE chapter SET deleted_at = datetime('now') WHERE id = ?1", gone);
    // Shares position 2 with 第三章, which was inserted earlier and is expected to come first.
    add_chapter(work_, "第四章", "第四章正文", 2);
    // Text of another work, which would show up in the prompt if the chapters were not selected by
    // work.
    add_chapter(add_project("别的书"), "别处", "别的书的正文", 0);
  }

  std::int64_t work_ = 0;
};

// The reader converts where it can: the genre list is joined with "、", the number 42 becomes "42",
// the words before the object are skipped and the unknown field is dropped. The answer has title,
// genre, summary in that order, whatever order the model used.
TEST_F(BlurbTest, TheWorkTextGoesToTheTemplateAndTheDraftComesBackAsRead) {
  add_provider(ai_);
  replies({R"(好的：{"genre":["玄幻","热血"],"summary":42,"title":"断剑无锋","extra":1})"});
  auto answer = ok("ai_suggest_blurb", blurb(work_));
  EXPECT_EQ(answer.dump(), R"({"title":"断剑无锋","genre":"玄幻、热血","summary":"42"})");

  auto requests = chats();
  ASSERT_EQ(requests.size(), 1u);
  // The three remaining bodies are trimmed and separated by one blank line, without their chapter
  // titles. The blank chapter leaves no extra gap.
  EXPECT_EQ(test::messages_of(requests[0]),
            (std::vector<ai::ChatMessage>{
                {"system", std::string(golden::kNovelBlurbSystem)},
                {"user", "【作品现状】当前书名：断剑；当前题材：玄幻\n\n【小说正文节选】\n"
                         "第一章正文\n\n第三章正文\n\n第四章正文"}}));
  const auto body = requests[0].json();
  EXPECT_NEAR(body["temperature"].get<double>(), 0.7, 1e-6);
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage"), 0);

  // The suggestion is not written to the work.
  EXPECT_EQ(text_of("SELECT title || '|' || genre || '|' || summary FROM project WHERE id = ?1", work_),
            "断剑|玄幻|少年得断剑");
}

// The command must hand over all 8002 characters (5000, a blank line of 2, 3000) and leave the
// clipping to the template. If it cut the text itself, the result would differ from the direct
// call with the whole text. The unknown type "comic" goes through the same lookup on both sides.
TEST_F(BlurbTest, TheWholeTextGoesToTheTemplateOfTheWorksContentType) {
  add_provider(ai_);
  // Long enough that the novel template clips the middle and the others cut the end.
  const std::string first(5000, 'a');
  const std::string second(3000, 'b');
  for (const char* type : {"novel", "kids", "science_video", "comic"}) {
    const auto work = add_project(fmt::format("长篇{}", type), type);
    add_chapter(work, "上", first, 0);
    add_chapter(work, "下", second, 1);
    replies({R"({"title":"t","genre":"g","summary":"s"})"});
    ok("ai_suggest_blurb", blurb(work));
    auto project = works::load_project(state().db, work);
    // Two checks in one: the load itself succeeded, and it found a work. The double dereference
    // below needs both.
    ASSERT_TRUE(project && *project);
    EXPECT_EQ(test::messages_of(chats().at(0)), content_type::content_template_for(type).title_genre_blurb_messages(
                                                    **project, first + "\n\n" + second))
        << type;
  }
}

// The order of the checks is work exists, work has text, provider is set up. The last case passes
// the first two and so is the one that reports the missing provider.
TEST_F(BlurbTest, TheWorkIsCheckedBeforeTheProviderLookup) {
  // No provider at all: the work's faults are what is reported.
  const auto deleted = add_project("回收站里的");
  // The deleted work has text, so its NOT_FOUND can only come from the deletion.
  add_chapter(deleted, "一", "正文", 0);
  exec("UPDATE project SET deleted_at = datetime('now') WHERE id = ?1", deleted);
  const auto empty = add_project("空书");
  const auto blank = add_project("白纸");
  // Whitespace here and a deleted chapter below: neither counts as text, so this work is reported
  // just like one without chapters.
  add_chapter(blank, "一", "  \n ", 0);
  const auto gone = add_chapter(blank, "二", "只在删掉的章节里", 1);
  exec("UPDATE chapter SET deleted_at = datetime('now') WHERE id = ?1", gone);

  struct Case {
    std::int64_t project;
    const char* code;
    std::string message;
  };
  const Case cases[] = {
      {9999, "NOT_FOUND", "未找到: 作品 '9999' 不存在"},
      {deleted, "NOT_FOUND", fmt::format("未找到: 作品 '{}' 不存在", deleted)},
      {empty, "INVALID_INPUT", "参数无效: 作品还没有正文，无法生成简介"},
      {blank, "INVALID_INPUT", "参数无效: 作品还没有正文，无法生成简介"},
      {work_, "PROVIDER_NOT_CONFIGURED", "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用"},
  };
  for (const auto& c : cases) {
    auto e = err("ai_suggest_blurb", blurb(c.project));
    EXPECT_EQ(e["code"], c.code) << c.project << " " << e.dump();
    EXPECT_EQ(e["message"], c.message) << c.project;
  }
  // Covers the five cases together: none of them got as far as the service.
  EXPECT_EQ(ai_.request_count(), 0u);
}

// Drafts are read loosely: a missing or null field becomes an empty string and true becomes
// "true". A repair is asked for only when the reply holds no object at all, as with [], a list of
// strings or plain prose.
TEST_F(BlurbTest, BlurbRepliesThatCannotBeReadGetOneRepairRequest) {
  add_provider(ai_);
  struct Case {
    std::string first;
    std::size_t requests;  // 1: read as it came; 2: repaired
    std::string draft;     // the answer
  };
  // Unlike the first replies it has a title of its own, so the answer shows which reply was used.
  // Genre and summary are missing and come back empty.
  const std::string repaired = R"({"title":"修"})";
  const std::string repaired_draft = R"({"title":"修","genre":"","summary":""})";
  const Case cases[] = {
      {R"({"title":"T","genre":"G"})", 1, R"({"title":"T","genre":"G","summary":""})"},
      {"```json\n{\"summary\":null,\"genre\":true}\n```", 1, R"({"title":"","genre":"true","summary":""})"},
      // Cleaning keeps the span of the one object inside the list.
      {R"([{"title":"T","genre":"G","summary":"S"}])", 1, R"({"title":"T","genre":"G","summary":"S"})"},
      {"[]", 2, repaired_draft},
      {R"(["T","G","S"])", 2, repaired_draft},  // no braces: a draft must be an object
      {"这是一部好书", 2, repaired_draft},
  };
  for (const auto& c : cases) {
    // As with the topics, one capture per case keeps the warnings of different cases apart.
    test::LogCapture logs{std::string(ai::kAiLogTarget)};
    replies({c.first, repaired});
    EXPECT_EQ(ok("ai_suggest_blurb", blurb(work_)).dump(), c.draft) << c.first;
    auto requests = chats();
    ASSERT_EQ(requests.size(), c.requests) << c.first;
    EXPECT_EQ(logs.contains("作品信息 JSON 解析失败，发起一次修复重试"), c.requests == 2) << c.first;
    if (c.requests == 2) expect_repair_request(requests, c.first, true);
  }
  EXPECT_NE(ai::json_repair_instruction(true).find("JSON对象"), std::string::npos);

  // Unreadable twice: a short repair reply is quoted whole, without "…".
  replies({"[]", "还是不行"});
  // The quote gets its "…" only when something was cut; these four characters are far below the
  // limit of 200.
  auto e = err("ai_suggest_blurb", blurb(work_));
  EXPECT_EQ(e["code"], "INTERNAL");
  const std::string message = e["message"];
  EXPECT_TRUE(message.starts_with("作品信息解析失败（已修复重试）: ")) << message;
  EXPECT_TRUE(message.ends_with("；模型原文: 还是不行")) << message;
}

// ---- both -----------------------------------------------------------------------

TEST_F(BlurbTest, ProviderFailuresComeBackUnchanged) {
  // The id is needed for the case that names its provider; the blurb case without one reaches the
  // same provider through the default lookup. Both ways must report the same error.
  const auto named = add_provider(ai_);
  struct Case {
    const char* command;
    std::string args;
    const char* code;
    std::string message;  // empty: not compared
  };
  const Case cases[] = {
      {"ai_suggest_topics", topics(R"("provider_id":9999)"), "NOT_FOUND", "未找到: 供应商 '9999' 不存在"},
      {"ai_suggest_blurb", fmt::format(R"({{"request":{{"project_id":{},"provider_id":9999}}}})", work_),
       "NOT_FOUND", "未找到: 供应商 '9999' 不存在"},
      {"ai_suggest_topics", topics(fmt::format(R"("provider_id":{})", named)), "PROVIDER_CLIENT_ERROR", ""},
      {"ai_suggest_blurb", blurb(work_), "PROVIDER_CLIENT_ERROR", ""},
  };
  // Scripted directly, since replies() can only queue successful completions. The error stays in
  // place for the whole loop.
  ai_.clear_scripts();
  ai_.script("POST", test::kChatPath, FakeReply::error(400, "bad request"));
  for (const auto& c : cases) {
    // Cleared per case so that the count below belongs to one command: none for the unknown
    // provider 9999, which fails at the lookup, and one for a request refused with 400.
    ai_.clear_requests();
    auto e = err(c.command, c.args);
    EXPECT_EQ(e["code"], c.code) << c.command << " " << e.dump();
    // The text for a refused request is left open; for those cases the code alone is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message) << c.command;
    }
    // A refused request is not retried and gets no repair request.
    EXPECT_LE(chats().size(), 1u) << c.command;
  }

  // Without any chat provider the topics are refused before a request.
  exec("DELETE FROM api_provider");
  ai_.clear_requests();
  // An empty request is valid input, so the missing provider is what gets reported. The error also
  // names the kind of provider that is lacking.
  auto e = err("ai_suggest_topics", topics(""));
  EXPECT_EQ(e["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_EQ(e["kind"], "chat");
  EXPECT_EQ(ai_.request_count(), 0u);
}

}  // namespace
}  // namespace scrivane::writing
