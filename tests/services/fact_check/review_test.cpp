// The AI fact review through the command, against the fake AI service: the
// rule-based report unchanged, the hints verified against their segments.
#include <gtest/gtest.h>

#include "services/fact_check/review.h"
#include "services/writing/writing_support.h"

namespace scrivane::fact_check {
namespace {

using nlohmann::json;

// Holds two claims for the rules, SGS and 检测. SGS starts at character 11 and 检测 ends before 16,
// the span expected of the first hint.
constexpr std::string_view kScript = "这款保温杯已通过权威的SGS检测报告";

class FactReviewTest : public test::WritingTest {
 protected:
  // Neither the name nor the single point mentions a test report, so the script's claims have no
  // basis in this product.
  std::int64_t add_product() {
    const auto id = insert("INSERT INTO product (name) VALUES ('保温杯')");
    insert("INSERT INTO product_point (product_id, text) VALUES (?1, '双层真空')", id);
    return id;
  }
  // The text is dumped as JSON so that quotes and line breaks are escaped. Without a product the
  // key is left out altogether, and extra lands beside "request", which is where requestId
  // belongs.
  static std::string args(std::string_view text, std::optional<std::int64_t> product, std::string_view extra = "") {
    return fmt::format(R"({{"request":{{"scope":{{"kind":"text","text":{}{}}}}}{}}})", json(std::string(text)).dump(),
                       product ? fmt::format(R"(,"product_id":{})", *product) : std::string(), extra);
  }
};

TEST_F(FactReviewTest, QuotesAreVerifiedAgainstTheirSegment) {
  const auto product = add_product();
  add_provider(ai_);
  // The first two elements pass: a quote may differ in case and spacing, and a segment may be a
  // numeric string with blanks around it. The next three fail on the segment: 2 is beyond the only
  // text, 第1段 is not a number, and 1.0 is not an integer. The last one has a good segment but a
  // quote that is not in it.
  reply_with(json::array({{{"segment", 1}, {"quote", "sgs 检测"}, {"reason", "  资料里没有检测报告 "}},
                          {{"segment", " 1 "}, {"quote", "保温杯"}, {"reason", " "}},
                          {{"segment", 2}, {"quote", "保温杯"}},
                          {{"segment", "第1段"}, {"quote", "保温杯"}},
                          {{"segment", 1.0}, {"quote", "保温杯"}},
                          {{"segment", 1}, {"quote", "不在文中"}}}));
  const auto r = ok("ai_review_facts", args(kScript, product));
  EXPECT_EQ(r["report"]["product"]["name"], "保温杯");
  EXPECT_EQ(r["ai"]["status"], "done");
  EXPECT_EQ(r["ai"]["note"], "AI 复核只作补充提示，不改动规则结论；引文已核对为原文");
  ASSERT_EQ(r["ai"]["hints"].size(), 2u) << r["ai"].dump();
  const auto& hint = r["ai"]["hints"][0];
  // The hint carries the wording of the script, not the model's "sgs 检测", so its text agrees with
  // the span below.
  EXPECT_EQ(hint["quote"], "SGS检测");
  EXPECT_EQ(hint["reason"], "资料里没有检测报告");
  EXPECT_EQ(hint["start"], 11);
  EXPECT_EQ(hint["end"], 16);
  EXPECT_EQ(hint["label"], "输入的文字");
  EXPECT_EQ(hint["chapter_id"], nullptr);
  // A blank reason does not drop the hint; a standard sentence takes its place.
  EXPECT_EQ(r["ai"]["hints"][1]["reason"], "AI 认为商品资料里找不到依据");
  std::vector<std::string> reasons;
  for (const auto& d : r["ai"]["dropped"]) reasons.push_back(d["reason"]);
  EXPECT_EQ(reasons, (std::vector<std::string>{"段号缺失或超出范围", "段号缺失或超出范围", "段号缺失或超出范围",
                                               "引文不是该段原文（找不到逐字对应）"}));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage WHERE kind = 'fact_check'"), 1);
  const auto sent = test::messages_of(ai_.requests(test::kChatPath).at(0));
  // The number in [1] is the one the model must give back as "segment", and the facts go out under
  // the same labels as in the rule-based check.
  EXPECT_EQ(sent.at(1).content, "【商品资料】\n- 商品名称：保温杯\n- 卖点 1：双层真空\n\n【文案】\n[1] 输入的文字\n" +
                                    std::string(kScript));
}

TEST_F(FactReviewTest, WithoutProductTextOrProviderOnlyTheRulesAnswer) {
  const auto product = add_product();
  // No provider is set up in this test, yet the first three calls answer with other statuses: the
  // missing product, the blank text and the length are each looked at before the provider.
  auto r = ok("ai_review_facts", args(kScript, std::nullopt));
  EXPECT_EQ(r["ai"]["status"], "no_product");
  EXPECT_EQ(r["ai"]["note"], "作品未绑定商品（或商品已删除），没有商品资料可供 AI 复核");
  EXPECT_EQ(r["report"]["summary"]["no_product"], 2);  // sgs, 检测
  EXPECT_EQ(ok("ai_review_facts", args("  ", product))["ai"]["status"], "nothing");
  // One character over the limit of 20000.
  r = ok("ai_review_facts", args(test::repeat("字", 20001), product));
  EXPECT_EQ(r["ai"]["status"], "too_long");
  EXPECT_EQ(r["ai"]["note"], "文字共 20001 字，超过 AI 复核上限 20000 字，请按章或按镜复核；以下只有规则结果");
  r = ok("ai_review_facts", args(kScript, product));
  EXPECT_EQ(r["ai"]["status"], "no_provider");
  EXPECT_EQ(r["ai"]["note"], "未配置聊天供应商，只有规则结果");
  EXPECT_EQ(ai_.request_count(), 0u);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage"), 0);
  // A scope that cannot be checked is an error of the command, not a status inside the report.
  EXPECT_EQ(err("ai_review_facts", R"({"request":{"scope":{"kind":"product","product_id":1}}})")["code"],
            "INVALID_INPUT");
}

TEST_F(FactReviewTest, ACancelledRequestIdEndsTheCall) {
  const auto product = add_product();
  add_provider(ai_);
  // The cancellation arrives before the call that uses the id, so the id has to be remembered; the
  // later call then ends without sending a request.
  ok("cancel_ai_request", R"({"requestId":"fr-1"})");
  EXPECT_EQ(err("ai_review_facts", args(kScript, product, R"(,"requestId":"fr-1")"))["message"], "已取消");
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST(FactReviewReply, CapsReasonsAndHintsAndPlacesTheFirstOccurrence) {
  const compliance::CheckText a{std::nullopt, std::nullopt, "A", "🙂甲乙甲乙", "text", "text", 0};
  const compliance::CheckText b{std::nullopt, std::nullopt, "B", "丙 丁", "text", "text", 0};
  json reply = json::array();
  reply.push_back({{"segment", 1}, {"quote", "甲乙"}, {"reason", test::repeat("因", 250)}});
  reply.push_back({{"segment", 2}, {"quote", "丙丁"}});
  reply.push_back({{"segment", 2}, {"quote", "甲乙"}});
  // Two hints are already in, so 28 of these 30 fill the cap of 30 and the last two are dropped as
  // over the limit.
  for (int k = 0; k < 30; ++k) reply.push_back({{"segment", 1}, {"quote", "乙"}});
  // Comes after the cap is reached and is still dropped for its segment, which shows that the
  // segment is checked before the count.
  reply.push_back({{"segment", 9}, {"quote", "乙"}});
  const FactAiReview r = check_fact_review_reply(reply, {&a, &b});
  ASSERT_EQ(r.hints.size(), 30u);
  // 甲乙 occurs at 1 and at 3 and the first is taken. The emoji before it is one character but two
  // UTF-16 units, hence 1 and 2.
  EXPECT_EQ(r.hints[0].start, 1u);
  EXPECT_EQ(r.hints[0].utf16_start, 2u);
  EXPECT_EQ(r.hints[0].reason, test::repeat("因", 200));
  EXPECT_EQ(r.hints[1].quote, "丙 丁");
  std::vector<std::string> reasons;
  for (const auto& d : r.dropped) reasons.push_back(d.reason);
  EXPECT_EQ(reasons, (std::vector<std::string>{"引文不是该段原文（找不到逐字对应）", "超出条数上限",
                                               "超出条数上限", "段号缺失或超出范围"}));
}

}  // namespace
}  // namespace scrivane::fact_check
