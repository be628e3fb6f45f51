// Rewrites of a hit's sentence through the command, against the fake AI
// service: the hit found again, the sentence cut, the reply re-checked.
#include <gtest/gtest.h>

#include "services/fact_check/rewrite.h"
#include "services/writing/writing_support.h"

namespace scrivane::fact_check {
namespace {

using nlohmann::json;

// 最好 sits at 9 to 11, inside the middle sentence, which runs from 4 to 15 with its exclamation
// mark.
constexpr std::string_view kText = "第一句。这款面霜是最好的选择！真的。";

class RewriteTest : public test::WritingTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, as the work is inserted into the database it prepares;
    // args then puts the work's id into each request.
    WritingTest::SetUp();
    work_ = add_project("面霜");
  }
  std::string args(std::string_view text, int start, int end, std::string_view term = "最好",
                   std::string_view extra = "") {
    return fmt::format(
        R"({{"request":{{"project_id":{},"source":{{"kind":"text","text":{}}},"utf16_start":{},"utf16_end":{},"term":{}}}{}}})",
        work_, json(std::string(text)).dump(), start, end, json(std::string(term)).dump(), extra);
  }
  std::int64_t work_ = 0;
};

TEST_F(RewriteTest, TheSentenceIsRewrittenAndEveryElementRechecked) {
  add_provider(ai_);
  // One element for each outcome: a usable rewrite, the old sentence with only a space added, a
  // new risky term (100%), new claims (SGS and 检测), and two values that are not strings. Only the
  // first survives; the others are reported in this order.
  reply_with(json::array({"这款面霜是很值得一试的选择！", "这款面霜是 最好的选择！", "这款面霜100%有效！", "很值得一试，SGS检测过！", 42,
                          {{"note", "x"}}}));
  const auto r = ok("ai_suggest_compliance_rewrite", args(kText, 9, 11, " 最好 "));
  EXPECT_EQ(r["term"], "最好");
  EXPECT_EQ(r["sentence"].dump(),
            R"({"text":"这款面霜是最好的选择！","start":4,"end":15,"utf16_start":4,"utf16_end":15})");
  EXPECT_EQ(r["suggestions"], json::array({"这款面霜是很值得一试的选择！"}));
  ASSERT_EQ(r["dropped"].size(), 5u) << r.dump();
  EXPECT_EQ(r["dropped"][0]["reason"], "与原句相同");
  EXPECT_EQ(r["dropped"][1]["text"], "这款面霜100%有效！");
  EXPECT_EQ(r["dropped"][1]["reason"], "新增中 / 高级命中词「100%」");
  EXPECT_EQ(r["dropped"][2]["reason"], "新增了原句没有的说法「SGS」「检测」");
  // An element that is not a string is shown as its JSON text, so the reader still sees what the
  // model sent.
  EXPECT_EQ(r["dropped"][3].dump(), R"({"text":"42","reason":"格式不对（不是文字）"})");
  EXPECT_EQ(r["dropped"][4]["text"], R"({"note":"x"})");
  EXPECT_EQ(r["note"], "");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage WHERE kind = 'compliance_rewrite'"), 1);
  EXPECT_EQ(text_of("SELECT note FROM ai_usage"), "估算；首次请求第 1 次发送");

  const auto sent = test::messages_of(ai_.requests(test::kChatPath).at(0));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].content.starts_with("你是带货短视频口播文案的改写助手。")) << sent[0].content;
  EXPECT_NE(sent[0].content.find("① 去掉标出的用语「最好」"), std::string::npos);
  EXPECT_TRUE(sent[1].content.starts_with("【标出的用语】最好\n【原句】这款面霜是最好的选择！")) << sent[1].content;
}

TEST_F(RewriteTest, RefusalsComeBeforeAnyRequest) {
  // In turn: an empty range, an end beyond the text, a range that covers 好的, a term that is not
  // there, a term of blanks and a zero-width space, and a blank text. In the emoji case offset 1
  // falls between the two halves of a surrogate pair; that sentence is also too long, so the
  // position is checked first. The last has 199 + 3 = 202 characters, over the limit of 200.
  const std::pair<std::string, std::string> cases[] = {
      {args(kText, 9, 9), "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试"},
      {args(kText, 9, 40), "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试"},
      {args(kText, 10, 12), "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试"},
      {args(kText, 9, 11, "最佳"), "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试"},
      {args(kText, 9, 11, " \u200b "), "参数无效: 命中词为空"},
      {args("  ", 0, 1), "参数无效: 要改写的文字为空"},
      {args("🙂" + test::repeat("字", 199) + "最好。", 1, 3), "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试"},
      {args(test::repeat("字", 199) + "最好。", 199, 201),
       "参数无效: 命中所在的句子过长（202 字，上限 200 字），请先手动断句后再试"},
  };
  for (const auto& [a, message] : cases) EXPECT_EQ(err("ai_suggest_compliance_rewrite", a)["message"], message) << a;
  // No provider yet: a well-placed hit reaches the provider lookup.
  EXPECT_EQ(err("ai_suggest_compliance_rewrite", args(kText, 9, 11))["code"], "PROVIDER_NOT_CONFIGURED");
  // Neither the refusals nor the failed provider lookup may cost a request.
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(RewriteTest, EmojiCountsTwiceInUtf16AndNoteSaysWhenNothingIsLeft) {
  add_provider(ai_);
  reply_with(json::array({"最好的！", "  "}));
  // The request counts in UTF-16, where the emoji takes units 0 and 1, so 最好 is 2 to 4. The
  // sentence comes back with both counts: it ends at character 4 and at unit 5.
  const auto r = ok("ai_suggest_compliance_rewrite", args("🙂最好的", 2, 4));
  EXPECT_EQ(r["sentence"].dump(), R"({"text":"🙂最好的","start":0,"end":4,"utf16_start":0,"utf16_end":5})");
  EXPECT_EQ(r["dropped"][0]["reason"], "仍含命中词「最好」");
  EXPECT_EQ(r["dropped"][1].dump(), R"({"text":"  ","reason":"空内容"})");
  // The note is filled only because no suggestion is left; with one survivor, as in the first
  // test, it is empty.
  EXPECT_EQ(r["note"],
            "模型给出的 2 条建议都被离线复检剔除，没有可填入的建议；可以重试，或参考词库的替换说法手动改写。");
}

TEST_F(RewriteTest, ACancelledRequestIdEndsTheCallUnasked) {
  add_provider(ai_);
  // Cancelled before the call begins, so the provider is ready but never asked.
  ok("cancel_ai_request", R"({"requestId":"rw-1"})");
  const auto e = err("ai_suggest_compliance_rewrite", args(kText, 9, 11, "最好", R"(,"requestId":"rw-1")"));
  EXPECT_EQ(e["code"], "CANCELLED");
  EXPECT_EQ(e["message"], "已取消");
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST(RewriteSentence, Utf16OffsetsOfCharacters) {
  const std::u32string chars = U"a🙂b";
  // Two characters are the letter and the emoji, 1 + 2 = 3 units. An offset equal to the length is
  // valid and gives the total of 4.
  EXPECT_EQ(utf16_offset_of_chars(chars, 0), 0u);
  EXPECT_EQ(utf16_offset_of_chars(chars, 2), 3u);
  EXPECT_EQ(utf16_offset_of_chars(chars, 3), 4u);
}

}  // namespace
}  // namespace scrivane::fact_check
