// Selling points drafted from a pasted detail text: the prompt and usage
// rows, how the reply's elements are sifted, the evidence lookup, the
// limits, the repair request, cancels through the request id and the risk
// terms of the advertising-law check.
#include <thread>

#include <gtest/gtest.h>

#include "mcp/dispatch.h"
#include "services/writing/extract_points.h"
#include "services/product/product_rules.h"
#include "services/writing/writing_support.h"
#include "support/log_capture.h"

namespace scrivane::writing {
namespace {

using test::FakeReply;
using test::FakeRequest;
using nlohmann::json;

// Compared word for word with what the service sends, so a change of the prompt there has to be
// repeated here. The JSON sample holds literal braces, which fmt would take for fields; test::sub
// fills the bare pair with the draft limit instead.
constexpr std::string_view kSystemPrompt =
    "你是带货短视频的卖点整理助手，只做摘录与归纳：每条卖点都必须来自用户给出的【商品资料】，资料里没有写的参数、数据、功效、认证、获奖、销量与对比结论一律不写。\n"
    "输出一个 JSON 数组，每个元素是对象 {\"text\": 卖点, \"kind\": 类型, \"evidence\": 依据}：\n"
    "- text：一句平实的卖点，30 字以内；\n"
    "- kind：feature（功能 / 参数）、benefit（给使用者的好处）、proof（检测 / 认证 / 资质等背书，资料里明确写了才算）、offer（价格 / 赠品 / 活动）四选一；\n"
    "- evidence：从【商品资料】里**逐字复制**的一段原文，作为这条卖点的出处，不改写、不概括、不补字；资料里找不到出处的卖点不要输出。\n"
    "措辞用客观描述，不用绝对化用语，也不写医疗、治疗或保证效果的说法。最多 {} 条，按重要程度排序。只输出 JSON 数组本身，不要解释、前后缀文字或 Markdown 代码围栏。";

// The space inside 双层 真空 matters: evidence quoted without it must still be found, and comes back
// with it.
constexpr std::string_view kSource = "【产品】晨光保温杯\n容量：500mL，双层 真空\n限时赠杯刷一个";

using test::completion;
using test::repeat;

class ExtractPointsTest : public test::WritingTest {
 protected:
  std::int64_t add_product(const std::string& name = "晨光保温杯") {
    return insert("INSERT INTO product (name) VALUES (?1)", name);
  }
  // `count` live points "点{i}" (every `disabled_every`-th disabled), by order.
  void add_points(std::int64_t product, int count, int disabled_every = 0) {
    // Indexes divisible by disabled_every are switched off: 99 points with 3 give 33 disabled
    // ones, at 0, 3, 6 and so on. Zero turns this off, and testing it first avoids a division by
    // zero.
    for (int i = 0; i < count; ++i)
      insert("INSERT INTO product_point (product_id, text, order_index, enabled) VALUES (?1, ?2, ?3, ?4)", product,
             fmt::format("点{}", i), i, disabled_every && i % disabled_every == 0 ? 0 : 1);
  }

  // fields go inside the request ahead of source_text and get their comma here; extra lands
  // outside the request and must bring its own leading comma. Dumping the source through json
  // escapes its quotes and line breaks.
  static std::string args(const std::string& fields, std::string_view source = kSource, std::string extra = "") {
    return fmt::format(R"({{"request":{{{}"source_text":{}}}{}}})", fields.empty() ? "" : fields + ",",
                       json(std::string(source)).dump(), extra);
  }

  // Reads the rows one at a time by offset, in id order, as status|note. Both columns must be
  // non-null, since || yields null otherwise.
  std::vector<std::string> usage_rows() {
    std::vector<std::string> out;
    const auto n = int_of("SELECT COUNT(*) FROM ai_usage");
    for (std::int64_t i = 0; i < n; ++i)
      out.push_back(text_of("SELECT status || '|' || note FROM ai_usage ORDER BY id LIMIT 1 OFFSET ?1", i));
    return out;
  }
};

TEST_F(ExtractPointsTest, AsksWithThePromptAndReturnsTheCheckedDrafts) {
  const auto provider = add_provider(ai_);
  const auto work = add_project("好物", "product");
  const auto product = add_product();
  // One enabled, one disabled and one deleted point: the prompt must name the first two as already
  // entered and leave the deleted one out.
  insert("INSERT INTO product_point (product_id, text, order_index, enabled) VALUES (?1, '容量 500mL', 0, 1)", product);
  insert("INSERT INTO product_point (product_id, text, order_index, enabled) VALUES (?1, '旧卖点', 1, 0)", product);
  insert("INSERT INTO product_point (product_id, text, deleted_at) VALUES (?1, '删掉的', '2024-01-01')", product);
  reply_with(json::array({{{"text", "双层真空保温"}, {"kind", "feature"}, {"evidence", "双层真空"}}}));

  // Blanks around the source are stripped before it reaches the prompt; the expected user message
  // below has none.
  auto result = ok("ai_extract_product_points",
                   args(fmt::format(R"("project_id":{},"product_id":{})", work, product),
                        "  " + std::string(kSource) + "\n"));
  // The model quoted 双层真空, but the evidence returned is the source's own spelling with the space.
  // Comparing the dump also fixes the key order.
  EXPECT_EQ(result.dump(),
            R"({"drafts":[{"text":"双层真空保温","kind":"feature","evidence":"双层 真空","unverified":false,)"
            R"("kind_defaulted":false,"risk_terms":[]}],"dropped":[],"max_drafts":30})");

  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<ai::ChatMessage> want = {
      {"system", test::sub(kSystemPrompt, {"30"})},
      {"user", "【商品资料】\n" + std::string(kSource) +
                   "\n\n【已有卖点】（以下已经录入，不要重复输出）\n- 容量 500mL\n- 旧卖点"}};
  EXPECT_EQ(test::messages_of(requests[0]), want) << test::show(test::messages_of(requests[0]));
  const auto body = requests[0].json();
  // A 0.3 kept in single precision is not equal to the double 0.3, hence the tolerance.
  EXPECT_NEAR(body["temperature"].get<double>(), 0.3, 1e-6);
  EXPECT_FALSE(body.contains("max_tokens"));

  // Joining with || gives null as soon as one part is null, so the absent shot_id is replaced by a
  // dash.
  EXPECT_EQ(text_of("SELECT kind || '|' || project_id || '|' || provider_id || '|' || IFNULL(shot_id, '-') || '|' || "
                    "note FROM ai_usage"),
            fmt::format("extract_points|{}|{}|-|估算；首次请求第 1 次发送", work, provider));
}

TEST_F(ExtractPointsTest, TheProductsPointCountCapsTheDrafts) {
  add_provider(ai_);
  reply_with(json::array());
  // The limit is the smaller of 30 and what is left up to 100 points: 70 leaves 30, 71 leaves 29,
  // 99 leaves 1. The 33 disabled points among the 99 take up room as well. A points value of -1
  // sends no product at all.
  struct Case {
    int points, disabled_every;
    int max_drafts;  // 0: refused
  } cases[] = {{-1, 0, 30}, {10, 0, 30}, {70, 0, 30}, {71, 0, 29}, {99, 3, 1}, {100, 7, 0}};
  for (const auto& c : cases) {
    // Without this, at(0) below would read the prompt of the first case.
    ai_.clear_requests();
    std::string fields;
    if (c.points >= 0) {
      const auto product = add_product();
      add_points(product, c.points, c.disabled_every);
      fields = fmt::format(R"("product_id":{})", product);
    }
    auto answer = invoke("ai_extract_product_points", args(fields));
    if (c.max_drafts == 0) {
      EXPECT_EQ(answer.value["message"], "参数无效: 该商品已有 100 条卖点，已达上限 100，无法再提炼");
      EXPECT_EQ(ai_.request_count(), 0u) << "refused before the model is asked";
      continue;
    }
    ASSERT_TRUE(answer.ok) << c.points << ": " << answer.value.dump();
    EXPECT_EQ(answer.value["max_drafts"], c.max_drafts) << c.points;
    const auto system = test::messages_of(ai_.requests(test::kChatPath).at(0)).at(0).content;
    EXPECT_NE(system.find(fmt::format("最多 {} 条，", c.max_drafts)), std::string::npos) << c.points;
  }
}

TEST_F(ExtractPointsTest, ElementsAreReadLenientlyAndValidatedLikeHandEntry) {
  add_provider(ai_);
  const auto long_text = repeat("好", 201);
  // The order matters, since drafts and dropped elements are each reported in reply order. Kinds
  // are matched without regard to case or outer blanks; an unknown or null kind becomes feature
  // and is flagged. The number 12 is taken as text, while the NUL string needs its explicit length
  // of 7 bytes, or it would end after 带.
  reply_with(json::array({
      "只是一句话",
      json::array({1, 2}),
      {{"text", json::array({"a"})}, {"kind", "feature"}},
      {{"text", {{"说明", repeat("长", 50)}}}},
      {{"text", "双层真空"}, {"kind", "Feature "}, {"evidence", "双层真空"}},
      {{"text", "赠杯刷"}, {"kind", "PROOF"}, {"evidence", "赠送杯刷"}},
      {{"text", "办公室用"}, {"kind", "卖点"}},
      {{"text", 12}, {"kind", nullptr}, {"evidence", true}},
      {{"text", " \u0007 \u200b "}, {"kind", "offer"}},
      {{"text", long_text}},
      {{"text", std::string("带\0字", 7)}},
  }));
  auto result = ok("ai_extract_product_points", args(""));

  auto draft = [](std::string text, std::string kind, std::string evidence, bool defaulted) {
    // Evidence that is not found is blanked and marks the draft unverified without dropping it:
    // 赠送杯刷 has one character more than the source's 赠杯刷.
    return json{{"text", text}, {"kind", kind}, {"evidence", evidence}, {"unverified", evidence.empty()},
                {"kind_defaulted", defaulted}, {"risk_terms", json::array()}};
  };
  const json drafts = json::array({draft("双层真空", "feature", "双层 真空", false),
                                   draft("赠杯刷", "proof", "", false),
                                   draft("办公室用", "feature", "", true),
                                   draft("12", "feature", "", true)});
  EXPECT_EQ(json(result["drafts"]), drafts);

  const std::string format = "格式不对（不是卖点对象）";
  // Misshapen elements are shown as compact JSON with sorted keys, others by their text, both cut
  // to 60 characters plus an ellipsis. For the nested object 15 characters of syntax and key
  // precede the text, which leaves 45 of the 50 长.
  const json dropped = json::array({
      {{"text", "\"只是一句话\""}, {"reason", format}},
      {{"text", "[1,2]"}, {"reason", format}},
      {{"text", R"({"kind":"feature","text":["a"]})"}, {"reason", format}},
      {{"text", R"({"text":{"说明":")" + repeat("长", 45) + "…"}, {"reason", format}},
      {{"text", ""}, {"reason", "参数无效: 卖点内容不能为空"}},
      {{"text", repeat("好", 60) + "…"}, {"reason", "参数无效: 卖点过长（201 字，上限 200 字）"}},
      {{"text", std::string("带\0字", 7)}, {"reason", "参数无效: 卖点含有不允许的 NUL 字符"}},
  });
  EXPECT_EQ(json(result["dropped"]), dropped) << result["dropped"].dump();
}

TEST_F(ExtractPointsTest, RepeatsAndSurplusAreDropped) {
  add_provider(ai_);
  const auto product = add_product();
  // 97 points here and one more below make 98, so two drafts fit.
  add_points(product, 97);
  insert("INSERT INTO product_point (product_id, text, order_index) VALUES (?1, '防水等级 ip68', 97)", product);
  // Repeats are found with case, spaces and closing punctuation set aside: 防水等级IP68。 equals the
  // stored 防水等级 ip68.
  reply_with(json::array({
      {{"text", "防水等级IP68。"}},
      {{"text", "双层真空"}},
      {{"text", "双层真空！"}},
      {{"text", "赠杯刷"}},
      {{"text", "容量500mL"}},
      {{"text", "办公室用"}},
      {{"text", "容量500ML。"}},
  }));
  auto result = ok("ai_extract_product_points", args(fmt::format(R"("product_id":{})", product)));
  EXPECT_EQ(result["max_drafts"], 2);
  ASSERT_EQ(result["drafts"].size(), 2u);
  EXPECT_EQ(result["drafts"][0]["text"], "双层真空");
  EXPECT_EQ(result["drafts"][1]["text"], "赠杯刷");
  const std::string repeat_reason = "与已有卖点或前面的草稿重复", surplus = "超出本次条数上限（2 条）";
  // The repeat test comes before the limit, so a text is called surplus when it is new but finds
  // no room.
  const json dropped = json::array({
      {{"text", "防水等级IP68。"}, {"reason", repeat_reason}},
      {{"text", "双层真空！"}, {"reason", repeat_reason}},
      {{"text", "容量500mL"}, {"reason", surplus}},
      {{"text", "办公室用"}, {"reason", surplus}},
      {{"text", "容量500ML。"}, {"reason", repeat_reason}},  // a surplus draft still counts as seen
  });
  EXPECT_EQ(json(result["dropped"]), dropped) << result["dropped"].dump();
}

TEST(EvidenceTest, FindsTheSourcesOwnPassage) {
  const std::string nul_source("甲\0乙", 7);
  // want is the passage as the source writes it, or nothing. Matching ignores case, full or half
  // width, whitespace, zero-width characters and combining marks, so ５００ＭＬ finds 500mL. A NUL is
  // not skipped, and evidence made of blanks finds nothing instead of matching everywhere. The
  // passage may span at most 500 characters: 头, 498 spaces and 尾 make exactly 500, one more space
  // is too many.
  struct Case {
    std::string source, evidence;
    std::optional<std::string> want;
  } cases[] = {
      {"容量:500mL，双层 真空", "容量：５００ＭＬ", "容量:500mL"},
      {"容量:500mL，双层 真空", "500ml,双层真空", "500mL，双层 真空"},
      {"Cafe\u0301\u200b Latte 拿铁", "CAFE LATTE", "Cafe\u0301\u200b Latte"},
      {"cafe\u0301 au lait", "CAFE\u20DD AU", "cafe\u0301 au"},
      {"caf\u00e9 au lait", "cafe au", std::nullopt},  // a precomposed letter is not decomposed
      {"容量:500mL", "容量:600mL", std::nullopt},
      {"容量:500mL", " \u200b\n", std::nullopt},
      {"头" + repeat(" ", 498) + "尾", "头尾", "头" + repeat(" ", 498) + "尾"},
      {"头" + repeat(" ", 499) + "尾", "头尾", std::nullopt},
      {repeat("字", 600), repeat("字", 500), repeat("字", 500)},
      {nul_source, "甲乙", std::nullopt},
      {"双层真空双层真空", "真空", "真空"},
  };
  for (const auto& c : cases) EXPECT_EQ(locate_evidence(c.source, c.evidence), c.want) << c.evidence;
}

TEST_F(ExtractPointsTest, RefusalsComeBeforeTheModel) {
  const auto gone = add_product("下架");
  // The row stays, but a deleted product is answered like one that was never there.
  exec("UPDATE product SET deleted_at = '2024-01-01' WHERE id = ?1", gone);
  // One byte over the limit. The case with exactly the limit gets past the size test and stops at
  // the provider, as this test configures none, so the bound is inclusive.
  const std::string too_big(kMaxSourceTextBytes + 1, 'a');
  struct Case {
    std::string args, code, message;
  } cases[] = {
      {args("", " \n\u3000"), "INVALID_INPUT", "参数无效: 请先粘贴商品详情或页面文字"},
      {args("", too_big), "INVALID_INPUT", "参数无效: 商品资料过大（上限 2 MB），请只粘贴详情页正文"},
      {args(R"("product_id":9999)"), "NOT_FOUND", "未找到: 商品 '9999' 不存在"},
      {args(fmt::format(R"("product_id":{})", gone)), "NOT_FOUND", fmt::format("未找到: 商品 '{}' 不存在", gone)},
      {args("", std::string(kMaxSourceTextBytes, 'a')), "PROVIDER_NOT_CONFIGURED", ""},
      {args(R"("provider_id":777)"), "NOT_FOUND", "未找到: 供应商 '777' 不存在"},
  };
  for (const auto& c : cases) {
    auto e = err("ai_extract_product_points", c.args);
    EXPECT_EQ(e["code"], c.code) << c.args.substr(0, 80);
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message);
    }
  }
  // Arguments that do not fit the request type are answered with a bare string, not with an object
  // carrying a code.
  EXPECT_TRUE(err("ai_extract_product_points", R"({"request":{}})").is_string()) << "source_text is required";
  EXPECT_TRUE(err("ai_extract_product_points", R"({"request":{"source_text":5}})").is_string());
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(ExtractPointsTest, ARetriedAttemptAndTheRepairRequestEachLeaveAUsageRow) {
  const auto provider = add_provider(ai_);
  // The script holds this by reference, so it must not run after the test body has ended.
  int calls = 0;
  // A server error, then an object where an array was asked for, then the array inside a code
  // fence. The first leads to a plain retry, the second to a repair request, and the fenced array
  // is accepted.
  ai_.script("POST", test::kChatPath, [&calls](const FakeRequest&) {
    switch (++calls) {
      case 1: return FakeReply::error(503, "忙");
      case 2: return completion(R"({"text":"双层真空"})");
      default: return completion(R"(```json
[{"text":"双层真空"}]
```)");
    }
  });
  // The back-off is recorded here, and calling the service directly is what lets the test pass in
  // its own clock.
  tessel::ManualClock clock;
  product::ExtractPointsRequest request;
  request.source_text = std::string(kSource);
  auto result = extract_selling_points(services(clock), request, nullptr);
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_EQ(result->drafts.size(), 1u);
  EXPECT_EQ(clock.sleeps().size(), 1u) << "one back-off after the 503";
  // The third request is the repair: the system and user messages, the rejected reply as the
  // assistant's turn, and one more message after it.
  const auto repair = test::messages_of(ai_.requests(test::kChatPath).at(2));
  ASSERT_EQ(repair.size(), 4u);
  EXPECT_EQ(repair[2], (ai::ChatMessage{"assistant", R"({"text":"双层真空"})"})) << "an object is not the array asked for";

  auto rows = usage_rows();
  // One row per send, the failed one included; the send number starts again at 1 for the repair.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].starts_with("error|估算；首次请求第 1 次发送；失败：")) << rows[0];
  EXPECT_EQ(rows[1], "ok|估算；首次请求第 2 次发送");
  EXPECT_EQ(rows[2], "ok|估算；JSON 修复重试第 1 次发送");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage WHERE kind = 'extract_points' AND provider_id = ?1 "
                   "AND project_id IS NULL",
                   provider),
            3);

  // Still no array after the repair: the run fails under its label.
  ai_.clear_scripts();
  reply_with("没有卖点");
  auto e = err("ai_extract_product_points", args(""));
  ASSERT_TRUE(e.is_object()) << e.dump();
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("提炼卖点解析失败（已修复重试）")) << e.dump();
}

TEST_F(ExtractPointsTest, ACancelThroughTheRequestIdEndsTheCall) {
  add_provider(ai_);
  const std::string with_id = args("", kSource, R"(,"requestId":"req-1")");

  // A cancel that overtakes its call refuses it without asking the model.
  ok("cancel_ai_request", R"({"requestId":"req-1"})");
  auto e = err("ai_extract_product_points", with_id);
  EXPECT_EQ(e["code"], "CANCELLED");
  EXPECT_EQ(e["message"], "已取消");
  EXPECT_EQ(ai_.request_count(), 0u);

  // A cancel while the model answers ends the call once the reply is in.
  ai_.script("POST", test::kChatPath,
             completion(json::array({{{"text", "双层真空"}}})).with_head_delay(std::chrono::milliseconds(300)));
  test::Answer first{};
  std::thread run([&] { first = invoke("ai_extract_product_points", with_id); });
  // Waits up to two seconds (400 times 5 ms) for the request to reach the server; by then the call
  // is registered, and the reply's 300 ms delay leaves time for the duplicate and the cancel.
  for (int i = 0; i < 400 && ai_.request_count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(err("ai_extract_product_points", with_id)["message"], "参数无效: 同一个 request_id 的调用已在进行");
  ok("cancel_ai_request", R"({"requestId":"req-1"})");
  // The thread writes first, so it may be read only after the join.
  run.join();
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.value["code"], "CANCELLED") << first.value.dump();
  EXPECT_EQ(ai_.request_count(), 1u) << "the discarded reply is not retried";
  EXPECT_EQ(state().ai_requests.size(), 0u) << "the ended call leaves no entry";

  // Without an id the call is not registered; an invalid id is refused.
  ai_.clear_scripts();
  ai_.script("POST", test::kChatPath, completion(json::array({{{"text", "双层真空"}}})));
  EXPECT_EQ(ok("ai_extract_product_points", args(""))["drafts"].size(), 1u);
  // A blank id is an error, not the same as leaving it out.
  EXPECT_EQ(err("ai_extract_product_points", args("", kSource, R"(,"requestId":"  ")"))["code"], "INVALID_INPUT");
}

TEST_F(ExtractPointsTest, HighRiskTermsComeFromTheCheckAndAFailedCheckOnlyWarns) {
  add_provider(ai_);
  reply_with(json::array({{{"text", "全网最好的杯子"}}, {{"text", "坏检查"}}, {{"text", "双层真空"}}}));
  std::vector<DraftRiskScope> asked;
  const DraftRiskCheck check = [&](db::SharedDb&, const DraftRiskScope& scope) -> Result<std::vector<RiskFinding>> {
    asked.push_back(scope);
    // A failure here is logged and leaves the draft in place with no terms.
    if (scope.text == "坏检查") return fail(AppError::custom("词库读取失败"));
    if (scope.text == "全网最好的杯子")
      return std::vector<RiskFinding>{{"最好", "high"}, {"全网", "medium"}, {"最好", "high"}, {"第一", "high"}};
    return std::vector<RiskFinding>{{"杯子", "hint"}};
  };
  product::ExtractPointsRequest request;
  request.project_id = 5;
  request.product_id = std::nullopt;
  request.source_text = std::string(kSource);
  test::LogCapture log{std::string(ai::kAiLogTarget)};
  auto result = extract_selling_points(services(), request, nullptr, check);
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_EQ(result->drafts.size(), 3u);
  EXPECT_EQ(result->drafts[0].risk_terms, (std::vector<std::string>{"最好", "第一"}));
  EXPECT_TRUE(result->drafts[1].risk_terms.empty());
  EXPECT_TRUE(result->drafts[2].risk_terms.empty()) << "only high findings count";
  ASSERT_EQ(asked.size(), 3u) << "a failed check does not stop the others";
  EXPECT_EQ(asked[2].project_id, 5);
  EXPECT_FALSE(asked[2].product_id);
  EXPECT_TRUE(log.contains("提炼卖点：草稿合规检查失败（不影响返回）：词库读取失败"));
}

// Both doors run the advertising-law check on every draft, in the scope of
// the request's product: a strict product rates 治愈率 high as well.
TEST_F(ExtractPointsTest, BothDoorsMarkTheHighRiskTermsOfTheirDrafts) {
  add_provider(ai_);
  const auto work = add_project("好物", "product");
  const auto strict = insert("INSERT INTO product (name, risk_level) VALUES ('面霜', 'strict')");
  const json drafts = json::array({{{"text", "国家级认证"}}, {{"text", "治愈率高达九成"}}, {{"text", "双层真空"}}});
  auto terms = [](const json& result) {
    std::vector<std::vector<std::string>> out;
    for (const auto& d : result["drafts"]) out.push_back(d["risk_terms"].get<std::vector<std::string>>());
    return out;
  };
  const std::vector<std::vector<std::string>> strict_terms = {{"国家级"}, {"治愈率"}, {}};

  reply_with(drafts);
  EXPECT_EQ(terms(ok("ai_extract_product_points",
                     args(fmt::format(R"("project_id":{},"product_id":{})", work, strict)))),
            strict_terms);

  mcp_host::McpHost host = app().mcp_host();
  // The tool takes its arguments flat and in camelCase, while the command wraps them in request
  // with snake_case names.
  auto tool = [&](json args) {
    auto r = mcp::dispatch_mcp_tool(host, mcp_host::RpcReq{"extract_product_points", std::move(args)},
                                         mcp_host::McpCaller::local());
    EXPECT_TRUE(r) << r.error().error;
    return r ? *r : json();
  };
  EXPECT_EQ(terms(tool({{"sourceText", kSource}, {"projectId", work}, {"productId", strict}})), strict_terms);
  // Without the product the lexicon is the plain one, where 治愈率 is not high.
  const auto plain = terms(tool({{"sourceText", kSource}}));
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0], std::vector<std::string>{"国家级"});
  EXPECT_EQ(plain[1], std::vector<std::string>{});
}

TEST(PointRulesTest, NormaliseThenValidate) {
  auto input = [](std::string text, std::optional<std::string> evidence = std::nullopt,
                  std::optional<std::string> kind = std::nullopt) {
    product::ProductPointInput in;
    in.text = std::move(text);
    in.evidence = std::move(evidence);
    in.kind = std::move(kind);
    return product::normalize_point_input(std::move(in));
  };
  // Control and zero-width characters go from both fields, but outer blanks are stripped from the
  // text alone.
  const auto clean = input("\x01 好物\u200b \n", " 依\x02据 ");
  EXPECT_EQ(clean.text, "好物");
  EXPECT_EQ(clean.evidence, " 依据 ") << "evidence is cleaned, not trimmed";

  // Limits count characters and are inclusive: 200 for the text and 500 for the evidence.
  // Normalising leaves a NUL in place for validation to refuse, and the kind must match exactly
  // here: Feature is refused, though a model's reply may write it that way.
  struct Case {
    product::ProductPointInput in;
    std::string error;  // empty: valid
  } cases[] = {
      {input(repeat("好", 200), repeat("据", 500), "offer"), ""},
      {input(" \u200b "), "参数无效: 卖点内容不能为空"},
      {input("好", repeat("据", 501)), "参数无效: 卖点依据过长（501 字，上限 500 字）"},
      {input("好", std::string("依\0据", 7)), "参数无效: 卖点依据含有不允许的 NUL 字符"},
      {input("好", std::nullopt, "Feature"), "参数无效: 卖点类型「Feature」无效，只能是 feature / benefit / proof / offer"},
  };
  for (const auto& c : cases) {
    auto r = product::validate_selling_point(c.in);
    EXPECT_EQ(r ? std::string() : r.error().display(), c.error) << c.in.text.substr(0, 12);
  }
}

}  // namespace
}  // namespace scrivane::writing
