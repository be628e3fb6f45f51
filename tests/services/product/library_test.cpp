/*
 * Runs the product and selling point commands against a test database, mostly checking the answer
 * and then reading the tables with SQL to see what was really stored. It covers field rules,
 * cleaning, partial updates, search, ordering, soft deletion, the binding of products to works,
 * and the limits under concurrent writers. Deleted rows stay in their tables with `deleted_at`
 * set, so several tests set that column by hand to build a state. Positions, limits and twin
 * checks look at live rows only.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/product/product.h"
#include "services/product/records.h"
#include "shared/json_read.h"
#include "support/app_fixture.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;

// Wraps the commands most tests need, so that a test reads as a list of steps. The create helpers
// return the new row's id, which later commands and queries use.
class ProductLibrary : public AppTest {
 protected:
  // The input is spliced in as raw JSON text, so a caller must pass a complete JSON object.
  std::int64_t create(const std::string& input_json) {
    return ok("create_product", R"({"input":)" + input_json + "}").get<std::int64_t>();
  }
  // The text goes through the JSON writer and not straight into the format string, so quotes or
  // control characters in it stay valid JSON.
  std::int64_t add_point(std::int64_t product, const std::string& text) {
    return ok("add_product_point", fmt::format(R"({{"productId":{},"input":{}}})", product, OJson{{"text", text}}.dump()))
        .get<std::int64_t>();
  }
  std::string message_of(const std::string& name, const std::string& args) { return err(name, args)["message"]; }
};

TEST_F(ProductLibrary, EveryCardAndPointRuleAnswersItsMessage) {
  // 商 takes three bytes in UTF-8. The 101 and 100 character names show that the limit counts
  // characters, not bytes: the shorter one is 300 bytes and is accepted below.
  std::string long_name, name100;
  for (int i = 0; i < 101; ++i) long_name += "商";
  for (int i = 0; i < 100; ++i) name100 += "商";
  const std::string v201(201, 'v'), w51(51, 'w');
  OJson specs51 = OJson::array();
  for (int i = 0; i < 51; ++i) specs51.push_back({{"key", fmt::format("k{}", i)}, {"value", "v"}});
  struct Case {
    OJson input;
    const char* message;
  };
  // Each card breaks one rule. Strings with a NUL are built with an explicit length, because a
  // plain literal would end at the NUL and the case would test nothing.
  const Case cards[] = {
      {{{"name", " \u3000 "}}, "参数无效: 商品名称不能为空"},
      {{{"name", std::string("a\0b", 3)}}, "参数无效: 商品名称含有不允许的 NUL 字符"},
      {{{"name", "杯子"}, {"brand", std::string("x\0", 2)}}, "参数无效: 品牌含有不允许的 NUL 字符"},
      {{{"name", "杯子"}, {"hashtags", {std::string("#\0", 2)}}}, "参数无效: 话题含有不允许的 NUL 字符"},
      {{{"name", "杯子"}, {"specs", {{{"key", "k"}, {"value", std::string("\0", 1)}}}}},
       "参数无效: 参数含有不允许的 NUL 字符"},
      {{{"name", long_name}}, "参数无效: 商品名称过长（101 字，上限 100 字）"},
      {{{"name", "杯子"}, {"risk_level", "Normal"}}, "参数无效: 风险等级「Normal」无效，只能是 normal / strict"},
      {{{"name", "杯子"}, {"specs", specs51}}, "参数无效: 商品参数太多（51 项，上限 50 项）"},
      {{{"name", "杯子"}, {"specs", {{{"key", "k"}, {"value", v201}}}}}, "参数无效: 参数值过长（201 字，上限 200 字）"},
      {{{"name", "杯子"}, {"forbidden_words", {w51}}}, "参数无效: 禁用词「wwwwwwwwww」过长（51 字，上限 50 字）"},
      {{{"name", "杯子"}, {"link_text", std::string(1001, 'l')}}, "参数无效: 商品链接过长（1001 字，上限 1000 字）"},
      {{{"name", "杯子"}, {"specs", {{{"key", "容量"}}}}}, nullptr},  // a spec without value: the reader's error
  };
  for (const auto& c : cards) {
    SCOPED_TRACE(c.input.dump());
    auto rejection = err("create_product", OJson{{"input", c.input}}.dump());
    // A null message marks the card that fails while the JSON is read, before the card rules run.
    // Only the mention of the missing key is checked there, not the full wording.
    if (c.message) EXPECT_EQ(rejection["message"], c.message);
    else EXPECT_NE(rejection.dump().find("value"), std::string::npos) << rejection.dump();
  }
  // Exactly 100 characters is still allowed. This product also gives the point cases a real id to
  // work on.
  const std::int64_t product = create(OJson{{"name", name100}}.dump());
  struct PointCase {
    OJson input;
    const char* message;
  };
  // The second text is 7 bytes long: three for each character and one for the NUL between them.
  const PointCase points[] = {
      {{{"text", "   "}}, "参数无效: 卖点内容不能为空"},
      {{{"text", std::string("快\0充", 7)}}, "参数无效: 卖点含有不允许的 NUL 字符"},
      {{{"text", "快充"}, {"evidence", std::string(501, 'e')}}, "参数无效: 卖点依据过长（501 字，上限 500 字）"},
      {{{"text", "快充"}, {"kind", "Feature"}},
       "参数无效: 卖点类型「Feature」无效，只能是 feature / benefit / proof / offer"},
  };
  for (const auto& c : points) {
    SCOPED_TRACE(c.input.dump());
    EXPECT_EQ(message_of("add_product_point", OJson{{"productId", product}, {"input", c.input}}.dump()), c.message);
    // Validation comes before the product is looked up.
    EXPECT_EQ(message_of("add_product_point", OJson{{"productId", 999}, {"input", c.input}}.dump()), c.message);
  }
  // The one row is the product created for the point cases, so no refused card or point left
  // anything behind.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product"), 1);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_point"), 0);
}

TEST_F(ProductLibrary, CardsAreStoredCleanedWithCompactListsAndReadBackLeniently) {
  // The name is trimmed, while the brand loses only its control character and keeps its outer
  // spaces.
  auto id = create(R"({"name":"  保温杯 ","brand":" 暖\u0007记 ","specs":[{"key":"容量","value":"500ml"}]})");
  EXPECT_EQ(text_of("SELECT name FROM product WHERE id = ?1", id), "保温杯");
  EXPECT_EQ(text_of("SELECT brand FROM product WHERE id = ?1", id), " 暖记 ");
  EXPECT_EQ(text_of("SELECT specs FROM product WHERE id = ?1", id), R"([{"key":"容量","value":"500ml"}])");
  // Fields left out are stored as their defaults, not as NULL: risk level normal and an empty JSON
  // list.
  EXPECT_EQ(text_of("SELECT risk_level || '|' || forbidden_words FROM product WHERE id = ?1", id), "normal|[]");
  // A malformed stored spec reads as no specs; the rest of the card still reads.
  exec(R"(UPDATE product SET specs = '[{"key":"容量"}]', hashtags = '[1]' WHERE id = ?1)", id);
  auto detail = ok("get_product", fmt::format(R"({{"id":{}}})", id));
  EXPECT_EQ(detail["product"]["specs"], OJson::array());
  EXPECT_EQ(detail["product"]["hashtags"], OJson::array());
  EXPECT_EQ(detail["product"]["name"], "保温杯");
  // Pins the number of fields in the card's answer, so adding or removing one has to be reflected
  // here.
  EXPECT_EQ(detail["product"].size(), 17u);
  EXPECT_EQ(detail["points"], OJson::array());

  // Update: absent fields stay, an empty list clears, the name is replaced.
  exec(R"(UPDATE product SET specs = '[{"key":"a","value":"b"}]' WHERE id = ?1)", id);
  // Brand and specs are absent from the input and must survive, while name and risk level change.
  ok("update_product", fmt::format(R"({{"id":{},"input":{{"name":"杯","risk_level":"strict"}}}})", id));
  EXPECT_EQ(text_of("SELECT name || '|' || brand || '|' || risk_level || '|' || specs FROM product WHERE id = ?1", id),
            R"(杯| 暖记 |strict|[{"key":"a","value":"b"}])");
  // An empty list is a given value, unlike an absent field, and so it clears the stored one.
  ok("update_product", fmt::format(R"({{"id":{},"input":{{"name":"杯","specs":[]}}}})", id));
  EXPECT_EQ(text_of("SELECT specs FROM product WHERE id = ?1", id), "[]");
  EXPECT_EQ(message_of("update_product", R"({"id":77,"input":{"name":"x"}})"), "未找到: 商品 '77' 不存在");
}

// The upsert's door reads its points strictly, each key in either spelling.
TEST_F(ProductLibrary, UpsertPointsReadTheirSixKeysInEitherSpellingAndNoOther) {
  // The reader answers nothing on success and otherwise an error text that starts with the path of
  // the bad element, built from the "points" passed in.
  auto read = [](const char* text, std::vector<product::UpsertPointArgs>& points) {
    return json_read::read_strict(nlohmann::json::parse(text), points, "points", true);
  };
  std::vector<product::UpsertPointArgs> points;
  EXPECT_EQ(read(R"([{"text":"快充","orderIndex":3,"id":4},{"text":"轻","order_index":5}])", points), std::nullopt);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].order_index, 3);
  EXPECT_EQ(points[0].id, 4);
  EXPECT_EQ(points[1].order_index, 5);
  // The first element is valid, so the index in the message shows that the error is tied to the
  // element that caused it.
  EXPECT_EQ(read(R"([{"text":"a"},{"text":"快充","zzz":3}])", points),
            "points[1]: unknown field `zzz`, expected one of `id`, `text`, `evidence`, `kind`, `enabled`, `order_index`");
  // Text is the one key a point must have; the calls above leave out the others without error.
  EXPECT_EQ(read(R"([{"evidence":"x"}])", points), "points[0]: missing field `text`");
}

TEST_F(ProductLibrary, SearchIsLiteralAndListsNewestFirst) {
  auto a = create(R"({"name":"满减50%"})");
  create(R"({"name":"容量500ml"})");
  auto c = create(R"({"name":"x_y","brand":"ACME"})");
  // Sets the times by hand, as rows created within the same second could not be told apart. The
  // first product becomes the newest and the other two tie.
  exec("UPDATE product SET updated_at = '2020-01-01 00:00:00'");
  exec("UPDATE product SET updated_at = '2021-01-01 00:00:00' WHERE id = ?1", a);
  auto names = [&](const std::string& search) {
    std::vector<std::string> out;
    for (const auto& p : ok("list_products", OJson{{"search", search}}.dump())) out.push_back(p["name"]);
    return out;
  };
  // As LIKE patterns, "50%" would also find 容量500ml and "_" would match any name, so both have to
  // be escaped.
  EXPECT_EQ(names("50%"), std::vector<std::string>{"满减50%"});
  EXPECT_EQ(names("_"), std::vector<std::string>{"x_y"});
  // The match is in the brand, and letter case doesn't matter.
  EXPECT_EQ(names("acme"), std::vector<std::string>{"x_y"});
  // A blank search lists everything. The tie between the two older products is settled by the
  // higher id first.
  EXPECT_EQ(names("  "), (std::vector<std::string>{"满减50%", "x_y", "容量500ml"}));
  ok("delete_product", fmt::format(R"({{"id":{}}})", c));
  EXPECT_EQ(ok("list_products").size(), 2u);
}

TEST_F(ProductLibrary, PointsTakeTheNextLivePositionAndRefuseTwinsAndTheHundredAndFirst) {
  auto product = create(R"({"name":"耳机"})");
  auto first = add_point(product, "续航 12 小时。");
  EXPECT_EQ(int_of("SELECT order_index FROM product_point WHERE id = ?1", first), 0);
  // Twins are compared in a reduced form: spaces and closing punctuation are dropped and
  // full-width digits become plain ones, so both texts reduce to 续航12小时.
  EXPECT_EQ(message_of("add_product_point", OJson{{"productId", product}, {"input", {{"text", "续航１２小时"}}}}.dump()),
            "参数无效: 已有相同的卖点");
  exec("UPDATE product_point SET order_index = 5 WHERE id = ?1", first);
  exec("INSERT INTO product_point (product_id, text, order_index, deleted_at) VALUES (?1, 'gone', 9, 'x')", product);
  // The next position is the highest live one plus one, here 5 + 1. The deleted point at 9 doesn't
  // count.
  EXPECT_EQ(int_of("SELECT order_index FROM product_point WHERE id = ?1", add_point(product, "降噪")), 6);

  // Keeping the text (same comparison form) skips the twin check; taking
  // another point's text is refused.
  auto other = add_point(product, "轻");
  ok("update_product_point", OJson{{"id", first}, {"input", {{"text", "续航12小时"}, {"kind", "benefit"}}}}.dump());
  EXPECT_EQ(message_of("update_product_point", OJson{{"id", other}, {"input", {{"text", "降噪。"}}}}.dump()),
            "参数无效: 已有相同的卖点");
  EXPECT_EQ(message_of("update_product_point", R"({"id":999,"input":{"text":"a"}})"), "未找到: 卖点 '999' 不存在");

  // Three points exist already and this loop adds 97, which fills the product to exactly 100.
  for (int i = 3; i < 100; ++i) add_point(product, fmt::format("卖点{}", i));
  EXPECT_EQ(message_of("add_product_point", OJson{{"productId", product}, {"input", {{"text", "多一条"}}}}.dump()),
            "参数无效: 该商品已有 100 条卖点，已达上限 100");
  // A deleted point frees its place at once, so the text refused just before is now accepted.
  // Deleting it again finds nothing.
  ok("delete_product_point", OJson{{"id", other}}.dump());
  add_point(product, "多一条");
  EXPECT_EQ(message_of("delete_product_point", OJson{{"id", other}}.dump()), fmt::format("未找到: 卖点 '{}' 不存在", other));
}

TEST_F(ProductLibrary, ReorderMovesTheNamedPointsFirstOrChangesNothing) {
  auto product = create(R"({"name":"耳机"})");
  auto a = add_point(product, "a"), b = add_point(product, "b"), c = add_point(product, "c");
  // Reads the points in id order so the text is stable whatever their positions, and includes
  // deleted ones so their position can be checked too.
  auto orders = [&] {
    return text_of("SELECT group_concat(text || order_index, ',') FROM (SELECT text, order_index FROM product_point "
                   "WHERE product_id = ?1 ORDER BY id)",
                   product);
  };
  // The named points take 0 and 1 in the order given, and the unnamed b follows with 2.
  ok("reorder_product_points", OJson{{"productId", product}, {"ids", {c, a}}}.dump());
  EXPECT_EQ(orders(), "a1,b2,c0");
  auto refusal = [&](std::int64_t id) {
    return fmt::format("参数无效: 卖点 {} 不属于商品 {}（或重复 / 已删除），无法排序", id, product);
  };
  // The second b is refused as a repeat. Had the first one been written already, b would stand at
  // 0 in the check below.
  EXPECT_EQ(message_of("reorder_product_points", OJson{{"productId", product}, {"ids", {b, b}}}.dump()), refusal(b));
  auto stranger = add_point(create(R"({"name":"别的"})"), "x");
  // The valid a comes before the foreign point, so this too would show a half-done reorder.
  EXPECT_EQ(message_of("reorder_product_points", OJson{{"productId", product}, {"ids", {a, stranger}}}.dump()),
            refusal(stranger));
  ok("delete_product_point", OJson{{"id", b}}.dump());
  EXPECT_EQ(message_of("reorder_product_points", OJson{{"productId", product}, {"ids", {b}}}.dump()), refusal(b));
  EXPECT_EQ(orders(), "a1,b2,c0");
  // An empty list is a valid request that only closes gaps in the live order. The product must
  // still exist, as the last check shows.
  ok("reorder_product_points", OJson{{"productId", product}, {"ids", OJson::array()}}.dump());
  EXPECT_EQ(orders(), "a1,b2,c0");  // c, a renumbered 0, 1; the deleted b keeps its place
  EXPECT_EQ(message_of("reorder_product_points", R"({"productId":999,"ids":[]})"), "未找到: 商品 '999' 不存在");
}

TEST_F(ProductLibrary, DeletingAProductTakesItsPointsAndLeavesBindings) {
  auto product = create(R"({"name":"耳机"})");
  auto point = add_point(product, "a");
  auto work = exec("INSERT INTO project (title, content_type) VALUES ('带货', 'product')");
  // Binds the work first, so that the deletion has a reference it could disturb.
  ok("set_project_product", OJson{{"projectId", work}, {"productId", product}}.dump());
  ok("delete_product", OJson{{"id", product}}.dump());
  EXPECT_EQ(message_of("delete_product", OJson{{"id", product}}.dump()), fmt::format("未找到: 商品 '{}' 不存在", product));
  EXPECT_EQ(int_of("SELECT deleted_at IS NOT NULL FROM product_point WHERE id = ?1", point), 1);
  // The work still points to the deleted product; deletion doesn't unbind it.
  EXPECT_EQ(int_of("SELECT product_id FROM project WHERE id = ?1", work), product);
  EXPECT_EQ(message_of("get_product", OJson{{"id", product}}.dump()), fmt::format("未找到: 商品 '{}' 不存在", product));
}

TEST_F(ProductLibrary, OnlyProductWorksBindAndBindingDropsOtherProductsPointsFromShots) {
  auto mine = create(R"({"name":"耳机"})"), theirs = create(R"({"name":"杯子"})");
  auto my_point = add_point(mine, "降噪"), their_point = add_point(theirs, "保温");
  auto novel = exec("INSERT INTO project (title) VALUES ('小说')");
  auto work = exec("INSERT INTO project (title, content_type) VALUES ('带货', 'product')");
  auto chapter = exec("INSERT INTO chapter (project_id, title) VALUES (?1, '一')", work);
  auto shot = [&](std::int64_t point) {
    return add_test_shot({.project_id = work, .chapter_id = chapter, .point_id = point});
  };
  // One shot uses a point of the product about to be bound and the other a point of a different
  // product.
  auto keeps = shot(my_point), loses = shot(their_point);
  EXPECT_EQ(message_of("set_project_product", OJson{{"projectId", novel}, {"productId", mine}}.dump()),
            "参数无效: 只有带货作品可以绑定商品");
  // A null product means unbind, which is allowed for a work of any type, although binding this
  // one was just refused.
  ok("set_project_product", OJson{{"projectId", novel}, {"productId", nullptr}}.dump());
  EXPECT_EQ(message_of("set_project_product", OJson{{"projectId", work}, {"productId", 999}}.dump()),
            "未找到: 商品 '999' 不存在");
  EXPECT_EQ(message_of("set_project_product", R"({"projectId":999})"), "未找到: 作品 '999' 不存在");
  ok("set_project_product", OJson{{"projectId", work}, {"productId", mine}}.dump());
  EXPECT_EQ(int_of("SELECT product_id FROM project WHERE id = ?1", work), mine);
  EXPECT_EQ(int_of("SELECT point_id FROM storyboard_shot WHERE id = ?1", keeps), my_point);
  // `text_of` shows SQL NULL as "<null>", so a cleared reference can be told from an empty text.
  EXPECT_EQ(text_of("SELECT point_id FROM storyboard_shot WHERE id = ?1", loses), "<null>");
  // Leaving the product out unbinds just as null does. Unbinding doesn't touch the shots, so the
  // kept one still has its point.
  ok("set_project_product", OJson{{"projectId", work}}.dump());
  EXPECT_EQ(text_of("SELECT product_id FROM project WHERE id = ?1", work), "<null>");
  EXPECT_EQ(int_of("SELECT point_id FROM storyboard_shot WHERE id = ?1", keeps), my_point);
}

// The check and the insert are one transaction under the product lock: of
// many writers racing for the last free place, exactly one gets it.
TEST_F(ProductLibrary, RacingWritersNeverPassTheCapsOrAddTwins) {
  // Inserts p1 to p999 directly in SQL, so the product created next is number 1000 and the library
  // is full.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
       "INSERT INTO product (name) SELECT 'p' || i FROM n");
  auto product = create(R"({"name":"最后一个"})");
  EXPECT_EQ(message_of("create_product", R"({"input":{"name":"多一个"}})"),
            "参数无效: 商品库已有 1000 个商品，再添加 1 个将超过上限 1000");
  // Opens exactly one place for the eight writers to compete for.
  exec("UPDATE product SET deleted_at = 'x' WHERE name = 'p1'");
  std::atomic<int> created{0}, added{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      // Each thread uses a different name, so only the limit can refuse a product. The point text
      // is the same in all of them, so only the twin check can refuse a point.
      if (invoke("create_product", fmt::format(R"({{"input":{{"name":"抢{}"}}}})", i)).ok) ++created;
      if (invoke("add_product_point", OJson{{"productId", product}, {"input", {{"text", "同一条"}}}}.dump()).ok)
        ++added;
    });
  // All writers must have finished before the counters and the table are read.
  for (auto& t : writers) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(added.load(), 1);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product WHERE deleted_at IS NULL"), 1000);
}

}  // namespace
}  // namespace scrivane::test
