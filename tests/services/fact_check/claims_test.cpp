/*
 * Checks how measures, brand words and proof words are read out of Chinese text, and how each is
 * then judged against a product's own facts. Text goes through extract_fact_claims; the first half
 * turns the claims into short strings and compares whole lists, so order counts too. The second
 * half turns a sample product into labelled fact lines, builds an index from them and hands it
 * with each claim to judge_fact_claim. Notes and readings are compared word for word, so a change
 * of wording or rounding fails here.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "services/fact_check/claims.h"
#include "services/fact_check/verdict.h"

namespace scrivane::fact_check {
namespace {

// Each claim as text: measures "raw unit=value(kind)", brand
// "brand:word", proof "proof:word".
std::string describe(const FactClaim& c) {
  // Brands and proofs carry only a word and return at once. A measure leaves the switch and prints
  // both the number as read and its value in the kind's base unit, so 2个小时 becomes
  // "2小时=7200(duration)".
  switch (c.shape) {
    case FactClaim::Shape::Brand: return "brand:" + c.word;
    case FactClaim::Shape::Proof: return "proof:" + c.word;
    case FactClaim::Shape::Measure: break;
  }
  return fmt::format("{}{}={}({})", format_fact_number(c.raw), c.unit, format_fact_number(c.value),
                     unit_kind_name(c.kind));
}

// With facts false the text is read as work text, which passes over years, clock times and small
// counts; with true those are kept. 2024年 gives an empty list in the first mode and
// "2024年=2024(year)" in the second.
std::vector<std::string> claims(const std::string& text, bool facts = false) {
  std::vector<std::string> out;
  for (const auto& c : extract_fact_claims(text, facts)) out.push_back(describe(c));
  return out;
}

using V = std::vector<std::string>;

TEST(FactClaims, ReadsNumbersUnitsWordsAndProofsInBothModes) {
  struct Case {
    const char* text;
    bool facts;
    V want;
  };
  // Units come out in one spelling (ml as 毫升) and values in a base unit per kind: 1.5L is 1500,
  // 5GB is 5 × 1024 = 5120, 30天 is 30 × 86400 = 2592000. A comma groups digits only before exactly
  // three of them, so 1,29 is two numbers. In a range the low end borrows the unit of the high
  // end, which makes 5-10分钟 300 and 600 seconds.
  const Case cases[] = {
      {"容量500ml，续航2个小时", false, {"500毫升=500(capacity)", "2小时=7200(duration)"}},
      {"1.5L", false, {"1.5升=1500(capacity)"}},
      {"3斤", false, {"3斤=1500(weight)"}},
      {"5GB", false, {"5GB=5120(storage)"}},
      {"55寸和55英寸", false, {"55英寸=55(inch)", "55英寸=55(inch)"}},
      {"30天", false, {"30天=2592000(duration)"}},
      {"360度", false, {"360度=360(temperature)"}},
      {"三千五元", false, {"3005元=3005(price)"}},
      {"两万块钱", false, {"20000元=20000(price)"}},
      {"一百零五块", false, {"105元=105(price)"}},
      {"三点五倍", false, {"3.5倍=3.5(multiple)"}},
      {"两个月", false, {"2个月=2(month)"}},
      {"一个月，九成新，半小时", false, {}},
      {"三个小时", false, {"3小时=10800(duration)"}},
      {"5万元", false, {"50000元=50000(price)"}},
      {"3千米", false, {"3千米=3000000(length)"}},
      {"3千克", false, {"3千克=3000(weight)"}},
      {"1,299元", false, {"1299元=1299(price)"}},
      {"12,345,678", false, {"12345678=12345678(plain)"}},
      {"1,29", false, {"1=1(plain)", "29=29(plain)"}},
      {"¥99", false, {"99元=99(price)"}},
      {"￥99", false, {"99=99(plain)"}},
      {"百分之三十和百分之 50", false, {"30%=30(percent)", "50%=50(percent)"}},
      {"100%", false, {"100%=100(percent)"}},
      // Work mode leaves out dates, times, ordinals, numbering and small counts.
      {"2024年", false, {}},
      {"2024年", true, {"2024年=2024(year)"}},
      {"二〇二四年", false, {}},
      {"2024 和 1900", false, {}},
      {"2,024", false, {}},
      {"第3瓶", false, {}},
      {"第3瓶", true, {"3瓶=3(counter)"}},
      {"#2", false, {}},
      {"No.5 NO 5", false, {}},
      {"8点30分 100分", false, {}},
      {"8点", true, {"8=8(plain)"}},
      {"25点", false, {"25=25(plain)"}},
      {"3个", false, {}},
      {"3个", true, {"3个=3(counter)"}},
      {"12个和3瓶", false, {"12个=12(counter)", "3瓶=3(counter)"}},
      {"1. 开场\n  2) 收尾", false, {}},
      {"1. 开场", true, {"1=1(plain)"}},
      {"3年", false, {"3年=3(year)"}},
      {"5G网络 5g 4K 1080P", false, {}},
      {"500g", false, {"500克=500(weight)"}},
      {"5 G网络", false, {"5克=5(weight)"}},
      {"iPhone15", false, {"brand:iphone15"}},
      {"USB-C", false, {"brand:usb-c"}},
      {"A4纸", false, {"brand:a4"}},
      {"Wi-Fi APP x", false, {}},
      {"5 mins", false, {"5=5(plain)", "brand:mins"}},
      {"12x变焦 3abc", false, {"brand:12x", "brand:3abc"}},
      {"SGS检测", false, {"brand:sgs", "proof:检测"}},
      {"第三方检测", false, {"proof:第三方", "proof:检测"}},
      {"10~20ml", false, {"10毫升=10(capacity)", "20毫升=20(capacity)"}},
      {"5-10分钟", false, {"5分钟=300(duration)", "10分钟=600(duration)"}},
      {"30 - 50%", false, {"30%=30(percent)", "50%=50(percent)"}},
      {"", false, {}},
  };
  // The mode is part of the failure message because some texts, such as 2024年 and 3个, stand in the
  // table once for each mode.
  for (const auto& c : cases) EXPECT_EQ(claims(c.text, c.facts), c.want) << c.text << (c.facts ? " (facts)" : "");
}

// Stored reports hold this reading: the 1 of a range before 2万元 takes the
// unit 元 but keeps its own number, so it reads 1 元, not 10000 元.
TEST(FactClaims, RangeBeforeTenThousandYuanReadsTheLowEndAsOneYuan) {
  // The parentheses around V{...} keep the macro from taking the comma inside the braces as the
  // start of another argument.
  EXPECT_EQ(claims("1-2万元"), (V{"1元=1(price)", "20000元=20000(price)"}));
}

TEST(FactClaims, SpansAreCharacterOffsets) {
  const auto c = extract_fact_claims("续航 ¥ 99 好", false);
  // A wrong count must stop the test here, since the next lines index into the vector.
  ASSERT_EQ(c.size(), 1u);
  // The span starts at the currency sign, not at the digits, and its end is exclusive: 续 0, 航 1,
  // space 2, ¥ 3, space 4, then 99 at 5 and 6 gives 3 to 7.
  EXPECT_EQ(c[0].start, 3u);
  EXPECT_EQ(c[0].end, 7u);
  const auto two = extract_fact_claims("容量500ml，续航2个小时", false);
  ASSERT_EQ(two.size(), 2u);
  // Seven characters of 容量500ml, the comma and 续航 put the 2 at index 10. Counted in UTF-8 bytes it
  // would be 20, so this catches a mix-up of the two.
  EXPECT_EQ(two[1].start, 10u);
  EXPECT_EQ(two[1].end, 14u);
}

TEST(FactClaims, NumberReadersFollowTheirRules) {
  const std::u32string a = U"1,29 3. 12,345,678";
  // The comma is followed by two digits only, so the number ends after the 1.
  EXPECT_EQ(parse_arabic_number(a, 0)->end, 1u);
  // A dot without a digit after it stays outside the number: the 3 at index 5 ends at 6.
  EXPECT_EQ(parse_arabic_number(a, 5)->end, 6u);
  EXPECT_EQ(parse_arabic_number(a, 8)->value, 12345678);
  // A number has to begin at the given position with a digit; a leading comma gives no result.
  EXPECT_FALSE(parse_arabic_number(U",5", 0));
  struct Chinese {
    std::u32string_view run;
    std::optional<double> value;
  };
  // A digit after a skipped place counts as ones, so 三千五 is 3000 + 5, not 3500. Digits without
  // place words are read in a row (三五 is 35). A bare 百, a 点 with nothing behind it and a 点
  // followed by 十 are no numbers. 一亿两千万 adds 100000000 and 20000000.
  const Chinese cases[] = {{U"三千五", 3005},  {U"一百零五", 105}, {U"两万", 20000},  {U"三千五百", 3500},
                           {U"十五", 15},      {U"二〇二四", 2024}, {U"三五", 35},     {U"三点五", 3.5},
                           {U"百", std::nullopt}, {U"三点", std::nullopt}, {U"三点十", std::nullopt},
                           {U"一亿两千万", 120000000}};
  for (const auto& c : cases) EXPECT_EQ(parse_chinese_numeral(c.run), c.value);
  EXPECT_EQ(chinese_numeral_end(U"三点五倍", 0), 3u);
  // 点 belongs to the numeral only when a digit follows, so 八点钟 stops after 八 while 三点五倍 runs to
  // index 3.
  EXPECT_EQ(chinese_numeral_end(U"八点钟", 0), 1u);
  // NaN lies in no range. The year range includes its upper end 2100, whereas the third field of
  // the range below, set to true, shuts out the upper end 10.
  EXPECT_FALSE(value_in_range(YEAR_RANGE, std::nan("")));
  EXPECT_TRUE(value_in_range(YEAR_RANGE, 2100));
  EXPECT_FALSE(value_in_range({0, 10, true}, 10));
  const auto m = match_unit(U"5毫安时", 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->length, 3u);
  // No unit is cut from the front of a longer Latin word; that is why "5 mins" reads as a plain 5
  // and the word mins.
  EXPECT_FALSE(match_unit(U"mins", 0));
}

// --- verdicts ---

product::Product sample_product() {
  product::Product p;
  p.id = 7;
  p.name = "Thermos 保温杯";
  p.brand = "";
  p.price_text = "到手价 99 元";
  // The specs cover three cases: a full pair, a key with an empty value, which still makes a line,
  // and a pair of blanks, which makes none.
  p.specs = {{"容量（ml）", "500"}, {"容量", ""}, {" ", " "}, {"质保", "3个月"}};
  return p;
}

std::vector<product::ProductPoint> sample_points() {
  product::ProductPoint a, off, b;
  a.text = "续航12小时";
  a.evidence = "第三方检测报告";
  off.text = "停用的 77 卖点";
  off.evidence = "88";
  // The disabled point holds 77 and 88, numbers found nowhere else in the sample, so a leak into
  // the index would turn 77元 from unsupported to found.
  off.enabled = false;
  b.text = "1500ml 大容量";
  return {a, off, b};
}

TEST(FactVerdicts, FactLinesTakeTheCardsFactsAndEnabledPointsOnly) {
  const auto lines = collect_product_fact_lines(sample_product(), sample_points());
  std::vector<std::string> got;
  for (const auto& l : lines) got.push_back(l.label + "|" + l.text);
  // The empty brand leaves no line. Points are numbered among the enabled ones, so the third in
  // the list is 卖点 2, and evidence follows its point as a line of its own.
  EXPECT_EQ(got, (V{"商品名称|Thermos 保温杯", "价格文案|到手价 99 元", "参数|容量（ml）：500", "参数|容量：",
                    "参数|质保：3个月", "卖点 1|续航12小时", "卖点 1 的依据|第三方检测报告", "卖点 2|1500ml 大容量"}));
}

TEST(FactVerdicts, ClaimsAreJudgedAgainstTheIndex) {
  const FactIndex index = build_fact_index(collect_product_fact_lines(sample_product(), sample_points()));
  struct Case {
    const char* text;
    const char* status;
    const char* reading;
    const char* note;
    std::optional<std::string> basis;
  };
  // Measures match by base value within a kind: 1.5L and 1500ml both come to 1500. A plain 12
  // matches 12小时 by the number alone. 3瓶 meets only 3个月, the same number in another kind, so it
  // stays unsupported and the note names that line. Words ignore case, as THERMOS shows.
  const Case cases[] = {
      {"续航12小时", "found", "12 小时（= 43200 秒）", "商品资料里有相同的数值（只比对文字，不能证明真实性）",
       "卖点 1「续航12小时」"},
      {"容量500毫升", "found", "500 毫升", "商品资料里有相同的数值（只比对文字，不能证明真实性）",
       "参数「容量（ml）：500」"},
      {"1.5L", "found", "1.5 升（= 1500 毫升）", "商品资料里有相同的数值（只比对文字，不能证明真实性）",
       "卖点 2「1500ml 大容量」"},
      {"续航 12", "found", "12", "商品资料里有相同的数值（只比对文字，不能证明真实性）", "卖点 1「续航12小时」"},
      {"3瓶", "unsupported", "3 瓶", "商品资料里有 3，但单位不同：参数「质保：3个月」", std::nullopt},
      {"3年", "unsupported", "3 年", "商品资料里有 3，但单位不同：参数「质保：3个月」", std::nullopt},
      {"77元", "unsupported", "77 元", "商品资料里没有「77元」（按 77 元 比对）", std::nullopt},
      {"THERMOS", "found", "", "商品资料里出现了这个词", "商品名称「Thermos 保温杯」"},
      {"Zojirushi", "unsupported", "",
       "商品资料里没有「Zojirushi」；如果是别的品牌 / 型号，提及时需要有依据", std::nullopt},
      {"检测", "found", "", "商品资料里出现了「检测」（按字面比对，不判断是否同一件事）",
       "卖点 1 的依据「第三方检测报告」"},
      {"专利", "unsupported", "",
       "商品资料（参数、卖点及其依据）里没有出现「专利」，这类说法需要能出示的证明材料", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = extract_fact_claims(c.text, false);
    ASSERT_EQ(found.size(), 1u) << c.text;
    // The second argument supplies the wording that the note quotes: a brand claim keeps its word
    // in lower case, yet the note says Zojirushi as written.
    const FactVerdict v = judge_fact_claim(found[0], c.text, &index);
    EXPECT_EQ(fact_status_name(v.status), c.status) << c.text;
    EXPECT_EQ(v.reading, c.reading) << c.text;
    EXPECT_EQ(v.note, c.note) << c.text;
    EXPECT_EQ(v.basis, c.basis) << c.text;
  }
}

TEST(FactVerdicts, CountsMatchCountsAndMonthsNeverMatchYears) {
  product::Product p;
  // Counters match each other whatever the measure word, so 3瓶 is backed by 3盒. Months and years
  // are separate kinds with no conversion, so 12个月 does not back 1年.
  p.name = "3盒装 质保12个月";
  const FactIndex index = build_fact_index(collect_product_fact_lines(p, {}));
  auto status = [&](const char* text) {
    return fact_status_name(judge_fact_claim(extract_fact_claims(text, false).at(0), text, &index).status);
  };
  EXPECT_EQ(status("3瓶"), "found");
  EXPECT_EQ(status("1年"), "unsupported");
}

TEST(FactVerdicts, WithoutProductEveryClaimKeepsItsReadingAndHasNoBasis) {
  const auto claim = extract_fact_claims("容量500ml", false).at(0);
  // A null index means there is no product and gives NoProduct. An index without lines means a
  // product that states nothing, and gives Unsupported.
  const FactVerdict v = judge_fact_claim(claim, "500ml", nullptr);
  EXPECT_EQ(v.status, FactStatus::NoProduct);
  EXPECT_EQ(v.reading, "500 毫升");
  EXPECT_EQ(v.note, "作品未绑定商品（或商品已删除），无商品资料可比对");
  EXPECT_FALSE(v.basis);
  // A product with no facts at all is still a product: unsupported.
  const FactIndex empty = build_fact_index(collect_product_fact_lines(product::Product{}, {}));
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(judge_fact_claim(claim, "500ml", &empty).status, FactStatus::Unsupported);
}

TEST(FactVerdicts, NumbersAndBasisTexts) {
  // Numbers are rounded to six decimals and lose trailing zeros, so 2.0000001 prints as 2; large
  // values are written out without an exponent.
  const std::pair<double, const char*> numbers[] = {{7200, "7200"}, {3005, "3005"},       {0.5, "0.5"},
                                                    {1.5, "1.5"},   {0.1234567, "0.123457"}, {2.0000001, "2"},
                                                    {-3, "-3"},     {1e16, "10000000000000000"}};
  for (const auto& [x, want] : numbers) EXPECT_EQ(format_fact_number(x), want);
  // The comparison absorbs a rounding error of 1e-7 at 1500 but tells 1 from 1.00001.
  EXPECT_TRUE(numbers_equal(1500, 1500 + 1e-7));
  EXPECT_FALSE(numbers_equal(1, 1.00001));
  const std::string sixty(60, 'a');
  EXPECT_EQ(fact_basis_text({{"卖点 1", sixty}}, 0), "卖点 1「" + sixty + "」");
  std::string long_text;
  // The limit is 60 characters, not bytes: each 字 takes three bytes in UTF-8, and 61 of them are
  // cut to 60 plus an ellipsis, while exactly 60 letters stay whole.
  for (int k = 0; k < 61; ++k) long_text += "字";
  std::string cut;
  for (int k = 0; k < 60; ++k) cut += "字";
  EXPECT_EQ(fact_basis_text({{"参数", long_text}}, 0), "参数「" + cut + "…」");
}

}  // namespace
}  // namespace scrivane::fact_check
