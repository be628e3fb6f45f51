// upsert_product through the endpoint's request handler: a product card and
// its points checked as a whole, matched by half-width text, and written all
// or nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/mcp_support.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;

class McpProductUpsert : public test_calls::EndpointCallTest {
 protected:
  void SetUp() override {
    EndpointCallTest::SetUp();
    insert("INSERT INTO product (name, brand, price_text) VALUES ('保温杯', '甲牌', '99 元')");
    insert("INSERT INTO product_point (product_id, text, evidence, order_index) VALUES (1, 'A', '', 0)");
    insert("INSERT INTO product_point (product_id, text, order_index) VALUES (1, '保温 12 小时', 1)");
    insert("INSERT INTO product (name) VALUES ('茶壶')");
    insert("INSERT INTO product_point (product_id, text) VALUES (2, '他家的点')");
  }
  json call(const json& args) { return EndpointCallTest::call("upsert_product", args); }
  json data(const std::string& args) { return EndpointCallTest::data("upsert_product", args); }
  std::string error_of(const std::string& args) { return EndpointCallTest::error_of("upsert_product", args); }
  // Every row of both tables, deleted ones included.
  std::string rows() {
    return text_of("SELECT (SELECT group_concat(id || name || brand || price_text || specs || hashtags || "
                   "coalesce(deleted_at, '-'), ';') FROM product) || '#' || "
                   "(SELECT group_concat(id || product_id || text || evidence || kind || order_index || enabled || "
                   "coalesce(deleted_at, '-'), ';') FROM product_point)");
  }
  void add_points(std::int64_t product, int count) {
    for (int i = 0; i < count; ++i)
      exec("INSERT INTO product_point (product_id, text, order_index) VALUES (?1, ?2, ?3)", product,
           "点" + std::to_string(i), 10 + i);
  }
};

TEST_F(McpProductUpsert, CreatesAndUpdatesAProductWithItsPoints) {
  json created = data(R"({"name":" 水杯 ","hashtags":["夏天"],"specs":[{"key":"容量","value":"500ml"}],
                          "points":[{"text":"轻","kind":"benefit"},[null,"防漏","实测",null,false,7]]})");
  EXPECT_EQ(created["product"]["name"], "水杯");
  EXPECT_EQ(created["product"]["risk_level"], "normal");
  ASSERT_EQ(created["points"].size(), 2u);
  EXPECT_EQ(created["points"][0]["text"], "轻");
  EXPECT_EQ(created["points"][0]["kind"], "benefit");
  EXPECT_EQ(created["points"][1]["evidence"], "实测");
  EXPECT_EQ(created["points"][1]["enabled"], false);
  EXPECT_EQ(created["points"][1]["order_index"], 7);
  EXPECT_EQ(created, json::parse(ok("get_product", "{\"id\":" + created["product"]["id"].dump() + "}").dump()));

  // Only points: the card and its name stay; "Ａ" is the stored "A" and
  // updates it (its text written as sent) instead of adding a second point.
  json updated = data(R"({"productId":1,"points":[{"text":"Ａ","evidence":"检测报告"},{"text":"新点"}]})");
  EXPECT_EQ(updated["product"]["name"], "保温杯");
  EXPECT_EQ(updated["product"]["brand"], "甲牌");
  EXPECT_EQ(updated["product"]["price_text"], "99 元");
  ASSERT_EQ(updated["points"].size(), 3u);
  EXPECT_EQ(text_of("SELECT text || '|' || evidence FROM product_point WHERE id = 1"), "Ａ|检测报告");
  EXPECT_EQ(updated["points"][2]["text"], "新点");
  // A point by id takes its new text; other fields keep when absent.
  data(R"({"productId":1,"name":"大保温杯","points":[{"id":2,"text":"保温 24 小时"}]})");
  EXPECT_EQ(text_of("SELECT p.name || '|' || pp.text || '|' || pp.order_index FROM product p "
                    "JOIN product_point pp ON pp.product_id = p.id WHERE pp.id = 2"),
            "大保温杯|保温 24 小时|1");

  // 95 stored and 5 new fit exactly; a stored text does not count as new.
  add_points(2, 94);
  json full = data(R"({"productId":2,"points":[{"text":"他家的点"},{"text":"n1"},{"text":"n2"},{"text":"n3"},
                       {"text":"n4"},{"text":"n5"}]})");
  EXPECT_EQ(full["points"].size(), 100u);
}

TEST_F(McpProductUpsert, RefusalsLeaveEveryRowAsItWas) {
  add_points(2, 94);  // 95 stored points
  const std::string before = rows();
  const std::string limit = "error: 该商品已有 95 条卖点，再新增 6 条将超过上限 100（最多还能新增 5 条）";
  struct Case {
    std::string args, want;
  } cases[] = {
      {R"({"productId":"1"})", "error: 参数 productId 必须是整数"},
      {R"([1])", "error: 参数必须是 JSON 对象"},
      {R"({"points":[]})", "error: 新建商品必须提供 name"},
      {R"({"productId":99,"points":[]})", "notfound: 未找到: 商品 '99' 不存在"},
      {R"({"productId":1,"name":"  "})", "error: 参数无效: 商品名称不能为空"},
      {R"({"productId":1,"points":[{"text":"  "}]})", "error: 参数无效: 卖点内容不能为空"},
      {R"({"productId":1,"points":[{"text":"x","kind":"joke"}]})", "error: 参数无效: 卖点类型「joke」无效，只能是 feature / benefit / proof / offer"},
      {R"({"productId":1,"points":[{"id":5,"text":"x"}]})", "error: points[0]：卖点 5 不属于该商品（或已删除）"},
      {R"({"productId":1,"points":[{"text":"新"},{"text":"新"}]})", "error: points[1]：请求里有重复的卖点「新」"},
      {R"({"productId":1,"points":[{"text":"A"},{"id":1,"text":"A"}]})", "error: points[1]：请求里有两条指向同一个卖点 1"},
      {R"({"productId":1,"points":[{"id":1,"text":"保温 12 小时"}]})", "error: 已有相同的卖点「保温 12 小时」"},
      {R"({"productId":2,"points":[{"text":"a"},{"text":"b"},{"text":"c"},{"text":"d"},{"text":"e"},{"text":"f"}]})",
       limit},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.args), c.want) << c.args;
  EXPECT_TRUE(error_of(R"({"productId":1,"projectId":1})")
                  .starts_with("error: unknown field `projectId`, expected one of `productId`, `name`, "));
  for (const char* args : {R"({"productId":1,"points":{"text":"x"}})", R"({"name":"x","points":[["x"]]})"})
    EXPECT_TRUE(error_of(args).starts_with("error: 参数不合法：")) << args << " " << error_of(args);
  EXPECT_EQ(error_of(R"({"name":"x","points":[{"text":"x","extra":1}]})"),
            "error: 参数不合法：points[0]: unknown field `extra`, expected one of `id`, `text`, `evidence`, `kind`, `enabled`, "
            "`order_index`");
  EXPECT_EQ(rows(), before);

  // Over the cap already: nothing left to add.
  add_points(2, 25);
  EXPECT_EQ(error_of(R"({"productId":2,"points":[{"text":"再来"}]})"),
            "error: 该商品已有 120 条卖点，再新增 1 条将超过上限 100（最多还能新增 0 条）");
}

TEST_F(McpProductUpsert, AFailedWriteRollsTheWholeProductBack) {
  // The third statement of the write fails inside the transaction.
  exec("CREATE TRIGGER boom BEFORE INSERT ON product_point WHEN NEW.text = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  const std::string before = rows();
  EXPECT_TRUE(error_of(R"({"name":"新品","brand":"乙","points":[{"text":"好"},{"text":"boom"}]})")
                  .starts_with("error: 数据库错误: "));
  EXPECT_EQ(rows(), before);
  EXPECT_TRUE(error_of(R"({"productId":1,"brand":"丙","points":[{"id":1,"text":"B"},{"text":"boom"}]})")
                  .starts_with("error: 数据库错误: "));
  EXPECT_EQ(rows(), before);

  // A point deleted before the write is refused by the write itself.
  exec("CREATE TRIGGER gone AFTER UPDATE ON product BEGIN UPDATE product_point SET deleted_at = 'x' WHERE id = 2; END");
  EXPECT_EQ(error_of(R"({"productId":1,"brand":"丙","points":[{"text":"新"},{"id":2,"text":"改"}]})"),
            "notfound: 未找到: 卖点 '2' 不属于商品 1");
  EXPECT_EQ(rows(), before);
}

}  // namespace
}  // namespace scrivane::mcp
