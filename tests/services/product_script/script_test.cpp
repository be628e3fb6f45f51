/*
 * Drives the product script commands with JSON arguments against a database seeded for each test,
 * and compares the returned shots, texts and refusal messages. A work is bound to a product,
 * selling points are inserted in order, and a template turns them into two opening shots, one shot
 * per point and two closing shots. Previewing returns that skeleton without storing it, while
 * generating writes it to the chapter's storyboard. Checks on point shots therefore index the
 * array from 2. The last test calls the text helpers directly.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/product_script/script.h"
#include "support/app_fixture.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;
namespace ps = product_script;

// SetUp builds one chain of rows, chapter to work to product, and the tests for refusals break a
// single link of it at a time.
class ProductScript : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    work_ = exec("INSERT INTO project (title, content_type) VALUES ('带货', 'product')");
    chapter_ = exec("INSERT INTO chapter (project_id, title, order_index) VALUES (?1, '第一集', 0)", work_);
    // The name is padded on purpose: the texts expected below contain 保温杯 without the spaces, so
    // the service has to trim it.
    product_ = exec("INSERT INTO product (name, brand, category, price_text) VALUES (' 保温杯 ', '', '', '')");
    exec("UPDATE project SET product_id = ?1 WHERE id = ?2", product_, work_);
  }
  std::int64_t point(const std::string& text, const std::string& kind, int order, int enabled = 1,
                     const std::string& evidence = "") {
    return exec("INSERT INTO product_point (product_id, text, kind, order_index, enabled, evidence) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                product_, text, kind, order, enabled, evidence);
  }
  // A null pointIds takes the product's enabled points. An empty array means a selection of
  // nothing and is refused, so the default must stay null.
  OJson args(const std::string& tpl, const OJson& point_ids = nullptr) const {
    return {{"projectId", work_}, {"chapterId", chapter_}, {"template", tpl}, {"pointIds", point_ids}};
  }
  OJson preview(const std::string& tpl, const OJson& point_ids = nullptr) {
    return ok("preview_product_script", args(tpl, point_ids).dump());
  }
  std::string refusal(const std::string& name, const OJson& a) { return err(name, a.dump())["message"]; }
  // Replaced shots stay in the table with deleted_at set, so a plain count would include them.
  std::int64_t live_shots() {
    return int_of("SELECT count(*) FROM storyboard_shot WHERE chapter_id = ?1 AND deleted_at IS NULL", chapter_);
  }
  std::int64_t work_ = 0, chapter_ = 0, product_ = 0;
};

TEST_F(ProductScript, TemplatesAreListedInTheirFixedOrder) {
  auto list = ok("list_script_templates");
  ASSERT_EQ(list.size(), 3u);
  // The 4 fixed shots are the base of the shot counts below: 3 points give 7 shots, 2 give 6, 1
  // gives 5. Comparing dumps also pins the key order.
  EXPECT_EQ(list[0].dump(), OJson({{"id", "pain_point"}, {"name", "痛点种草"},
                                   {"description", "以选择上的困扰开场，再逐条讲卖点，适合种草类短视频"},
                                   {"fixed_shots", 4}})
                                .dump());
  EXPECT_EQ(list[1]["id"], "carousel");
  EXPECT_EQ(list[2]["id"], "promo");
  EXPECT_EQ(ok("list_script_templates"), list);
}

// Three points of kinds feature, benefit and offer under each template: the
// lead-ins, shot types and visual kinds of the point shots.
TEST_F(ProductScript, PointShotsFollowTheTemplateAndTheKind) {
  point("容量500毫升", "feature", 0, 1, "详情页：500ml");
  point("出门一整天都热", "benefit", 1);
  point("今天下单送杯套", "offer", 2);
  struct Case {
    std::string tpl;
    std::vector<std::string> narrations, shot_types, kinds;
  } cases[] = {
      {"carousel",
       {"亮点一：容量500毫升。", "亮点二：出门一整天都热。", "亮点三：今天下单送杯套。"},
       {"近景", "全景", "近景"},
       {"产品实拍", "使用场景", "文字卡"}},
      {"pain_point",
       {"先看一点：容量500毫升。", "再看一点：出门一整天都热。", "活动信息：今天下单送杯套。"},
       {"近景", "全景", "近景"},
       {"产品实拍", "使用场景", "文字卡"}},
      {"promo",
       {"先看看：容量500毫升。", "同时：出门一整天都热。", "活动内容：今天下单送杯套。"},
       {"近景", "全景", "近景"},
       {"产品实拍", "使用场景", "文字卡"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tpl);
    auto p = preview(c.tpl);
    ASSERT_EQ(p["shots"].size(), 7u);
    EXPECT_EQ(p["point_count"], 3);
    for (std::size_t i = 0; i < 3; ++i) {
      // Skips the two opening shots: point 0 is shot 2 and point 2 is shot 4, which leaves shots 5
      // and 6 for the closing.
      const auto& shot = p["shots"][i + 2];
      EXPECT_EQ(shot["narration"], c.narrations[i]);
      EXPECT_EQ(shot["shot_type"], c.shot_types[i]);
      EXPECT_EQ(shot["visual_kind"], c.kinds[i]);
      EXPECT_TRUE(shot.contains("point_id"));
    }
  }
  auto carousel = preview("carousel");
  const auto& first = carousel["shots"][2];
  // The evidence given to the first point comes back after 依据 in the notes, not in the narration.
  EXPECT_EQ(first["notes"], "骨架提示：卖点原文已预填，请改成你的口语；依据：详情页：500ml");
  EXPECT_EQ(first["action"], "展示卖点：容量500毫升");
  EXPECT_EQ(first["image_prompt"], "保温杯 容量500毫升");
  EXPECT_EQ(carousel["shots"][0]["narration"], "今天只聊一件东西：保温杯。");
  EXPECT_EQ(carousel["shots"][0]["image_prompt"], "保温杯 使用场景 日常");
  EXPECT_EQ(carousel["shots"][6]["narration"], "如果正好是你需要的，可以点下方链接看看。");
  // The draft is the narrations joined by single line breaks, with none after the last one.
  EXPECT_EQ(carousel["narration_draft"].get<std::string>(),
            "今天只聊一件东西：保温杯。\n先来认识一下保温杯。\n亮点一：容量500毫升。\n亮点二：出门一整天都热。\n"
            "亮点三：今天下单送杯套。\n想看更详细的说明，可以翻到商品详情页。\n如果正好是你需要的，可以点下方链接看看。");
  EXPECT_EQ(carousel["existing"].dump(),
            R"({"shots":0,"shots_with_image":0,"user_images":0,"videos":0,"audios":0})");
}

TEST_F(ProductScript, LeadInsCountOnPastTenAndWrapAfterSix) {
  for (int i = 0; i < 11; ++i) point(fmt::format("卖点{}", i + 1), "feature", i);
  auto carousel = preview("carousel");
  // The tenth point sits at index 2 + 9 = 11 and still gets a Chinese numeral; the eleventh
  // switches to digits.
  EXPECT_EQ(carousel["shots"][11]["narration"], "亮点十：卖点10。");
  EXPECT_EQ(carousel["shots"][12]["narration"], "亮点11：卖点11。");
  // Index 8 is the seventh point, number 6 from zero. With six lead-ins 6 % 6 = 0, so the first
  // one comes round again.
  EXPECT_EQ(preview("pain_point")["shots"][8]["narration"], "先看一点：卖点7。");
  EXPECT_EQ(preview("promo")["shots"][8]["narration"], "先看看：卖点7。");
}

TEST_F(ProductScript, BrandPriceAndSentenceEnds) {
  // The ellipsis already ends the sentence, so the narration at shot 2 gets no full stop after it.
  point("续航…", "feature", 0);
  exec("UPDATE product SET brand = '象印', category = ' 水杯 ', price_text = '到手价 99 元' WHERE id = ?1", product_);
  auto promo = preview("promo");
  EXPECT_EQ(promo["shots"][0]["narration"], "现在有活动：到手价 99 元。");
  EXPECT_EQ(promo["shots"][0]["action"], "开场画面：围绕「水杯」的日常使用场景");
  EXPECT_EQ(promo["shots"][1]["narration"], "象印保温杯，先看看它是什么样的。");
  EXPECT_EQ(promo["shots"][2]["narration"], "先看看：续航…");
  // One point gives 5 shots, so index 4 is the last closing shot.
  EXPECT_EQ(promo["shots"][4]["narration"], "到手价 99 元。有需要的话，可以点下方链接下单。");
  EXPECT_EQ(preview("pain_point")["shots"][0]["narration"], "挑水杯，是不是总觉得选择太多、拿不准？");

  // The name now starts with the brand, which must not be repeated in front of it. The price text
  // ends in ！ and so keeps its own ending.
  exec("UPDATE product SET name = '象印保温杯', price_text = '限时 8 折！' WHERE id = ?1", product_);
  promo = preview("promo");
  EXPECT_EQ(promo["shots"][0]["narration"], "现在有活动：限时 8 折！");
  EXPECT_EQ(promo["shots"][1]["narration"], "象印保温杯，先看看它是什么样的。");
}

TEST_F(ProductScript, PointIdsKeepTheProductOrderAndEveryIdMustBeUsable) {
  auto a = point("甲", "feature", 0);
  auto b = point("乙", "feature", 1);
  auto off = point("丙", "feature", 2, 0);
  // The repeated id counts once and the product's order wins over the order of the request: 4 + 2
  // = 6 shots, a before b.
  auto p = preview("carousel", {b, b, a});
  ASSERT_EQ(p["shots"].size(), 6u);
  EXPECT_EQ(p["shots"][2]["point_id"], a);
  EXPECT_EQ(p["shots"][3]["point_id"], b);
  EXPECT_EQ(std::ranges::count(p["narration_draft"].get<std::string>(), '\n'), 5);

  // One disabled id refuses the whole request, even though a alone would be usable.
  EXPECT_EQ(refusal("preview_product_script", args("carousel", {a, off})),
            fmt::format("参数无效: 卖点 {} 不属于商品「保温杯」，或已停用 / 已删除，无法用于生成骨架", off));
  EXPECT_EQ(refusal("preview_product_script", args("carousel", OJson::array())),
            "参数无效: 商品「保温杯」没有可用的卖点（没有启用的卖点，或没有勾选任何卖点），请先添加或启用卖点");
}

TEST_F(ProductScript, TheWorkTemplateAndProductAreCheckedFirst) {
  point("甲", "feature", 0);
  // Spaces and tabs around the template id are trimmed, but the comparison is case-sensitive, so
  // Carousel is unknown.
  EXPECT_EQ(preview(" carousel\t")["template"], "carousel");
  EXPECT_EQ(refusal("preview_product_script", args("Carousel")),
            "参数无效: 未知的脚本模板「Carousel」，可用：pain_point / carousel / promo");
  exec("UPDATE project SET content_type = 'novel' WHERE id = ?1", work_);
  EXPECT_EQ(refusal("generate_product_script", [&] { auto a = args("carousel"); a["replace"] = false; return a; }()),
            "参数无效: 只有带货作品可以生成脚本骨架");
  exec("UPDATE project SET content_type = 'product', product_id = NULL WHERE id = ?1", work_);
  EXPECT_EQ(refusal("preview_product_script", args("carousel")),
            "参数无效: 这部作品还没有绑定商品，请先选择或新建商品再生成骨架");
  exec("UPDATE project SET product_id = ?1 WHERE id = ?2", product_, work_);
  // A non-null deleted_at is enough to mark the product as deleted; the work still points at it,
  // which gives a different message from having no product.
  exec("UPDATE product SET deleted_at = 'x' WHERE id = ?1", product_);
  EXPECT_EQ(refusal("preview_product_script", args("carousel")),
            "参数无效: 这部作品绑定的商品已被删除，请重新绑定商品后再生成骨架");
  // Covers the successful preview as well as the refusals: none of them stored a shot.
  EXPECT_EQ(live_shots(), 0);
}

TEST_F(ProductScript, GenerateAppendsOrReplacesAndReportsWhatWasLost) {
  point("甲", "feature", 0);
  point("乙", "benefit", 1);
  auto gen = [&](bool replace) {
    auto a = args("carousel");
    a["replace"] = replace;
    return ok("generate_product_script", a.dump());
  };
  auto first = gen(false);
  EXPECT_EQ(first["saved"], 6);
  EXPECT_EQ(first["replaced"], false);
  EXPECT_EQ(first["lost"]["shots"], 0);
  EXPECT_EQ(text_of("SELECT source FROM storyboard_shot WHERE chapter_id = ?1 LIMIT 1", chapter_), "user");
  auto old_shot = int_of("SELECT min(id) FROM storyboard_shot WHERE chapter_id = ?1", chapter_);
  // Gives one shot a picture, so that the later replacement has exactly one image to report as
  // lost.
  exec("UPDATE storyboard_shot SET image_path = 'storyboard_images/1/1/a.png', status = 'done' WHERE id = ?1",
       old_shot);
  auto appended = gen(false);
  EXPECT_EQ(appended["lost"].dump(), R"({"shots":0,"shots_with_image":0,"user_images":0,"videos":0,"audios":0})");
  EXPECT_EQ(live_shots(), 12);

  // With one point left the next skeleton has 4 + 1 = 5 shots, which sets the new rows apart from
  // the two runs of 6 before it.
  exec("DELETE FROM product_point WHERE text = '乙'");
  auto replaced = gen(true);
  EXPECT_EQ(replaced["saved"], 5);
  EXPECT_EQ(replaced["replaced"], true);
  EXPECT_EQ(replaced["lost"]["shots"], 12);
  EXPECT_EQ(replaced["lost"]["shots_with_image"], 1);
  EXPECT_EQ(live_shots(), 5);
  // text_of gives "<null>" for a NULL column, so this shows the old row still exists and has been
  // marked as deleted.
  EXPECT_NE(text_of("SELECT deleted_at FROM storyboard_shot WHERE id = ?1", old_shot), "<null>");
  EXPECT_TRUE(replaced["narration_draft"].get<std::string>().starts_with("今天只聊一件东西：保温杯。\n"));

  // A failing call with replace set must be refused before the existing shots are removed, hence
  // the count of 5 afterwards.
  auto bad = args("Promo");
  bad["replace"] = true;
  err("generate_product_script", bad.dump());
  EXPECT_EQ(live_shots(), 5);
}

TEST(ProductScriptText, KeywordsAndSentenceEnds) {
  // The limit counts characters, not bytes: the result has 12 characters but 20 bytes in UTF-8,
  // and still fits in 16.
  EXPECT_EQ(ps::search_keywords("Pro-X 2代（升级版）!", 16), "Pro X 2代 升级版");
  // The joining space counts towards the limit: "a b" is exactly 3, so a limit of 2 leaves only
  // "a".
  EXPECT_EQ(ps::search_keywords("a b c d", 3), "a b");
  EXPECT_EQ(ps::search_keywords("a b c d", 2), "a");
  EXPECT_EQ(ps::ensure_sentence_end("  好  "), "好。");
  EXPECT_EQ(ps::ensure_sentence_end(""), "。");
  EXPECT_EQ(ps::ensure_sentence_end("真的?"), "真的?");
  ps::SkeletonShot shot;
  // Runs of breaks, CR LF and U+2028 included, shrink to one space, which keeps a narration on one
  // line of the draft.
  shot.narration = " 第一行\r\n\n 第二行\u2028第三行 ";
  EXPECT_EQ(ps::draft_from_skeleton_shot(shot).narration, "第一行 第二行 第三行");
}

}  // namespace
}  // namespace scrivane::test
