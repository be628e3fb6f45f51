// Writing a whole chapter: the snapshot of the old text, the exact prompt,
// the stream events, the retries and the automatic revision of novels.
#include <gtest/gtest.h>

#include "services/writing/consistency.h"
#include "services/ai/provider.h"
#include "services/writing/revision.h"
#include "services/writing/writing.h"
#include "services/writing/golden_texts.h"
#include "services/writing/writing_support.h"
#include "support/log_capture.h"

namespace scrivane::writing {
namespace {

using namespace test::golden;
using test::FakeReply;
using test::FakeRequest;
using test::StreamEventSeen;
using test::sub;
namespace fake_ai = test::fake_ai;

constexpr std::string_view kContext = test::kDuanJianContext;
// Follows the system message whenever the work has a style prompt. The fixture work sets 冷峻克制, so
// both golden prompts end their system message with this block.
constexpr std::string_view kStyle = "\n\n【本作品写作风格】冷峻克制\n（在不违反上述规则的前提下，全篇文风遵循此要求。）";

// Rebuilds the expected system message for novels. The opening rules are spelled out here, and the
// tail comes from the shared golden text with the style sentence and texture block filled in, so a
// wording change in the product has to be repeated here or in the golden texts.
std::string novel_chapter_system() {
  return "你是资深中文网络小说写手。请根据提供的作品设定、前文与本章章纲，写出本章完整正文。要求：\n"
         "1) 与设定集保持一致是最高优先级，高于文笔与流畅：对本章每个出场角色，先回看上文【设定集】中的外貌（发色、瞳色、身高）、称谓、"
         "能力与性格，严格按角色卡来写；人物口吻、称谓以及前文已经交代过的事件都不得前后矛盾；情节与设定冲突时以设定为准，调整情节；\n"
         "2) 用场景、动作、对白和细节推进剧情（展示而不是告知），避免概述式叙述和大段内心独白；\n"
         "3) 有画面感、有节奏，有铺垫、有爽点的兑现，不写平铺直叙的流水账；\n" +
         sub(kNovelChapterTail, {kStyleSentence, kTextureBlock});
}

// The golden prompt of chapter 雨夜 of the fixture work.
std::vector<ai::ChatMessage> novel_golden() {
  // Order matters, since messages are compared whole: the style block closes the system message,
  // and in the user message come context, task, extra requirement and finally the reminder.
  return {{"system", novel_chapter_system() + std::string(kStyle)},
          {"user", std::string(kContext) +
                       "\n\n【写作任务】请写出本章《雨夜》的完整正文。"
                       "若上文提供了【本章章纲】，请严格按章纲推进情节；若无章纲，则基于前文与设定自然展开。"
                       "\n【额外要求】多写对白" +
                       std::string(kNovelChapterReminder)}};
}

// The picture book prompt has its own system text and task, and unlike the novel one it ends at
// the extra requirement with no reminder.
std::vector<ai::ChatMessage> kids_golden() {
  return {{"system", std::string(kKidsChapterSystem) + std::string(kStyle)},
          {"user", std::string(kContext) +
                       "\n\n【任务】请写出《雨夜》这一集绘本的完整故事文字。"
                       "若上文提供了【本章章纲】，按它讲这个小故事即可，简单温暖、不跑题。"
                       "\n【额外要求】多写对白"}};
}

// A request without a stream field counts as a plain one.
bool is_stream(const FakeRequest& r) { return r.json().value("stream", false); }

// Starts every test with a novel. Tests that need another type call make_work again, which adds a
// second work beside the first.
class ChapterWritingTest : public test::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    work_ = make_work("novel");
  }

  // 断剑: one character, chapter 青石镇 with text, chapter 雨夜 (the one
  // written) with an old text and an outline.
  std::int64_t make_work(const std::string& content_type) {
    // Besides returning the work's id, this points `chapter_` at the new chapter 雨夜. The caller
    // must store the result in `work_` as well, or request_json would pair a chapter with the
    // wrong work.
    const auto work = add_project("断剑", content_type, "玄幻", "少年得断剑");
    exec("UPDATE project SET style_prompt = '冷峻克制' WHERE id = ?1", work);
    insert("INSERT INTO character (project_id, name, role, appearance) VALUES (?1, '林夜', '主角', '黑发金瞳')", work);
    add_chapter(work, "青石镇", "第一章正文", 0);
    chapter_ = add_chapter(work, "雨夜", "旧正文", 1, "雨夜遇袭");
    return work;
  }

  // Streamed requests get the pieces; plain ones (the check, the
  // revision) get the replies queued in `plain_`, the last one repeated.
  void script_chat(std::vector<std::string> pieces) {
    // The pieces are fixed when the script is set, but `plain_` is read at each request, so a test
    // may change it between runs. With {"a","b"} the plain replies are a, b, b and so on. `plain_`
    // must not be empty, because back() is called on it.
    ai_.script("POST", test::kChatPath, [this, pieces](const FakeRequest& r) {
      if (is_stream(r)) return FakeReply::sse(fake_ai::openai_text_stream(pieces));
      std::lock_guard lock(mu_);
      const auto reply = plain_.size() > 1 ? plain_.front() : plain_.back();
      if (plain_.size() > 1) plain_.erase(plain_.begin());
      return FakeReply::json_text(fake_ai::openai_completion(reply));
    });
  }

  // The instruction is padded on purpose: the golden prompts contain it without the spaces.
  // `extra` must begin with a comma.
  std::string request_json(std::string extra = "") {
    return fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{},"instruction":" 多写对白 "{}}}}})", work_,
                       chapter_, extra);
  }

  std::vector<std::string> versions() { return chapter_versions(chapter_); }

  std::string chapter_content() {
    auto conn = state().db.lock();
    auto r = (*conn)->query_opt<std::string>("SELECT content FROM chapter WHERE id = ?1",
                                             [](const db::Statement& row) { return row.read_text(0); }, chapter_);
    return r && *r ? **r : "<none>";
  }

  std::int64_t work_ = 0, chapter_ = 0;
  std::mutex mu_;
  // The default reply is an empty conflict list: the check succeeds, finds nothing and no revision
  // is requested.
  std::vector<std::string> plain_ = {"[]"};
};

TEST_F(ChapterWritingTest, PromptGolden) {
  // Both the title and the instruction are padded here and must come out trimmed.
  auto prompt = build_chapter_messages(state().db, work_, chapter_, " 雨夜 ", " 多写对白 ");
  EXPECT_EQ(prompt.content_type, "novel");
  EXPECT_EQ(prompt.messages, novel_golden()) << test::show(prompt.messages);

  // A style sample is cut to 1500 characters under its own heading.
  std::string sample;
  for (int i = 0; i < 2000; ++i) sample += "样";
  exec("UPDATE project SET style_prompt = '', style_sample = ?2 WHERE id = ?1", work_, sample);
  // The style prompt was emptied above, so only the sample is left to shape the style. 样 takes
  // three bytes in UTF-8, so 1500 characters are the first 4500 bytes, and an ellipsis marks the
  // cut.
  prompt = build_chapter_messages(state().db, work_, chapter_, "雨夜", std::nullopt);
  EXPECT_TRUE(prompt.messages[0].content.ends_with("\n---\n" + sample.substr(0, 1500 * 3) + "…\n---"));
  EXPECT_EQ(prompt.messages[0].content.find("【本作品写作风格】"), std::string::npos);
}

TEST_F(ChapterWritingTest, WritesAChapterWithSnapshotDeltasAndDone) {
  add_provider(ai_);
  // The empty middle piece must not become a delta event: three pieces give only two deltas.
  script_chat({"林夜", "", "推门。"});

  EXPECT_EQ(ok("ai_generate_chapter", request_json()), nullptr);

  // The replaced text is stored as a version with its source, title and word count.
  EXPECT_EQ(versions(), (std::vector<std::string>{"ai_chapter:雨夜:旧正文:3"}));
  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 2u);  // the chapter, then the consistency check
  EXPECT_EQ(test::messages_of(requests[0]), novel_golden()) << test::show(test::messages_of(requests[0]));
  const auto body = requests[0].json();
  EXPECT_EQ(body["stream"], true);
  EXPECT_NEAR(body["temperature"].get<double>(), 0.85, 1e-6);
  EXPECT_EQ(body["max_tokens"], 8192);

  const auto check = test::messages_of(requests[1]);
  // The check receives the complete joined text, not the single pieces, together with the same
  // context the chapter was written from.
  EXPECT_EQ(check, build_consistency_messages(kContext, "林夜推门。"));
  EXPECT_TRUE(check[0].content.starts_with("你是严谨的网文设定校对员。"));
  EXPECT_TRUE(check[0].content.ends_with(kConsistencyFormat));
  EXPECT_EQ(check[1].content, std::string(kContext) + "\n\n【待检正文】\n林夜推门。");

  EXPECT_EQ(stream_events(kChapterStreamEvent),
            (std::vector<StreamEventSeen>{{"delta", "林夜"}, {"delta", "推门。"}, {"done", "林夜推门。"}}));
  // The text goes to the page; the chapter keeps its stored text.
  EXPECT_EQ(chapter_content(), "旧正文");
}

TEST_F(ChapterWritingTest, PictureBookWorkUsesItsTemplateAndSkipsTheCheck) {
  // This also moves `chapter_` to the new work's chapter, so the request built below stays
  // consistent.
  work_ = make_work("kids");
  add_provider(ai_);
  script_chat({"小熊", "刷牙"});
  ok("ai_generate_chapter", request_json());
  auto requests = ai_.requests(test::kChatPath);
  // A single request: the text is written and no consistency check follows.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(test::messages_of(requests[0]), kids_golden()) << test::show(test::messages_of(requests[0]));
  EXPECT_EQ(stream_events(kChapterStreamEvent).back(), (StreamEventSeen{"done", "小熊刷牙"}));
}

TEST_F(ChapterWritingTest, AutoReviseRunsOnlyForNovelsUnlessTurnedOff) {
  add_provider(ai_);
  script_chat({"正文"});
  ok("ai_generate_chapter", request_json(R"(,"auto_revise":false)"));
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 1u);

  ai_.clear_requests();
  ok("ai_generate_chapter", request_json(R"(,"auto_revise":true)"));
  // Two requests, the writing and the check. The default empty conflict list means no third one.
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 2u);

  // None of these types gets the check by default. "Novel" with a capital is in the list to show
  // that the type is matched exactly, case included.
  for (const char* type : {"free", "course", "science_video", "Novel"}) {
    ai_.clear_requests();
    work_ = make_work(type);
    ok("ai_generate_chapter", request_json());
    EXPECT_EQ(ai_.requests(test::kChatPath).size(), 1u) << type;
  }
}

TEST_F(ChapterWritingTest, ConflictsAreRevisedAndTheDoneEventCarriesTheRevision) {
  add_provider(ai_);
  // The first reply answers the check and has prose before the array, which the reader must
  // tolerate. The second answers the revision request.
  plain_ = {R"(前言 [{"setting":"林夜","category":"角色","location":"第1段","issue":"设定是金瞳，正文写成蓝眸","suggestion":"改为金瞳"}])",
            "  林夜的金瞳一亮。 "};
  script_chat({"林夜的", "蓝眸一亮。"});
  ok("ai_generate_chapter", request_json());

  auto requests = ai_.requests(test::kChatPath);
  // Writing, check and revision, in that order.
  ASSERT_EQ(requests.size(), 3u);
  const auto revision = test::messages_of(requests[2]);
  writing::ConflictItem conflict{"林夜", "角色", "第1段", "设定是金瞳，正文写成蓝眸", "改为金瞳"};
  EXPECT_EQ(revision, build_revision_messages(kContext, "雨夜", "林夜的蓝眸一亮。", {conflict}));
  EXPECT_EQ(revision[0].content, kRevisionSystem);
  // Each conflict becomes one numbered line with the setting in brackets, then the issue, then the
  // suggestion in parentheses. Category and location are left out.
  EXPECT_EQ(revision[1].content, std::string(kContext) +
                                     "\n\n【本章正文】《雨夜》\n林夜的蓝眸一亮。\n\n【待修正的问题】\n"
                                     "1. [林夜] 设定是金瞳，正文写成蓝眸（建议：改为金瞳）\n");
  const auto body = requests[2].json();
  EXPECT_EQ(body["stream"], false);
  // The revision runs at 0.4 where the writing uses 0.85, and it is not streamed.
  EXPECT_NEAR(body["temperature"].get<double>(), 0.4, 1e-6);
  EXPECT_EQ(body["max_tokens"], 8192);

  // The page has already received the unrevised text as deltas, so the done event is what delivers
  // the correction. It replaces the joined deltas and is passed on untrimmed.
  EXPECT_EQ(stream_events(kChapterStreamEvent),
            (std::vector<StreamEventSeen>{{"delta", "林夜的"}, {"delta", "蓝眸一亮。"}, {"done", "  林夜的金瞳一亮。 "}}));
}

TEST_F(ChapterWritingTest, FailedCheckOrEmptyRevisionKeepsTheWrittenText) {
  add_provider(ai_);
  test::LogCapture logs{std::string(ai::kAiLogTarget)};
  // Unreadable twice (first reply and repair): the check fails and is skipped.
  plain_ = {"不是 JSON"};
  script_chat({"原文"});
  ok("ai_generate_chapter", request_json());
  EXPECT_EQ(stream_events(kChapterStreamEvent).back(), (StreamEventSeen{"done", "原文"}));
  EXPECT_TRUE(logs.contains(fmt::format("章节 {} 自动一致性检查失败（跳过回炉）", chapter_)));

  // A conflict with nothing but an issue is enough to trigger a revision. The revision then comes
  // back blank, and the written text has to win over it.
  plain_ = {R"([{"issue":"称谓不对"}])", "  \n "};
  ok("ai_generate_chapter", request_json());
  EXPECT_EQ(stream_events(kChapterStreamEvent).back(), (StreamEventSeen{"done", "原文"}));
  EXPECT_TRUE(logs.contains(fmt::format("章节 {} 回炉返回空内容，保留原正文", chapter_)));
}

TEST_F(ChapterWritingTest, BlankChapterGetsNoSnapshotAndAFailedRunKeepsIt) {
  add_provider(ai_);
  // A text of spaces and line breaks counts as blank, so there is no version to save before
  // writing.
  exec("UPDATE chapter SET content = '  \n ' WHERE id = ?1", chapter_);
  script_chat({"新"});
  ok("ai_generate_chapter", request_json(R"(,"auto_revise":false)"));
  EXPECT_TRUE(versions().empty());

  exec("UPDATE chapter SET content = '旧正文' WHERE id = ?1", chapter_);
  // The earlier script would keep answering, so it is removed before the failing reply is set.
  ai_.clear_scripts();
  ai_.script("POST", test::kChatPath, FakeReply::error(400, "bad request"));
  auto e = err("ai_generate_chapter", request_json());
  EXPECT_EQ(e["code"], "PROVIDER_CLIENT_ERROR");
  // The snapshot is taken before the provider is asked, so it exists even though the run failed.
  EXPECT_EQ(versions().size(), 1u);
  // The request log was not cleared: one request from the successful run above and one from the
  // failed run.
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 2u) << "a client error is not retried";
  auto events = stream_events(kChapterStreamEvent);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, "error");
  // The page and the caller are told the same message.
  EXPECT_EQ(events.back().text, e["message"].get<std::string>());
}

TEST_F(ChapterWritingTest, TransientFailureBeforeAnyDeltaIsRetried) {
  const auto provider_id = add_provider(ai_);
  // The two replies are used up in order: the first attempt gets the 429 and the second gets the
  // stream.
  ai_.script("POST", test::kChatPath, FakeReply::error(429, "slow down"));
  ai_.script("POST", test::kChatPath, FakeReply::sse(fake_ai::openai_text_stream({"第二次"})));
  test::LogCapture logs{std::string(ai::kAiLogTarget)};
  // The manual clock records the waits between attempts, so their length can be checked without
  // really waiting.
  tessel::ManualClock clock;
  writing::ChapterGenRequest request;
  request.provider_id = provider_id;
  request.project_id = work_;
  request.chapter_id = chapter_;
  // Turning off the revision leaves only the writing attempts in the request count.
  request.auto_revise = false;
  test::RecordingSink sink;
  auto r = generate_chapter_stream(services(sink, clock), request);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 2u);
  ASSERT_EQ(clock.sleeps().size(), 1u);
  // The wait before the second attempt is checked as a range, at least 1000 and below 2000, not as
  // one exact value.
  EXPECT_GE(clock.sleeps()[0].count(), 1000);
  EXPECT_LT(clock.sleeps()[0].count(), 2000);
  EXPECT_TRUE(logs.contains("整章交互式生成第 1 次失败（")) << "retry warning";
  // One delta and one done event: the failed first attempt is only logged and never reaches the
  // page.
  EXPECT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(versions().size(), 1u) << "one snapshot per run";
}

TEST_F(ChapterWritingTest, ThreeTransientFailuresEndTheRun) {
  add_provider(ai_);
  // This one scripted reply answers every attempt.
  ai_.script("POST", test::kChatPath, FakeReply::error(503, "busy"));
  tessel::ManualClock clock;
  writing::ChapterGenRequest request;
  request.project_id = work_;
  request.chapter_id = chapter_;
  test::RecordingSink sink;
  auto r = generate_chapter_stream(services(sink, clock), request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::ServerError);
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 3u);
  // Three attempts need only two waits, because nothing follows the last failure.
  EXPECT_EQ(clock.sleeps().size(), 2u);
  // The page sees a single error for the whole run, not one per attempt.
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].payload["kind"], "error");
}

TEST_F(ChapterWritingTest, StreamBrokenAfterDeltasIsNotRetried) {
  add_provider(ai_);
  // No finish reason, no end marker and a cut connection: nothing in the stream says the text is
  // complete, so it has to count as broken.
  fake_ai::OpenAiStreamOptions unfinished;
  unfinished.finish_reason = "";
  unfinished.done_marker = false;
  ai_.script("POST", test::kChatPath, FakeReply::sse(fake_ai::openai_text_stream({"半"}, unfinished)).cut_off());
  auto e = err("ai_generate_chapter", request_json());
  EXPECT_EQ(e["code"], "PROVIDER_NETWORK");
  // The failure is a network error, but the page already shows part of the text, and a new attempt
  // would send its beginning a second time. One request is therefore all there may be.
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 1u);
  auto events = stream_events(kChapterStreamEvent);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (StreamEventSeen{"delta", "半"}));
  EXPECT_EQ(events[1].kind, "error");
}

TEST_F(ChapterWritingTest, RefusedBeforeAnyRequestOrEvent) {
  // No chat provider at all.
  auto e = err("ai_generate_chapter", request_json());
  EXPECT_EQ(e["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_EQ(e["message"], "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用");

  add_provider(ai_);
  script_chat({"x"});
  // A chapter that exists but belongs to another work. The error names both works, and the foreign
  // chapter must not get a snapshot either.
  const auto other = add_project("别人的书");
  const auto foreign = add_chapter(other, "机密", "别人的正文", 0);
  e = err("ai_generate_chapter", fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{}}}}})", work_, foreign));
  EXPECT_EQ(e["code"], "INVALID_INPUT");
  EXPECT_EQ(e["message"], fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId",
                                      foreign, work_, other));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter_version WHERE chapter_id = ?1", foreign), 0);

  e = err("ai_generate_chapter", fmt::format(R"({{"request":{{"project_id":{},"chapter_id":9999}}}})", work_));
  EXPECT_EQ(e["code"], "NOT_FOUND");
  // chapter_id is missing, so the arguments cannot be read at all. That error is a plain string,
  // whereas the refusals above are objects with a code and a message.
  e = err("ai_generate_chapter", R"({"request":{"project_id":1}})");
  EXPECT_TRUE(e.is_string()) << "the frame's argument error";

  // Holds for every case above: although a provider was configured after the first one, no refusal
  // sent a request or raised a stream event.
  EXPECT_TRUE(ai_.requests(test::kChatPath).empty());
  EXPECT_TRUE(stream_events(kChapterStreamEvent).empty());
}

}  // namespace
}  // namespace scrivane::writing
