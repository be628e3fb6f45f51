/*
 * Runs the whole fact check on works, chapters, shots and loose text stored in a test database.
 * The fixture inserts rows, run_fact_check gathers the texts of a scope along with the product's
 * facts, and the report is compared as JSON. The tests fix which product counts, the order of
 * texts and items, the keys of the report and the refusals. The last one skips the database and
 * builds a report from texts in memory to reach the item cap.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/fact_check/mod.h"
#include "services/compliance/scope_support.h"

namespace scrivane::fact_check {
namespace {

using compliance::ComplianceScope;

class FactCheckRun : public test::ScopeTest {
 protected:
  // The product id is stored whatever the content type, which lets a test give a novel a product
  // that the check must then ignore.
  std::int64_t work(const std::string& content_type, std::optional<std::int64_t> product = std::nullopt) {
    if (product)
      return exec("INSERT INTO project (title, content_type, product_id) VALUES ('作品', ?1, ?2)", content_type,
                  *product);
    return exec("INSERT INTO project (title, content_type) VALUES ('作品', ?1)", content_type);
  }
  // Specs are stored as JSON text, a list of key and value pairs; the default is an empty list.
  std::int64_t product(const std::string& name, const std::string& specs = "[]") {
    return exec("INSERT INTO product (name, specs) VALUES (?1, ?2)", name, specs);
  }
  void point(std::int64_t product, const std::string& text, int order, bool enabled = true) {
    exec("INSERT INTO product_point (product_id, text, order_index, enabled) VALUES (?1, ?2, ?3, ?4)", product, text,
         order, enabled ? 1 : 0);
  }
  // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded with
  // EXPECT and a null JSON comes back. Parsing the dump again gives plain JSON, whose comparisons
  // do not depend on key order.
  nlohmann::json run(const ComplianceScope& scope) {
    auto r = run_fact_check(state().db, scope);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? nlohmann::json::parse(serialize_fact_check_report(*r).dump()) : nlohmann::json();
  }
};

TEST_F(FactCheckRun, TextWithoutProductIsReadButHasNothingToCompare) {
  const auto r = run(text("容量500ml"));
  EXPECT_EQ(r["product"], nullptr);
  EXPECT_EQ(r["sources"], 0);
  EXPECT_EQ(r["scanned"], nlohmann::json::parse(R"({"texts":1,"chars":7,"chapters":0,"shots":0})"));
  EXPECT_EQ(r["limitations"].size(), 7u);
  ASSERT_EQ(r["items"].size(), 1u);
  const auto& item = r["items"][0];
  // The helper's plain JSON sorts its keys, so the order is read from the serialized report
  // itself.
  const auto ordered = serialize_fact_check_report(*run_fact_check(state().db, text("容量500ml")));
  std::vector<std::string> keys, members;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"disclaimer", "limitations", "product", "sources", "scanned", "items",
                                               "total_items", "truncated", "summary"}));
  for (auto it = ordered["items"][0].begin(); it != ordered["items"][0].end(); ++it) keys.push_back(it.key());
  // There is no "basis" among the keys, because the item has nothing that backs it.
  EXPECT_EQ(keys, (std::vector<std::string>{"category", "status", "matched", "reading", "note", "target_kind",
                                            "target_id", "field", "label", "chapter_id", "shot_no", "start", "end",
                                            "utf16_start", "utf16_end", "before", "after"}));
  EXPECT_EQ(item["category"], "quantity");
  EXPECT_EQ(item["status"], "no_product");
  EXPECT_EQ(item["reading"], "500 毫升");
  EXPECT_EQ(item["note"], "作品未绑定商品（或商品已删除），无商品资料可比对");
  EXPECT_EQ(item["label"], "输入的文字");
  EXPECT_EQ(item["chapter_id"], nullptr);
  EXPECT_EQ(item["shot_no"], nullptr);
  EXPECT_EQ(r["summary"], nlohmann::json::parse(R"({"unsupported":0,"no_product":1,"found":0})"));
}

TEST_F(FactCheckRun, ProductWorkIsComparedWithItsEnabledPoints) {
  const auto p = product("保温杯", R"([{"key":"容量（ml）","value":"500"}])");
  point(p, "续航12小时", 1);
  // Disabled, and the only place where the product says 99元; the shot's 只要99元 must therefore come
  // out unsupported.
  point(p, "停用 99元", 0, false);
  const auto w = work("product", p);
  // The blanks around the title are deliberate: the label further down shows it trimmed, as
  // 章节「开箱」正文.
  const auto c = chapter(w, " 开箱 ", "续航12小时，容量500毫升", 0);
  shot(w, c, 1, "只要99元");
  const auto r = run(of(ComplianceScope::Kind::Chapter, c));
  EXPECT_EQ(r["product"], nlohmann::json::parse(fmt::format(R"({{"id":{},"name":"保温杯"}})", p)));
  EXPECT_EQ(r["sources"], 3);  // name, the spec, the enabled point
  ASSERT_EQ(r["items"].size(), 3u);
  // Unsupported first, though it lies in the later text.
  EXPECT_EQ(r["items"][0]["status"], "unsupported");
  EXPECT_EQ(r["items"][0]["label"], "镜 1 · 口播");
  EXPECT_EQ(r["items"][0]["shot_no"], 1);
  // A missing basis leaves the key out, whereas a chapter text keeps shot_no with a null value;
  // readers of the report have to tell the two apart.
  EXPECT_FALSE(r["items"][0].contains("basis"));
  EXPECT_EQ(r["items"][1]["basis"], "卖点 1「续航12小时」");
  EXPECT_EQ(r["items"][1]["label"], "章节「开箱」正文");
  EXPECT_EQ(r["items"][1]["chapter_id"], c);
  EXPECT_EQ(r["items"][1]["shot_no"], nullptr);
  EXPECT_EQ(r["items"][2]["basis"], "参数「容量（ml）：500」");
  EXPECT_EQ(r["scanned"]["chapters"], 1);
  EXPECT_EQ(r["scanned"]["shots"], 1);
}

// The compliance check's rule: a work that is not a product work has no
// product, even with a product id stored on it.
TEST_F(FactCheckRun, OnlyProductWorksHaveAProduct) {
  const auto p = product("保温杯");
  const auto novel = work("novel", p);
  EXPECT_EQ(run(text("500ml", novel))["product"], nullptr);
  const auto deleted = product("旧品");
  exec("UPDATE product SET deleted_at = '2026-01-01' WHERE id = ?1", deleted);
  const auto sold = work("product", p);
  // The scope names both a work and a deleted product, and the work's own product is the one
  // reported.
  EXPECT_EQ(run(text("500ml", sold, deleted))["product"]["id"], p);
  const auto c = chapter(novel, "一", "500ml", 0);
  EXPECT_EQ(run(of(ComplianceScope::Kind::Chapter, c))["items"][0]["status"], "no_product");
}

TEST_F(FactCheckRun, ScopeErrors) {
  struct Case {
    ComplianceScope scope;
    const char* message;
  };
  // Product 1 does not exist either, yet its message is about the kind of scope: that kind is
  // refused before any lookup. The other three name an id that no row has.
  const Case cases[] = {
      {of(ComplianceScope::Kind::Product, 1),
       "参数无效: 事实核对比对的是作品文字与商品资料；商品卡本身就是比对依据，不能作为核对范围"},
      {of(ComplianceScope::Kind::Chapter, 9), "未找到: 章节 '9' 不存在"},
      {of(ComplianceScope::Kind::Shot, 9), "未找到: 分镜 '9' 不存在"},
      {of(ComplianceScope::Kind::Project, 9), "未找到: 作品 '9' 不存在"},
  };
  for (const auto& c : cases) {
    auto r = run_fact_check(state().db, c.scope);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.message);
  }
}

TEST_F(FactCheckRun, ProjectGathersChapterByChapterAndOnlyTextCards) {
  const auto w = work("novel");
  // Inserted first but with the higher order index, so the expected order shows that chapters
  // follow their index and not their ids.
  const auto second = chapter(w, "二", "20ml", 2);
  const auto first = chapter(w, "一", "10ml", 1);
  shot(w, first, 1, "", "", " 文字卡 ", "30ml");
  // Not a text card, so its 40ml is not read, though the shot still counts among those scanned.
  shot(w, first, 2, "", "", "图片", "40ml");
  chapter(w, "空", "", 3);
  const auto r = run(of(ComplianceScope::Kind::Project, w));
  std::vector<std::string> got;
  for (const auto& i : r["items"]) got.push_back(i["matched"].get<std::string>() + "@" + i["field"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"10ml@content", "30ml@action", "20ml@content"}));
  // The empty chapter counts as a chapter but adds no text: three texts of four characters each
  // make 12.
  EXPECT_EQ(r["scanned"], nlohmann::json::parse(R"({"texts":3,"chars":12,"chapters":3,"shots":2})"));
  (void)second;
}

TEST_F(FactCheckRun, ItemsAreCappedAfterSortingWhileCountsCoverAll) {
  // The two sizes stand on either side of the cap: 1000 items are all kept, while 1001 lose one
  // and set truncated. The total and the summary still count every item.
  for (const std::size_t n : {std::size_t{1000}, std::size_t{1001}}) {
    FactCheckInput in;
    std::string body;
    for (std::size_t k = 0; k < n; ++k) body += "5ml ";
    compliance::push_check_text(in.texts, {std::nullopt, std::nullopt, "输入的文字", body, "text", "text", 0});
    const FactCheckReport r = build_fact_check_report(in);
    EXPECT_EQ(r.total_items, n);
    EXPECT_EQ(r.truncated, n > 1000);
    EXPECT_EQ(r.items.size(), 1000u);
    EXPECT_EQ(r.summary.no_product, n);
  }
  // Of two items at one start the longer comes first.
  FactItem a, b;
  // Both start at 2; the one ending at 6 sorts before the one ending at 4.
  a.start = b.start = 2;
  a.end = 4;
  b.end = 6;
  EXPECT_TRUE(fact_item_order(b, a));
}

}  // namespace
}  // namespace scrivane::fact_check
