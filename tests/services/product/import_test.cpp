/*
 * Checks the product table import from raw text down to stored rows. The parser tests call the
 * parsing functions directly and need no database, comparing the preview, the warnings or the
 * refusal message they get back. The fixture tests go through app commands: `preview_products_csv`
 * reads a file and answers a preview, and `import_products` writes a list of drafts to the
 * database. A preview reports unusable cells as warnings and still shows the rest, while an import
 * refuses the whole list for one bad draft. The exact message texts are part of what is checked.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/product_import/product_import.h"
#include "shared/text.h"
#include "support/app_fixture.h"

namespace scrivane::product_import {
namespace {

// A refusal is recorded as a non-fatal failure and an empty preview comes back, so callers assert
// the product count before they index into `products`.
ProductCsvPreview preview_of(const std::string& text) {
  auto r = parse_products_text(text, std::nullopt);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? *r : ProductCsvPreview{};
}

// A table that parses gives "<ok>", so a refusal that fails to happen shows up as a readable
// mismatch.
std::string refusal_of(const std::string& text) {
  auto r = parse_products_text(text, std::nullopt);
  return r ? "<ok>" : r.error().display();
}

// Each warning becomes "row:message". Rows are lines of the text counted from 1, with the header
// and blank lines included; 0 stands for a warning about the whole table or a whole product.
std::vector<std::string> warnings_of(const ProductCsvPreview& p) {
  std::vector<std::string> out;
  for (const auto& w : p.warnings) out.push_back(fmt::format("{}:{}", w.row, w.message));
  return out;
}

// An empty name cell continues the product above it, and "a" joins "A" because names are matched
// without regard to case. The first spelling is the one kept.
TEST(ProductImportParse, RowsWithOneNameBuildOneProductAndEvidenceStaysWithItsOwnPoint) {
  auto p = preview_of("商品名称,卖点,依据\nA,卖点一,检测报告\n,卖点二,\na,卖点三,\n");
  ASSERT_EQ(p.products.size(), 1u);
  EXPECT_EQ(p.products[0].name, "A");
  ASSERT_EQ(p.products[0].points.size(), 3u);
  EXPECT_EQ(p.products[0].points[0].evidence, "检测报告");
  EXPECT_EQ(p.products[0].points[1].evidence, "");
  EXPECT_EQ(p.products[0].points[2].text, "卖点三");
  EXPECT_EQ(p.total_rows, 3u);
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_EQ(p.to_json().dump(),
            R"({"encoding":null,"headers":["商品名称","卖点","依据"],"products":[{"name":"A","brand":"","category":"",)"
            R"("risk_level":"","price_text":"","tone":"","link_text":"","license_note":"","specs":[],)"
            R"("forbidden_words":[],"hashtags":[],"points":[{"text":"卖点一","evidence":"检测报告","kind":""},)"
            R"({"text":"卖点二","evidence":"","kind":""},{"text":"卖点三","evidence":"","kind":""}]}],)"
            R"("warnings":[],"total_rows":3})");
}

TEST(ProductImportParse, CellsAreReadByTheirAliasesAndWhatCannotBeUsedIsWarnedOf) {
  const std::string table =
      "\n"
      "Product Name,产品名称,品牌,风险,参数,禁用词,话题,卖点,依据,类型,颜色\n"
      ",x,,,,,,,,,\n"
      "杯子,忽略,暖记,中,颜色：黑|重量=200g|防水,\"最,第一,最\",#好物 #好物 #推荐,续航久；充电快,检测报告,参数,红\n"
      ",,,,,,,,,,\n"
      ",,,高,,第一,#好物,快充,,卖点,\n"
      ",,,,,,,快充！,,,\n";
  auto p = preview_of(table);
  ASSERT_EQ(p.products.size(), 1u);
  const auto& d = p.products[0];
  EXPECT_EQ(d.name, "杯子");
  EXPECT_EQ(d.brand, "暖记");
  EXPECT_EQ(d.risk_level, "strict");  // 中 is no level, so a later 高 still sets it
  ASSERT_EQ(d.specs.size(), 3u);
  EXPECT_EQ(d.specs[0].key + "=" + d.specs[0].value, "颜色=黑");
  EXPECT_EQ(d.specs[1].key + "=" + d.specs[1].value, "重量=200g");
  EXPECT_EQ(d.specs[2].key + "=" + d.specs[2].value, "防水=");
  EXPECT_EQ(d.forbidden_words, (std::vector<std::string>{"最", "第一"}));
  EXPECT_EQ(d.hashtags, (std::vector<std::string>{"#好物", "#推荐"}));
  ASSERT_EQ(d.points.size(), 3u);
  EXPECT_EQ(d.points[0].text, "续航久");
  EXPECT_EQ(d.points[0].evidence, "");
  EXPECT_EQ(d.points[0].kind, "feature");
  EXPECT_EQ(d.points[2].text, "快充");
  // An unrecognised kind stays empty in the draft; only the warning speaks of the default.
  EXPECT_EQ(d.points[2].kind, "");
  EXPECT_EQ(p.headers.size(), 11u);
  EXPECT_EQ(p.total_rows, 4u);
  EXPECT_EQ(warnings_of(p), (std::vector<std::string>{
                                "0:已忽略无法识别的列：颜色",
                                "3:缺少商品名称，已跳过这一行",
                                "4:风险等级「中」无法识别，已按「普通」处理（可用：普通 / 严格）",
                                "4:一格里有多条卖点时，「依据」无法对应到具体哪条，已忽略；请改成一行一条卖点",
                                "6:卖点类型「卖点」无法识别，已按「功能」处理（可用：功能 / 利益 / 背书 / 优惠）",
                                "7:卖点「快充！」与前面重复，已跳过",
                            }));
}

TEST(ProductImportParse, WholeTableRefusalsSayWhatIsWrong) {
  EXPECT_EQ(refusal_of("商品名称（必填）,卖点\nA,b\n"),
            "参数无效: 表头里没有识别到「商品名称」列（可用列名：商品名称 / 商品名 / 产品名称 / 名称 / name）");
  EXPECT_EQ(refusal_of("\xEF\xBB\xBF \n"), "参数无效: 没有可解析的内容：文本为空");
  EXPECT_EQ(refusal_of(" , \n,\n"), "参数无效: 没有可解析的内容：只有空行");
  EXPECT_EQ(refusal_of("名称,卖点\n,x\n"), "参数无效: 没有解析出任何商品");
  // 200 commas separate 201 cells, one more than allowed.
  EXPECT_EQ(refusal_of(std::string(200, ',') + "\n"),
            "参数无效: 列数过多（单行超过 200 列），请检查分隔符是否选对，或删减列后再导入");
  std::string thousand_one = "名称\n";
  // The bound is inclusive, so this writes p0 to p1000, which is 1001 names.
  for (int i = 0; i <= 1000; ++i) thousand_one += fmt::format("p{}\n", i);
  EXPECT_EQ(refusal_of(thousand_one), "参数无效: 文件里有 1001 个商品，超过一次导入上限 1000，请拆分后导入");
  std::string rows = "名称\n";
  // Repeating one name keeps the product count at 1, so only the row limit can be hit. One more
  // row than this is refused.
  for (int i = 0; i < 20000; ++i) rows += "同一个\n";
  auto whole = preview_of(rows);  // 20,001 rows with the header
  EXPECT_EQ(whole.total_rows, 20000u);
  EXPECT_EQ(refusal_of(rows + "同一个\n"), "参数无效: 行数过多，请拆成多个文件分批导入");

  product::ProductCsvRequest both{"a.csv", "x"};
  EXPECT_EQ(parse_products_import(both).error().display(), "参数无效: text 与 file_path 只能二选一");
  // The path comes first in the request and the text second. A path of bare quotes and a text of
  // one space both count as not given.
  product::ProductCsvRequest neither{" \"\" ", " "};
  EXPECT_EQ(parse_products_import(neither).error().display(), "参数无效: 没有可解析的内容：请粘贴文本或选择文件");
  product::ProductCsvRequest big{std::nullopt, std::string(3 * 1024 * 1024, 'a')};
  EXPECT_EQ(parse_products_import(big).error().display(), "参数无效: 粘贴内容过大（3.0 MB，上限 2 MB）");
}

TEST(ProductImportParse, AHundredAndOnePointsAreShownButWarnedOf) {
  std::string table = "名称,卖点\n";
  for (int i = 0; i < 101; ++i) table += fmt::format("A,点{}\n", i);
  auto p = preview_of(table);
  ASSERT_EQ(p.products.size(), 1u);
  EXPECT_EQ(p.products[0].points.size(), 101u);
  // The warning quotes the refusal the import itself would give, so the user learns of it before
  // submitting. It belongs to the product as a whole, hence row 0.
  EXPECT_EQ(warnings_of(p), std::vector<std::string>{
                                "0:第 1 个商品「A」提交时会被拒绝：参数无效: 卖点有 101 条，超过单商品上限 100"});
}

}  // namespace
}  // namespace scrivane::product_import

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;
using ProductImport = AppTest;

TEST_F(ProductImport, FilesAreCheckedAndDecodedAsTheStoryboardImportDoes) {
  const auto dir = home_->dir().path();
  // The path is sent inside double quotes, and the command has to strip them before opening the
  // file.
  auto preview = [&](const std::filesystem::path& path) {
    return invoke("preview_products_csv", OJson{{"request", {{"file_path", "\"" + path.string() + "\""}}}}.dump());
  };
  std::ofstream(dir / "商品.xlsx") << "x";
  EXPECT_EQ(preview(dir / "商品.xlsx").value["message"],
            "参数无效: 不支持的文件类型「.xlsx」（仅支持 csv / tsv / txt）");
  // These bytes aren't valid UTF-8, and the cells are split by tabs although the file is named
  // .csv, so both encoding and separator must come from the content.
  std::ofstream(dir / "gbk.csv", std::ios::binary) << "\xc3\xfb\xb3\xc6\t\xc2\xf4\xb5\xe3\n\xb1\xad\t\xb1\xa3\xce\xc2\n";
  auto gbk = preview(dir / "gbk.csv");  // 名称<TAB>卖点 / 杯<TAB>保温
  ASSERT_TRUE(gbk.ok) << gbk.value.dump();
  EXPECT_EQ(gbk.value["encoding"], "GBK");
  EXPECT_EQ(gbk.value["products"][0]["points"][0]["text"], "保温");
}

TEST_F(ProductImport, AllDraftsAreWrittenWithTheirPointsOrNone) {
  // Drafts aren't merged by name, unlike table rows: the two 杯子 become two products. Names and
  // evidence are trimmed and the control character is dropped.
  auto drafts = OJson::parse(R"([{"name":" 杯子 ","risk_level":"","points":[{"text":"保温","evidence":" 报告\u0007 "},
    {"text":"轻","kind":"benefit"}]},{"name":"杯子"},{"name":"耳机","points":[{"text":"降噪"}]}])");
  auto done = ok("import_products", OJson{{"drafts", drafts}}.dump());
  EXPECT_EQ(done.dump(), R"({"products":3,"points":3,"product_ids":[1,2,3]})");
  EXPECT_EQ(text_of("SELECT group_concat(name || risk_level, ',') FROM product"), "杯子normal,杯子normal,耳机normal");
  // Positions start again at 0 in each product, and a missing kind is stored as feature.
  EXPECT_EQ(text_of("SELECT group_concat(text || order_index || kind || evidence, ',') FROM product_point"),
            "保温0feature报告,轻1benefit,降噪0feature");

  // Each refusal must leave the tables as they were, even when an earlier draft in the list was
  // good. The row counts further down check this.
  auto refused = [&](const OJson& list) { return err("import_products", OJson{{"drafts", list}}.dump())["message"]; };
  EXPECT_EQ(refused(OJson::array()), "参数无效: 没有可导入的商品");
  EXPECT_EQ(refused(OJson::parse(R"([{"name":"好"},{"name":" "}])")), "参数无效: 第 2 个商品「」：商品名称不能为空");
  EXPECT_EQ(refused(OJson::parse(R"([{"name":"好","points":[{"text":"ＡＢ"},{"text":"ab。"}]}])")),
            "参数无效: 第 1 个商品「好」：第 2 条卖点「ab。」重复");
  EXPECT_EQ(refused(OJson::parse(R"([{"name":"好","points":[{"text":"a","kind":"x"}]}])")),
            "参数无效: 第 1 个商品「好」：第 1 条卖点：卖点类型「x」无效，只能是 feature / benefit / proof / offer");
  OJson many = OJson::array();
  for (int i = 0; i < 1001; ++i) many.push_back({{"name", fmt::format("p{}", i)}});
  EXPECT_EQ(refused(many), "参数无效: 一次最多导入 1000 个商品，当前 1001 个");
  // With one draft gone the list is exactly 1000 and passes the per-call limit. The library limit
  // then refuses it: one live product plus 1000 makes 1001.
  many.erase(many.begin());
  exec("UPDATE product SET deleted_at = 'x' WHERE id > 1");
  EXPECT_EQ(refused(many), "参数无效: 商品库已有 1 个商品，再添加 1000 个将超过上限 1000");
  // Soft-deleted rows are still counted here, so 3 means that nothing was added.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product"), 3);
  OJson hundred_one = OJson::array();
  for (int i = 0; i < 101; ++i) hundred_one.push_back({{"text", fmt::format("点{}", i)}});
  EXPECT_EQ(refused(OJson::array({{{"name", "A"}, {"points", hundred_one}}})),
            "参数无效: 第 1 个商品「A」：卖点有 101 条，超过单商品上限 100");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_point"), 3);
}

// A message repeats at most a short cut of a cell it was sent, however large.
TEST_F(ProductImport, HugeCellsComeBackInMessagesOnlyAsAShortCut) {
  const std::string huge(1 << 20, 'x');
  auto p = product_import::preview_of("商品名称,风险等级,卖点,卖点类型\n" + huge + "," + huge + ",好," + huge + "\n");
  ASSERT_EQ(p.warnings.size(), 3u);  // risk, kind, the name the card refuses
  for (const auto& w : p.warnings) {
    // `size()` counts bytes, so the bound covers the Chinese text around the cut as well.
    EXPECT_LT(w.message.size(), 400u) << w.message.substr(0, 200);
    EXPECT_NE(w.message.find(std::string(text::kEchoChars, 'x') + "…"), std::string::npos) << w.message.substr(0, 200);
  }
  const auto refused = err("import_products", OJson{{"drafts", OJson::array({{{"name", huge}}})}}.dump())["message"];
  EXPECT_LT(refused.get<std::string>().size(), 400u);
  EXPECT_TRUE(refused.get<std::string>().starts_with("参数无效: 第 1 个商品「" + std::string(text::kEchoChars, 'x') + "…」："))
      << refused.get<std::string>().substr(0, 200);
}

}  // namespace
}  // namespace scrivane::test
