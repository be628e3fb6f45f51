// The writing assistant's actions ("ai://stream") and outlines
// ("ai://outline-stream"): template choice, context, style, request body
// and events.
#include <gtest/gtest.h>

#include "services/writing/writing.h"
#include "services/writing/golden_texts.h"
#include "services/writing/writing_support.h"

namespace scrivane::writing {
namespace {

using namespace test::golden;
using test::FakeReply;
using test::StreamEventSeen;
using test::sub;
namespace fake_ai = test::fake_ai;

// Runs each command against the fake service and then looks at both ends: the request that service
// received and the events the command sent out. The scripted reply must be in place before the
// command runs.
class AssistOutlineTest : public test::WritingTest {
 protected:
  // Each piece becomes part of one server-sent reply. A test that calls twice without a new script
  // gets the same reply again.
  void stream_reply(std::vector<std::string> pieces) {
    ai_.script("POST", test::kChatPath, FakeReply::sse(fake_ai::openai_text_stream(pieces)));
  }
  // `at` throws when fewer than i + 1 requests arrived, so a command that sent nothing fails the
  // test instead of reading past the end.
  std::vector<ai::ChatMessage> sent(std::size_t i = 0) { return test::messages_of(ai_.requests(test::kChatPath).at(i)); }
};

TEST_F(AssistOutlineTest, AssistOnAPictureBookWithContextExtraAndStyle) {
  add_provider(ai_);
  const auto work = add_project("小熊", "kids");
  exec("UPDATE project SET style_prompt = ' 温柔 ' WHERE id = ?1", work);
  const auto chapter = add_chapter(work, "刷牙", "", 0, "小熊学刷牙");
  // The empty middle piece is there to show that it causes no delta event.
  stream_reply({"小熊", "", "笑了"});

  // The padded fields separate what is trimmed from what is kept: style, context and instruction
  // lose their outer spaces, while the text " 从前 " must reach the model unchanged. The answer is
  // null because the text travels through the events.
  EXPECT_EQ(ok("ai_generate", fmt::format(R"({{"request":{{"action":"续写","content":" 从前 ","project_id":{},)"
                                          R"("chapter_id":{},"context":"  怕黑  ","instruction":" 押韵 "}}}})",
                                          work, chapter)),
            nullptr);
  EXPECT_EQ(sent(), (std::vector<ai::ChatMessage>{
                        {"system", std::string(kKidsContinue) +
                                       "\n\n【本作品写作风格】温柔\n（在不违反上述规则的前提下，全篇文风遵循此要求。）"},
                        {"user", "【设定/前文参考】\n【作品】《小熊》\n\n【本章章纲】小熊学刷牙\n\n【补充设定】\n怕黑\n\n"
                                 "【绘本正文】\n 从前 \n\n【额外要求】押韵"}}))
      << test::show(sent());
  const auto body = ai_.requests(test::kChatPath)[0].json();
  EXPECT_EQ(body["stream"], true);
  // 0.8 has no exact binary form, so the check leaves room for rounding on the way into JSON.
  EXPECT_NEAR(body["temperature"].get<double>(), 0.8, 1e-6);
  EXPECT_FALSE(body.contains("max_tokens"));
  // The done event carries the deltas joined: "小熊" + "笑了" gives "小熊笑了".
  EXPECT_EQ(stream_events(kAssistStreamEvent),
            (std::vector<StreamEventSeen>{{"delta", "小熊"}, {"delta", "笑了"}, {"done", "小熊笑了"}}));
}

TEST_F(AssistOutlineTest, AssistWithoutWorkUsesTheNovelTemplateAndTheExtraContextAlone) {
  add_provider(ai_);
  // The chapter belongs to a kids' work that the request does not name. Neither its outline
  // "别人的章纲" nor the picture-book template may show up below.
  const auto other = add_project("别人的书", "kids");
  const auto chapter = add_chapter(other, "机密", "", 0, "别人的章纲");
  stream_reply({"好"});
  ok("ai_generate", fmt::format(R"({{"request":{{"action":"润色","content":"原文","chapter_id":{},"context":" 附加 "}}}})",
                                chapter));
  EXPECT_EQ(sent(), (std::vector<ai::ChatMessage>{{"system", sub(kNovelPolish, {kStyleSentence})},
                                              {"user", "【设定参考】\n附加\n\n【正文】\n原文"}}));

  // A missing work gives no context, the novel template and no style.
  ok("ai_generate", R"({"request":{"action":"卡文","content":"原文","project_id":4242,"context":"  "}})");
  // The blank context drops the whole reference section, heading included. Index 1 is this second
  // call, answered by the reply scripted for the first.
  EXPECT_EQ(sent(1), (std::vector<ai::ChatMessage>{{"system", std::string(kNovelStuck)}, {"user", "【正文】\n原文"}}));
}

TEST_F(AssistOutlineTest, AssistFailuresSendOneErrorEventOrNone) {
  // No provider exists yet, so this call has to come before `add_provider`. It fails before any
  // streaming starts, hence no event at all.
  auto e = err("ai_generate", R"({"request":{"action":"续写","content":"x"}})");
  EXPECT_EQ(e["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_TRUE(sink_.events().empty());

  add_provider(ai_);
  ai_.script("POST", test::kChatPath, FakeReply::error(429, "慢点"));
  e = err("ai_generate", R"({"request":{"action":"续写","content":"x"}})");
  EXPECT_EQ(e["code"], "PROVIDER_RATE_LIMITED");
  EXPECT_EQ(ai_.requests(test::kChatPath).size(), 1u) << "one attempt only";
  // The event repeats the message of the command's own error, so both channels show the same text.
  EXPECT_EQ(stream_events(kAssistStreamEvent),
            (std::vector<StreamEventSeen>{{"error", e["message"].get<std::string>()}}));
}

TEST_F(AssistOutlineTest, OutlineFollowsTheRequestedContentTypeAndMode) {
  add_provider(ai_);
  stream_reply({"# 绘本\n", "1. 起床 | 小熊醒来"});
  const auto text = ok("ai_generate_outline",
                       R"({"request":{"premise":"小熊刷牙","content_type":"kids","content_mode":"single","chapter_count":12}})");
  // Unlike the assistant's actions, the outline command also returns the full text, equal to the
  // joined pieces and to its done event.
  EXPECT_EQ(text, "# 绘本\n1. 起床 | 小熊醒来");
  EXPECT_EQ(sent(), (std::vector<ai::ChatMessage>{{"system", std::string(kKidsSingleSystem)},
                                              {"user", "故事主题：小熊刷牙\n期望页数：约 12 页"}}));
  const auto body = ai_.requests(test::kChatPath)[0].json();
  EXPECT_EQ(body["stream"], true);
  EXPECT_NEAR(body["temperature"].get<double>(), 0.7, 1e-6);
  EXPECT_EQ(stream_events(ai::kOutlineStreamEvent),
            (std::vector<StreamEventSeen>{{"delta", "# 绘本\n"}, {"delta", "1. 起床 | 小熊醒来"}, {"done", text}}));

  // Changing the mode alone switches the system prompt, and the chapter count may be left out.
  ok("ai_generate_outline", R"({"request":{"premise":"小熊刷牙","content_type":"kids","content_mode":"series"}})");
  EXPECT_EQ(sent(1)[0].content, kKidsSeriesSystem);
}

TEST_F(AssistOutlineTest, OutlineTakesOnlyTheStyleOfTheWork) {
  add_provider(ai_);
  const auto work = add_project("课程", "course");
  exec("UPDATE project SET style_prompt = '幽默' WHERE id = ?1", work);
  stream_reply({"# 第一卷"});
  // The work is a "course", yet the novel structure prompt is expected: the request names no
  // content type and the work's own is not used. Its title stays out of the user message too.
  ok("ai_generate_outline", fmt::format(R"({{"request":{{"premise":"学 Python","project_id":{},"chapter_count":4}}}})", work));
  EXPECT_EQ(sent(), (std::vector<ai::ChatMessage>{
                        {"system", std::string(kNovelStructureSystem) +
                                       "\n\n【本作品写作风格】幽默\n（在不违反上述规则的前提下，全篇文风遵循此要求。）"},
                        {"user", "一句话设定：学 Python\n期望章节数：约 4 章（请据此控制分卷数量与每卷章数）"}}));

  // A negative count is refused while the arguments are read, so the error is a bare string and
  // not an object with a code.
  auto e = err("ai_generate_outline", R"({"request":{"premise":"x","chapter_count":-1}})");
  EXPECT_TRUE(e.is_string()) << "the frame's argument error";
}

}  // namespace
}  // namespace scrivane::writing
