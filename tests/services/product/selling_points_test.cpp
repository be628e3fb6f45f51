/*
 * Follows pasted selling points from raw text to stored rows. `strip_list_markers` removes bullets
 * and numbering, `parse_selling_point_lines` splits the text and sorts each line into points or
 * skipped lines with a reason, and the batch command then compares the result with the product's
 * stored points and adds what is new. The last tests cover the range of the position numbers,
 * where a new value has to stay within limits but one already stored outside them is tolerated.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/product/selling_points.h"
#include "support/app_fixture.h"

namespace scrivane::product {
namespace {

TEST(SellingPointMarkers, SignsDigitsAndHeadingsStayWhileMarkersGo) {
  // The pairs show where a marker ends and content begins. "- 5%" loses its bullet but "-5%" is a
  // negative number, and "1. 5" is numbering while "1.5" is a decimal. Long numbers such as 1234
  // are kept as content. At most two markers go: "- 1. ① 卖点" keeps its ①.
  const std::pair<const char*, const char*> cases[] = {
      {"① 超长续航", "超长续航"},
      {"❶ 超长续航", "超长续航"},
      {"-5% 优惠", "-5% 优惠"},
      {"- 5% 优惠", "5% 优惠"},
      {"• 5% 优惠", "5% 优惠"},
      {"+10 元", "+10 元"},
      {"－５折", "－５折"},
      {"1.5 倍续航", "1.5 倍续航"},
      {"1. 5 倍续航", "5 倍续航"},
      {"2. 续航", "续航"},
      {"1、轻薄", "轻薄"},
      {"3）轻薄", "轻薄"},
      {"（2）轻薄", "轻薄"},
      {"(12)轻薄", "轻薄"},
      {"(1234)轻薄", "(1234)轻薄"},
      {"()轻薄", "()轻薄"},
      {"(1]轻薄", "(1]轻薄"},
      {"2024 新款", "2024 新款"},
      {"1234、新款", "1234、新款"},
      {"10 倍", "10 倍"},
      {"一、轻薄", "轻薄"},
      {"三．轻薄", "轻薄"},
      {"十一二三、轻薄", "十一二三、轻薄"},
      {"第一条：轻薄", "轻薄"},
      {"第1条：轻薄", "轻薄"},
      {"第十二点、轻薄", "轻薄"},
      {"第一章 轻薄", "第一章 轻薄"},
      {"第一百条 轻薄", "第一百条 轻薄"},
      {"**粗体**", "**粗体**"},
      {"- **加粗卖点**", "**加粗卖点**"},
      {"__下划线__", "__下划线__"},
      {"- 1. 卖点", "卖点"},
      {"- 1. ① 卖点", "① 卖点"},
      {"※ 正品", "正品"},
      {"√ 正品", "正品"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_list_markers(in), want) << in;
}

TEST(SellingPointLines, LinesAreNumberedTheSameForEveryLineEndAndRefusalsSayWhy) {
  EXPECT_TRUE(parse_selling_point_lines("", false).points.empty());
  // Lines holding only white space, the ideographic space included, are dropped without being
  // listed as skipped.
  auto blank = parse_selling_point_lines("\n \u3000\n\t", false);
  EXPECT_TRUE(blank.points.empty());
  EXPECT_TRUE(blank.skipped.empty());

  std::string long201, long200;
  for (int i = 0; i < 201; ++i) long201 += "长";
  for (int i = 0; i < 200; ++i) long200 += "长";
  // Skipped texts are echoed with at most 30 characters, so the expected cut is built from as
  // many.
  std::string first30;
  for (int i = 0; i < 30; ++i) first30 += "长";
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(eol));
    const std::string text = std::string("① 快充") + eol + eol + "快充。" + eol + long201 + eol + long200 + eol +
                             "ＫＵＡＩ" + eol + "kuai" + eol + std::string("坏\0点", 7) + long201 + eol + "1." +
                             eol + "续航 12 小时" + eol + "续航12小时";
    auto r = parse_selling_point_lines(text, false);
    // Points keep the spelling that was pasted. The reduced form, in which ＫＵＡＩ equals kuai,
    // serves only for comparing.
    EXPECT_EQ(r.points, (std::vector<std::string>{"快充", long200, "ＫＵＡＩ", "续航 12 小时"}));
    ASSERT_EQ(r.skipped.size(), 5u);
    EXPECT_EQ(r.skipped[0].line, 3u);
    EXPECT_EQ(r.skipped[0].text, "快充。");
    EXPECT_EQ(r.skipped[0].reason, "与前面的卖点重复");
    EXPECT_EQ(r.skipped[1].line, 4u);
    EXPECT_EQ(r.skipped[1].text, first30 + "…");
    EXPECT_EQ(r.skipped[1].reason, "过长（201 字，上限 200 字）");
    EXPECT_EQ(r.skipped[2].line, 7u);
    EXPECT_EQ(r.skipped[2].text, "kuai");
    EXPECT_EQ(r.skipped[3].line, 8u);  // NUL wins over the length; the NUL is not shown
    EXPECT_EQ(r.skipped[3].reason, "含有不允许的 NUL 字符");
    // 坏点 and 28 more characters make the 30, and each 长 takes three bytes in UTF-8, hence 28 * 3.
    EXPECT_EQ(r.skipped[3].text, "坏点" + first30.substr(0, 28 * 3));
    EXPECT_EQ(r.skipped[4].line, 11u);
    EXPECT_EQ(r.skipped[4].text, "续航12小时");
  }
}

TEST(SellingPointLines, CellsSplitAtSemicolonsAndBarsOnlyWhenAsked) {
  // Full-width and plain separators both split. The empty piece between ｜ and ; is dropped, and
  // markers are removed from the pieces.
  auto cells = parse_selling_point_lines("续航久；充电快|轻薄\n① 防水｜;IP68", true);
  EXPECT_EQ(cells.points, (std::vector<std::string>{"续航久", "充电快", "轻薄", "防水", "IP68"}));
  auto same = parse_selling_point_lines("快充;快充", true);
  ASSERT_EQ(same.skipped.size(), 1u);
  // Both pieces come from the first line, so the twin is reported with that line's number.
  EXPECT_EQ(same.skipped[0].line, 1u);
  EXPECT_EQ(parse_selling_point_lines("续航久；充电快|轻薄", false).points,
            std::vector<std::string>{"续航久；充电快|轻薄"});
  // Control characters go before anything else; the invisible ones too.
  EXPECT_EQ(parse_selling_point_lines("快\u0007充\u200b", false).points, std::vector<std::string>{"快充"});
}

}  // namespace
}  // namespace scrivane::product

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;
using BatchAdd = AppTest;

TEST_F(BatchAdd, PastedPointsAreAddedAllOrNoneAndLibraryTwinsAreSkipped) {
  auto product = ok("create_product", R"({"input":{"name":"耳机"}})").get<std::int64_t>();
  // Returns the raw result without expecting success, because some of the batches below are meant
  // to be refused.
  auto batch = [&](const std::string& text) {
    return invoke("batch_add_product_points", OJson{{"productId", product}, {"text", text}}.dump());
  };
  auto first = batch("1. 降噪\n\n- 轻\n降噪。");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value["added"].size(), 2u);
  EXPECT_EQ(first.value["skipped"], OJson::parse(R"([{"line":4,"text":"降噪。","reason":"与前面的卖点重复"}])"));
  EXPECT_EQ(text_of("SELECT group_concat(text || order_index || kind || enabled, ',') FROM product_point"),
            "降噪0feature1,轻1feature1");

  auto again = batch("Ａ\n轻");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value["added"].size(), 1u);
  EXPECT_EQ(again.value["skipped"], OJson::parse(R"([{"line":0,"text":"轻","reason":"库里已有相同的卖点"}])"));
  auto none = batch("轻\nａ");
  EXPECT_EQ(none.value["added"], OJson::array());
  EXPECT_EQ(none.value["skipped"].size(), 2u);

  // The product has three points by now, and i from 3 to 97 adds 95 more, which makes 98.
  for (int i = 3; i < 98; ++i)
    exec("INSERT INTO product_point (product_id, text, order_index) VALUES (?1, ?2, ?3)", product,
         fmt::format("已有{}", i), i);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_point"), 98);
  // 98 + 3 would be 101, so none of the three is added, although two would fit. The next batch of
  // two fills the product to exactly 100.
  auto over = batch("新一\n新二\n新三");
  ASSERT_FALSE(over.ok);
  EXPECT_EQ(over.value["message"],
            "参数无效: 该商品已有 98 条卖点，再添加 3 条将超过上限 100（最多还能添加 2 条）");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_point"), 98);
  ASSERT_TRUE(batch("新一\n新二").ok);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_point"), 100);

  EXPECT_EQ(err("batch_add_product_points", R"({"productId":999,"text":"a"})")["message"], "未找到: 商品 '999' 不存在");
  EXPECT_EQ(err("batch_add_product_points",
                OJson{{"productId", product}, {"text", std::string(2 * 1024 * 1024 + 1, 'a')}}.dump())["message"],
            "参数无效: 粘贴内容过大（上限 2 MB）");
}

TEST_F(BatchAdd, PointsFollowOneStoredAtTheIntegersEnd) {
  auto product = ok("create_product", R"({"input":{"name":"耳机"}})").get<std::int64_t>();
  exec("INSERT INTO product_point (product_id, text, order_index) VALUES (?1, '旧', 9223372036854775807)", product);
  ASSERT_TRUE(invoke("batch_add_product_points", OJson{{"productId", product}, {"text", "新一\n新二"}}.dump()).ok);
  // One past the largest 64-bit integer can't be stored, so both new points get the upper limit of
  // 1000000000 and share it. The type is checked too, because SQLite turns an integer sum that
  // overflows into a floating-point value.
  EXPECT_EQ(text_of("SELECT group_concat(typeof(order_index) || order_index, ',') FROM (SELECT order_index FROM product_point ORDER BY id)"),
            "integer9223372036854775807,integer1000000000,integer1000000000");
}

TEST_F(BatchAdd, AGivenOrderPastTheLimitIsRefusedAndAStoredOneKept) {
  auto product = ok("create_product", R"({"input":{"name":"耳机"}})").get<std::int64_t>();
  // The numbers are kept as text and placed in the JSON unchanged. The last one is just one over
  // the limit.
  for (const char* order : {"9223372036854775807", "-9223372036854775808", "1000000001"}) {
    EXPECT_EQ(err("add_product_point",
                  fmt::format(R"({{"productId":{},"input":{{"text":"新","order_index":{}}}}})", product, order))["message"],
              fmt::format("参数无效: 排序序号 {} 超出范围：须在 -1000000000 到 1000000000 之间", order));
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_point"), 0);
  exec("INSERT INTO product_point (product_id, text, order_index) VALUES (?1, '旧', 9223372036854775807)", product);
  const auto point = int_of("SELECT id FROM product_point");
  // Sending back the position the point already has is accepted even though it is out of range, so
  // such a point can still be edited. A value one lower is a new position and is refused.
  EXPECT_TRUE(invoke("update_product_point",
                     fmt::format(R"({{"id":{},"input":{{"text":"旧改","order_index":9223372036854775807}}}})", point))
                  .ok);
  EXPECT_EQ(err("update_product_point",
                fmt::format(R"({{"id":{},"input":{{"text":"旧改","order_index":9223372036854775806}}}})", point))["message"],
            "参数无效: 排序序号 9223372036854775806 超出范围：须在 -1000000000 到 1000000000 之间");
}

}  // namespace
}  // namespace scrivane::test
