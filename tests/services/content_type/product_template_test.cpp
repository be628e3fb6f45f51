// The product library's records and readers, the product template's prompts
// and the product facts that product works carry into their chapter and
// storyboard prompts.
#include <gtest/gtest.h>

#include <string>

#include "services/writing/writing.h"
#include "services/content_type/mod.h"
#include "services/content_type/product_facts.h"
#include "services/product/product.h"
#include "services/writing/writing_support.h"
#include "support/log_capture.h"

namespace scrivane::content_type {
namespace {

using product::Product;
using product::ProductPoint;
using test::sub;

// ---- golden texts -----------------------------------------------------------------

constexpr std::string_view kTopicOpening =
    "你是资深带货/种草短视频选题策划。请基于用户的产品或品类，构思 {} 个转化力强、钩子清晰的带货短视频选题。";
// Follows the opening unchanged. The topic count is filled into the opening alone.
constexpr std::string_view kTopicRest =
    "\n严格只输出一个 JSON 数组，不要任何解释、开场白、Markdown 代码围栏。数组每个元素为对象，字段：\n"
    "title(视频标题,带钩子/痛点/悬念), genre(品类标签,如「美妆·护肤」「数码·配件」「家居·厨房」), "
    "audience(目标人群,如「油痘肌」「宝妈」「学生党」), logline(一句话核心卖点:这条要让人想买的那个点), "
    "hook(开场钩子:头 3 秒用痛点/反差/悬念抓住人), key_points(核心卖点,字符串数组,3-5 个,可含成分/功效/价格优势), "
    "duration(预估时长,如「约1分钟」), edge(差异化/信任点:比同类强在哪、凭什么信), recommended(布尔,仅最值得做的一个为 true)。"
    "\n重要：真实、不做虚假或夸大宣传，不编造功效/数据；卖点要具体可感、能促成下单。";
// Expected whenever the content mode is not exactly "single", a missing mode included.
constexpr std::string_view kSeriesSystem =
    "你是资深带货短视频系列策划。把用户给的产品/品类拆成一组各自独立、可单独发布的带货短视频分集，每条聚焦一个卖点 / 一个单品 / "
    "一个使用场景，适合做成约 1 分钟的竖屏短视频。\n严格按以下格式输出，不要任何额外解释：第一行输出系列名「# 系列」；"
    "其后每条一行「序号. 分集标题 | 这一条主打的卖点/角度」。分集不重复、合起来覆盖主要卖点。";
constexpr std::string_view kSingleSystem =
    "你是资深带货短视频脚本策划。把用户给的产品/卖点拆成一条带货短视频的脚本结构（线性段落）。\n"
    "结构建议顺序：痛点/钩子开场 → 产品登场 → 核心卖点(逐点讲/演示) → 信任背书(成分/数据/口碑) → 促单(福利/限时/引导下单)。\n"
    "严格按以下格式输出，不要任何额外解释：第一行输出卷名「# 脚本」；其后每段一行「序号. 段落名 | 一句话说明这段口播讲什么」。";
constexpr std::string_view kAssistContinue =
    "你是资深带货口播撰稿人。请基于给定话术与资料，自然接着往下写带货口播，口语化、有感染力、突出用户利益点、自然引导下单；"
    "真实不夸大、不编造功效/数据。只输出接着写的口播正文，不要解释。";
constexpr std::string_view kAssistPolish =
    "你是带货口播润色助手。在不改变卖点与事实的前提下，把文字改得更口语、更有带货节奏与说服力、更适合念出来：用讲给人听的语气，"
    "长句拆短，专业词后面跟一句大白话解释，允许有口语化的停顿和补充。只输出润色后的口播正文。";
constexpr std::string_view kAssistExpand =
    "你是带货口播扩写助手。把给定这段展开讲透：补使用场景、对比、体验细节、信任背书，保持口语与真实性、不夸大。只输出扩写后的口播正文。";
constexpr std::string_view kAssistStuck =
    "你是带货脚本教练。作者卡住了，请基于已有话术，给出 2-3 个往下讲的方向或过渡（如切卖点、举例、转促单），每个 1-2 句。";
// The fallback for an action that matches none of the four known names exactly.
constexpr std::string_view kAssistOther = "你是带货口播撰稿人，请按要求协助创作，口语化、真实、能促单，只输出口播正文。";
constexpr std::string_view kChapterSystem =
    "你是资深带货口播撰稿人。请根据提供的产品资料、前文与本条主题（章纲），写出这一条带货短视频的完整口播稿。要求：\n"
    "① 口语化、有带货节奏与感染力，适合念出来；\n"
    "② 结构：痛点/钩子开场 → 讲清核心卖点(利益点) → 信任背书 → 自然促单/引导；篇幅约 1 分钟（150-220 字）；\n"
    "③ 真实、不做虚假或夸大宣传，不编造成分/功效/数据；\n"
    "④ 只输出口播正文，不要小标题、不要括号里的画面提示、不要解释。";
// Goes at the end of the task line in the user message, not into the system message.
constexpr std::string_view kChapterRule = "若上文提供了【本章章纲】，按它主打的卖点讲清即可，不要展开成长文。";
constexpr std::string_view kBlurbSystem =
    "你是资深带货内容编辑。请根据给定带货口播稿节选，为这个作品产出三样：一个更有钩子的标题；最贴切的品类标签；"
    "一句话简介（40-60 字，点明卖点/适合谁，吸引点开）。\n严格只输出一个 JSON 对象，不要任何解释或 Markdown 代码围栏。"
    "结构：{\"title\":\"\",\"genre\":\"\",\"summary\":\"\"}。\ntitle 有钩子（痛点/反差/悬念）；"
    "genre 用品类词（美妆/数码/家居/服饰/食品/母婴 等）；\nsummary 一句话、突出核心卖点与人群，真实不夸大、不编造功效。";
// The split prompt is pinned by its opening and its ending. The field descriptions between them
// are checked by the order of their names.
constexpr std::string_view kSplitStart =
    "你是资深带货短视频剪辑策划。请把给定带货口播稿拆成分镜，供后续用真实素材填充画面（产品实拍 / 使用场景 / 细节特写 / 前后对比 / "
    "字幕卖点卡），不是生成图片。";
constexpr std::string_view kSplitEnd =
    "以下字段带货不用，一律输出空字符串或空数组：dialogue、characters、speaker、emotion、camera、angle、composition、lens、"
    "lighting、negative_prompt。\n要求：① 忠实口播顺序，把整段口播无遗漏分配进各镜 narration；② 一镜对应 1-2 句口播；"
    "③ 讲卖点/功效的 visual_kind 优先「产品实拍」（细节强弱用景别），讲效果/口碑用「对比」或「文字卡」；④ 别配与产品无关的画面。";
// Appended to the system message when the work has a usable product, after the template's own text
// and before any writing style.
constexpr std::string_view kConstraint =
    "\n\n【商品事实约束】本作品已绑定商品，用户消息开头的【商品】是唯一的事实来源：\n"
    "① 只使用【商品】中的事实（名称、品牌、参数、卖点及其依据、价格），不新增【商品】里没有的参数、功效、数据、检测 / 认证 / 专利、"
    "销量或对比说法；\n② 不得出现【商品】列出的商品级禁用词；\n③ 【商品】写了品牌语气时，按品牌语气写。";
// Carries on the numbering of the constraint above, so it must come directly after it. Storyboard
// splits use it; chapter prompts, which return no point numbers, go without.
constexpr std::string_view kPointIndexRule =
    "\n④ 每个分镜元素额外输出字段 point_index：本镜在讲【商品】卖点列表里的哪一条，就填那一条的编号（整数，从 1 开始）；"
    "不对应某一条卖点的镜填 null。";
// Opens the user message, ahead of whatever the template put there.
constexpr std::string_view kBlockHeading = "【商品】（本作品绑定的商品资料，是唯一的事实来源）";

using test::expect_messages;
using test::repeat;

// ---- records ----------------------------------------------------------------------

TEST(ProductRecordsTest, JsonWritesEveryFieldInOrder) {
  // Several fields are left unset on purpose, to show that empty strings and lists are written out
  // and not omitted.
  Product p;
  p.id = 7;
  p.name = "焕亮精华";
  p.brand = "光屿";
  p.risk_level = "strict";
  p.specs = {{"容量", "30ml"}};
  p.forbidden_words = {"最"};
  p.created_at = "2024-05-01 10:00:00";
  // Comparing the dumped text makes the order of the keys part of the expectation, which comparing
  // JSON values might not.
  EXPECT_EQ(p.to_json().dump(),
            R"({"id":7,"name":"焕亮精华","brand":"光屿","category":"","risk_level":"strict","price_text":"",)"
            R"("specs":[{"key":"容量","value":"30ml"}],"tone":"","forbidden_words":["最"],"link_text":"",)"
            R"("title_candidates":[],"hashtags":[],"license_note":"","voice_id":"","voice_style":"",)"
            R"("created_at":"2024-05-01 10:00:00","updated_at":""})");

  ProductPoint point;
  point.id = 3;
  point.product_id = 7;
  point.text = "提亮";
  point.kind = "benefit";
  point.enabled = false;
  EXPECT_EQ(point.to_json().dump(),
            R"({"id":3,"product_id":7,"text":"提亮","evidence":"","kind":"benefit","order_index":0,)"
            R"("enabled":false,"created_at":"","updated_at":""})");
}

TEST(ProductRecordsTest, JsonReadsThePackageForm) {
  // An id and a name are enough. Unknown keys are ignored, and the missing fields must equal those
  // of a default-built product.
  auto bare = Product::from_json(nlohmann::json::parse(R"({"id":1,"name":"精华","extra":true})"));
  ASSERT_TRUE(bare) << bare.error().display();
  Product expected;
  expected.id = 1;
  expected.name = "精华";
  EXPECT_EQ(bare->to_json(), expected.to_json());

  Product full;
  full.id = 2;
  full.name = "面霜";
  // A spec with an empty key has to survive the round trip, since the reader asks for the key's
  // presence and not for content.
  full.specs = {{"容量", "50ml"}, {"", "红"}};
  full.hashtags = {"#护肤"};
  full.voice_style = "温柔";
  // The record goes through text and back, so the parser sees the form a stored package would
  // hold.
  auto back = Product::from_json(nlohmann::json::parse(full.to_json().dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_json(), full.to_json());

  // An absent optional field takes its default, but a null one is refused. So are a missing id or
  // name, a spec without a value, a number among the hashtags and a top level that is no object.
  for (const char* refused : {R"({"name":"精华"})", R"({"id":1})", R"({"id":1,"name":"精华","brand":null})",
                              R"({"id":1,"name":"精华","specs":[{"key":"容量"}]})",
                              R"({"id":1,"name":"精华","hashtags":[1]})", R"("精华")"}) {
    auto r = Product::from_json(nlohmann::json::parse(refused));
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Json) << refused;
  }

  // A point needs its id, product id and text. A missing enabled flag means true.
  auto point = ProductPoint::from_json(nlohmann::json::parse(R"({"id":4,"product_id":2,"text":"保湿"})"));
  ASSERT_TRUE(point) << point.error().display();
  EXPECT_TRUE(point->enabled);
  EXPECT_EQ(point->order_index, 0);
  EXPECT_EQ(point->kind, "");
  EXPECT_EQ(point->evidence, "");
  // The first lacks the product id. The second has the number 1 for enabled, which the JSON reader
  // does not take as a boolean, though the database stores the flag as an integer.
  for (const char* refused : {R"({"id":4,"text":"保湿"})", R"({"id":4,"product_id":2,"text":"保湿","enabled":1})"})
    EXPECT_FALSE(ProductPoint::from_json(nlohmann::json::parse(refused))) << refused;
}

// ---- readers ----------------------------------------------------------------------

class ProductTest : public test::WritingTest {
 protected:
  // Both lists are passed as raw column text, which lets a test store malformed JSON.
  std::int64_t add_product(const std::string& name, const std::string& specs = "[]",
                           const std::string& forbidden_words = "[]") {
    return insert("INSERT INTO product (name, specs, forbidden_words) VALUES (?1, ?2, ?3)", name, specs,
                  forbidden_words);
  }
  // The flag is an integer here and not a bool, so that tests can store values such as 2 and -1.
  std::int64_t add_point(std::int64_t product_id, const std::string& text, std::int64_t order_index,
                         std::int64_t enabled = 1, const std::string& evidence = "") {
    return insert(
        "INSERT INTO product_point (product_id, text, evidence, order_index, enabled) VALUES (?1, ?2, ?3, ?4, ?5)",
        product_id, text, evidence, order_index, enabled);
  }
  // A product work bound to the product.
  std::int64_t add_product_work(std::optional<std::int64_t> product_id, const std::string& content_type = "product") {
    // The binding is written by a separate update. A missing id is stored as NULL, and the id is
    // not checked against the product table here, which the unbound cases make use of.
    const auto work = add_project("焕亮精华", content_type);
    exec("UPDATE project SET product_id = ?2 WHERE id = ?1", work, product_id);
    return work;
  }
  // A failed read and a missing row both return nothing, but the failed read also fails the test,
  // so callers may take an empty result as absence.
  std::optional<Product> load(std::int64_t id) {
    auto r = product::load_product(state().db, id);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::nullopt;
  }
  // As with load, an error is recorded as a test failure and then shows up as an empty list.
  std::vector<ProductPoint> points(std::int64_t product_id) {
    auto r = product::query_product_points(state().db, product_id);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::vector<ProductPoint>{};
  }
};

TEST_F(ProductTest, LoadProductReadsEveryColumnOfALiveRow) {
  // The columns hold different values, so a reader that swaps two of them cannot pass.
  const auto id = insert(
      "INSERT INTO product (name, brand, category, risk_level, price_text, specs, tone, forbidden_words, link_text, "
      "title_candidates, hashtags, license_note, voice_id, voice_style, created_at, updated_at) VALUES ('焕亮精华', "
      "'光屿', '美妆', 'strict', '到手 99', '[{\"key\":\"容量\",\"value\":\"30ml\"}]', '亲切', '[\"最\"]', 'https://x', "
      "'[\"熬夜脸\"]', '[\"#护肤\"]', '备案号 1', 'v1', '温柔', '2024-05-01 10:00:00', '2024-05-02 11:00:00')");
  auto product = load(id);
  ASSERT_TRUE(product);
  EXPECT_EQ(product->to_json().dump(),
            fmt::format(R"({{"id":{},"name":"焕亮精华","brand":"光屿","category":"美妆","risk_level":"strict",)"
                        R"("price_text":"到手 99","specs":[{{"key":"容量","value":"30ml"}}],"tone":"亲切",)"
                        R"("forbidden_words":["最"],"link_text":"https://x","title_candidates":["熬夜脸"],)"
                        R"("hashtags":["#护肤"],"license_note":"备案号 1","voice_id":"v1","voice_style":"温柔",)"
                        R"("created_at":"2024-05-01 10:00:00","updated_at":"2024-05-02 11:00:00"}})",
                        id));

  // Deletion is a timestamp on a row that stays in the table. The loader has to treat such a row
  // like an id that does not exist.
  exec("UPDATE product SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", id);
  EXPECT_FALSE(load(id));
  EXPECT_FALSE(load(9999));
  // An unknown product gives an empty list of points, not an error.
  EXPECT_TRUE(points(9999).empty());
}

TEST_F(ProductTest, StoredListsOfTheWrongShapeReadEmpty) {
  // A stored list is read whole or not at all: one bad entry empties it. An entry may be an object
  // with string key and value, where an extra field such as unit is ignored, or an array of
  // exactly two strings. A repeated key inside an object, or a second JSON value after the list,
  // makes the text unreadable, while white space around it does no harm.
  struct Case {
    std::string stored, specs;
  } param_cases[] = {
      {R"([{"key":"容量","value":"50ml"},["颜色","红"]])", R"([{"key":"容量","value":"50ml"},{"key":"颜色","value":"红"}])"},
      {R"([{"key":"a","value":"b","unit":"g"}])", R"([{"key":"a","value":"b"}])"},
      {" [{\"key\":\" \",\"value\":\" \"}] \n", R"([{"key":" ","value":" "}])"},
      {R"([{"key":"容量"}])", "[]"},
      {R"([{"key":"a","value":"b"},{"key":"c","value":"d","key":"e"}])", "[]"},
      {R"([{"key":"a","value":1}])", "[]"},
      {R"([["a"]])", "[]"},
      {R"([["a","b","c"]])", "[]"},
      {R"([1])", "[]"},
      {R"({})", "[]"},
      {R"([] [])", "[]"},
      {"容量 50ml", "[]"},
      {"", "[]"},
  };
  for (const auto& c : param_cases) {
    auto product = load(add_product("p", c.stored));
    ASSERT_TRUE(product) << c.stored;
    EXPECT_EQ(product->to_json()["specs"].dump(), c.specs) << c.stored;
  }

  // Words come back exactly as stored, with surrounding spaces and empty strings kept; trimming is
  // left to the code that builds prompts. A single number empties the list.
  struct WordsCase {
    std::string stored, words;
  } word_cases[] = {
      {R"(["最"," 第一 ",""])", R"(["最"," 第一 ",""])"},
      {R"(["最",1])", "[]"},
      {R"("最")", "[]"},
      {R"(["最"],)", "[]"},
  };
  for (const auto& c : word_cases) {
    const auto id = add_product("p", "[]", c.stored);
    // The same text goes into all three word columns, so they are held to one reading rule.
    exec("UPDATE product SET title_candidates = ?2, hashtags = ?2 WHERE id = ?1", id, c.stored);
    auto product = load(id);
    ASSERT_TRUE(product) << c.stored;
    const auto j = product->to_json();
    EXPECT_EQ(j["forbidden_words"].dump(), c.words) << c.stored;
    EXPECT_EQ(j["title_candidates"].dump(), c.words) << c.stored;
    EXPECT_EQ(j["hashtags"].dump(), c.words) << c.stored;
  }
}

TEST_F(ProductTest, ANullInAnyTextColumnFailsTheRowRead) {
  // The row readers are run over literal SELECT statements on this connection, so no product row
  // has to be stored with a NULL.
  auto conn = state().db.lock();
  ASSERT_TRUE(conn);
  // Columns count from zero, with the id first. Column 2 of 4 gives SELECT 1, '[]', NULL, '[]',
  // and a column of -1 matches no position and leaves a row without NULL.
  auto select_with_null_at = [](int column, int columns, std::string_view text) {
    std::string sql = "SELECT 1";
    for (int i = 1; i < columns; ++i) sql += i == column ? std::string(", NULL") : fmt::format(", {}", text);
    return sql;
  };
  // Starts at 1 because column 0 is the id. The 17 columns are the product's fields in reading
  // order.
  for (int column = 1; column < 17; ++column) {
    // The filler '[]' is valid both as plain text and as a stored list, so the NULL is the one
    // thing that can fail the row.
    auto r = (*conn)->query_opt<Product>(select_with_null_at(column, 17, "'[]'"), product::read_product_row);
    ASSERT_FALSE(r) << column;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Database) << column;
  }
  // The same row without a NULL is read, which ties the failures above to the NULL and not to the
  // shape of the statement.
  auto ok = (*conn)->query_opt<Product>(select_with_null_at(-1, 17, "'[]'"), product::read_product_row);
  ASSERT_TRUE(ok && *ok);
  EXPECT_TRUE((*ok)->specs.empty());

  // The NULL stands in the place of the point's text.
  auto point = (*conn)->query_opt<ProductPoint>("SELECT 1, 2, NULL, '', 'feature', 0, 1, '', ''",
                                                product::read_product_point_row);
  ASSERT_FALSE(point);
  EXPECT_EQ(point.error().kind(), AppError::Kind::Database);
}

TEST_F(ProductTest, PointsAreTheProductsLiveOnesInOrder) {
  const auto product = add_product("精华");
  const auto other = add_product("面霜");
  // Inserted first but ordered last, so a result in insertion order would fail. The next two share
  // order 1 and are expected in the order they were made.
  const auto late = add_point(product, "第三", 2, 0);
  // A flag of 2 here and of -1 below must both read as enabled: anything but zero counts as true.
  const auto first = add_point(product, "第一", 1, 2);
  const auto second = add_point(product, "第二", 1, -1);
  // Order 0 would put this point at the front if deletion were overlooked.
  const auto gone = add_point(product, "已删", 0);
  exec("UPDATE product_point SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", gone);
  add_point(other, "别家", 0);

  const auto got = points(product);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ((std::vector<std::int64_t>{got[0].id, got[1].id, got[2].id}),
            (std::vector<std::int64_t>{first, second, late}));
  // Disabled points are still returned by this reader. Leaving them out is the work of
  // load_bound_product.
  EXPECT_EQ((std::vector<bool>{got[0].enabled, got[1].enabled, got[2].enabled}),
            (std::vector<bool>{true, true, false}));
  EXPECT_EQ(got[0].product_id, product);
  // The insert names no kind, so this value comes from the table's default.
  EXPECT_EQ(got[0].kind, "feature");
}

// ---- the template's text operations ---------------------------------------------------

TEST(ProductTemplateTest, LookupAndCapabilities) {
  EXPECT_EQ(content_template_for("product").id(), "product");
  // The lookup has to hand back the one shared template object, hence the comparison of addresses.
  EXPECT_EQ(&content_template_for("product"), &product_template());
  // The id is matched exactly. A different case or a stray space falls back to the novel template.
  for (const char* other : {"Product", " product", "product "}) EXPECT_EQ(content_template_for(other).id(), "novel");
  const auto& t = product_template();
  EXPECT_FALSE(t.has_story_bible());
  EXPECT_FALSE(t.has_image_generation());
  EXPECT_EQ(t.footage_kind(), FootageKind::Product);
  EXPECT_TRUE(t.has_product_card());
}

TEST(ProductTemplateTest, BrainstormGolden) {
  // Without a count four topics are asked for, and a given count is held to 1 through 8, so 0
  // becomes 1 and 12 becomes 8.
  for (auto [count, shown] :
       {std::pair<std::optional<Count>, const char*>{std::nullopt, "4"}, {0u, "1"}, {5u, "5"}, {12u, "8"}}) {
    content_type::TopicRequest r;
    r.count = count;
    r.idea = " 熬夜党精华 ";
    // Text is trimmed before use. The value 不限 removes the genre and audience lines, but as a
    // length it is kept and shown.
    r.genre = "不限";
    r.audience = " 上班族 ";
    r.length = "不限";
    r.market = "性价比";
    expect_messages(product_template().brainstorm_messages(r), sub(kTopicOpening, {shown}) + std::string(kTopicRest),
                    "产品/品类/卖点：熬夜党精华\n目标人群：上班族\n期望时长：不限\n偏好：性价比");
  }
  // A blank idea is replaced by a request for suggestions. The audience is recognised as 不限 once
  // trimmed, and the unset length and market leave no line.
  content_type::TopicRequest bare;
  bare.idea = "  ";
  bare.genre = " 美妆 ";
  bare.audience = " 不限 ";
  EXPECT_EQ(product_template().brainstorm_messages(bare)[1].content,
            "产品/品类：（无，请推荐当下好带、转化高、适合新手做的品类方向）\n品类倾向：美妆");
}

TEST(ProductTemplateTest, StructureSingleOrSeries) {
  // Three modes share this text: the mode is compared with its case, so "Single" gives a series as
  // well.
  const std::string series = "系列产品/品类：焕亮精华\n品类：美妆\n每条时长：1 分钟\n期望条数：约 5 条";
  struct Case {
    std::optional<std::string> mode;
    std::string_view system;
    std::string user;
  } cases[] = {
      {"single", kSingleSystem, "产品/核心卖点：焕亮精华\n品类：美妆\n目标时长：1 分钟\n期望段落数：约 5 段"},
      {"Single", kSeriesSystem, series},
      {"series", kSeriesSystem, series},
      {std::nullopt, kSeriesSystem, series},
  };
  for (const auto& c : cases) {
    content_type::OutlineRequest r;
    r.premise = " 焕亮精华 ";
    r.genre = "美妆";
    r.length = "1 分钟";
    // The same 5 is shown as a number of paragraphs for a single script and as a number of videos
    // for a series.
    r.chapter_count = 5;
    r.tone = "活泼";  // not read by this template
    r.perspective = "第一人称";
    r.content_mode = c.mode;
    expect_messages(product_template().structure_messages(r), c.system, c.user);
  }
  // A count of zero and a blank genre leave out their lines, while the premise line stays even
  // with nothing to show.
  content_type::OutlineRequest bare;
  bare.chapter_count = 0;
  bare.genre = "  ";
  EXPECT_EQ(product_template().structure_messages(bare)[1].content, "系列产品/品类：");
}

TEST(ProductTemplateTest, AssistSystemByActionAndUserBlocks) {
  // Actions are matched untrimmed, so 卡文 with a trailing space gets the fallback text.
  struct Case {
    std::string action;
    std::string_view system;
  } cases[] = {{"续写", kAssistContinue}, {"润色", kAssistPolish}, {"扩写", kAssistExpand},
               {"卡文", kAssistStuck},    {"卡文 ", kAssistOther},  {"改写", kAssistOther}};
  for (const auto& c : cases)
    EXPECT_EQ(product_template().assist_messages(c.action, "x", std::nullopt, std::nullopt)[0].content, c.system)
        << c.action;

  // The draft keeps its leading space and trailing newline, as the model has to continue from it
  // unchanged. The reference and the extra request are trimmed, and the blocks run reference,
  // draft, request.
  expect_messages(product_template().assist_messages("续写", " 姐妹们看过来\n", " 加促单 ", " 到手 99 "),
                  kAssistContinue, "【资料参考】\n到手 99\n\n【口播稿】\n 姐妹们看过来\n\n\n【额外要求】加促单");
  // A blank request and a blank reference drop their headings too.
  EXPECT_EQ(product_template().assist_messages("润色", " 原稿 ", "  ", " ")[1].content, "【口播稿】\n 原稿 ");
}

TEST(ProductTemplateTest, ChapterGolden) {
  // The arguments are the context, the chapter title and the extra request, each trimmed. In the
  // second call the blank title takes its brackets with it.
  expect_messages(product_template().chapter_messages(" 【作品】《焕亮精华》 ", " 熬夜急救 ", " 结尾引导下单 "),
                  kChapterSystem,
                  "【作品】《焕亮精华》\n\n【任务】请写出《熬夜急救》这一条的完整带货口播稿。" + std::string(kChapterRule) +
                      "\n【额外要求】结尾引导下单");
  expect_messages(product_template().chapter_messages("", "  ", "  "), kChapterSystem,
                  "【任务】请写出这一条带货短视频的完整口播稿。" + std::string(kChapterRule));
}

TEST(ProductTemplateTest, BlurbTakesTheFirst4000Characters) {
  works::Project blank;
  // A blank title and an unset genre are shown as placeholders, so the model is told that they are
  // missing.
  blank.title = "  ";
  expect_messages(product_template().title_genre_blurb_messages(blank, "口播"), kBlurbSystem,
                  "【作品现状】当前标题：（未命名）；当前品类：（未填）\n\n【口播稿节选】\n口播");
  works::Project named;
  named.title = " 焕亮精华 ";
  named.genre = "美妆";
  // The leading space counts towards the limit: one space and 3999 characters make 4000. The cut
  // is therefore made on the untrimmed text and in characters, not bytes.
  EXPECT_EQ(product_template().title_genre_blurb_messages(named, " " + repeat("精", 9999))[1].content,
            "【作品现状】当前标题：焕亮精华；当前品类：美妆\n\n【口播稿节选】\n " + repeat("精", 3999));
}

// ---- product facts ----------------------------------------------------------------

TEST(ProductFactsTest, InjectGolden) {
  BoundProduct bound;
  bound.product.name = " 焕亮精华 ";
  bound.product.brand = "光屿";
  bound.product.category = "  ";
  bound.product.price_text = "到手 99 元";
  // A spec is dropped when both sides are blank. One with just a value stays and is written with
  // an empty name before the colon.
  bound.product.specs = {{" 容量 ", " 30ml "}, {" ", " "}, {"", "红"}};
  bound.product.forbidden_words = {"", " 最 ", "第一"};
  bound.product.tone = " 亲切 ";
  auto point = [](std::int64_t id, std::string text, std::string evidence) {
    ProductPoint p;
    p.id = id;
    p.text = std::move(text);
    p.evidence = std::move(evidence);
    return p;
  };
  // The ids 11 and 13 do not appear in the prompt. Points are numbered from 1 by position, and
  // blank evidence leaves out its brackets.
  bound.points = {point(11, " 熬夜后提亮 ", " 含烟酰胺 "), point(13, "质地清爽", "  ")};
  const std::string block = std::string(kBlockHeading) +
                            "\n名称：焕亮精华\n品牌：光屿\n价格 / 促销：到手 99 元"
                            "\n参数：\n- 容量：30ml\n- ：红"
                            "\n卖点（编号即 point_index）：\n1. 熬夜后提亮（依据：含烟酰胺）\n2. 质地清爽"
                            "\n商品级禁用词（不得出现）：最、第一"
                            "\n品牌语气：亲切";

  // The flag changes the system message alone; the points are numbered in the facts block either
  // way.
  for (bool with_index : {false, true}) {
    Messages messages = {system_message("系统"), user_message("用户")};
    inject_product_facts(messages, bound, with_index);
    expect_messages(messages, "系统" + std::string(kConstraint) + (with_index ? std::string(kPointIndexRule) : ""),
                    block + "\n\n用户");
  }

  BoundProduct bare;
  bare.product.name = "面霜";
  Messages messages = {system_message("系统"), user_message("用户")};
  // Having no points is stated in the block and not passed over in silence, while the other empty
  // fields produce no line.
  inject_product_facts(messages, bare, true);
  EXPECT_EQ(messages[1].content, std::string(kBlockHeading) + "\n名称：面霜\n卖点：（无启用的卖点）\n\n用户");

  // Only the first message of each role is touched; a missing role is skipped.
  Messages users_only = {user_message("一"), user_message("二")};
  inject_product_facts(users_only, bare, false);
  EXPECT_TRUE(users_only[0].content.ends_with("\n\n一"));
  EXPECT_EQ(users_only[1].content, "二");
}

TEST_F(ProductTest, BoundProductKeepsTheEnabledPointsOfALiveProduct) {
  const auto product = add_product("焕亮精华");
  const auto first = add_point(product, "提亮", 0);
  // Stands between the two enabled points, so the result shows that their order holds once it is
  // left out.
  add_point(product, "停用", 1, 0);
  const auto third = add_point(product, "清爽", 2);

  auto bound = load_bound_product(state().db, add_product_work(product));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->product.name, "焕亮精华");
  ASSERT_EQ(bound->points.size(), 2u);
  EXPECT_EQ(bound->points[0].id, first);
  EXPECT_EQ(bound->points[1].id, third);

  const auto deleted = add_product("已下架");
  exec("UPDATE product SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", deleted);
  // Bound to the live product, so the work's own deletion is the one reason it can come back
  // unbound.
  const auto gone_work = add_product_work(product);
  exec("UPDATE project SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", gone_work);
  // These all count as ordinary absence. The content type must be exactly "product", so neither
  // the capitalised form nor a novel that happens to have a product id is bound.
  struct Case {
    const char* what;
    std::int64_t work;
  } unbound[] = {
      {"not a product work", add_product_work(product, "Product")},
      {"novel with a product", add_product_work(product, "novel")},
      {"no product id", add_product_work(std::nullopt)},
      {"soft-deleted product", add_product_work(deleted)},
      {"product never made", add_product_work(9999)},
      {"deleted work", gone_work},
      {"no work", 9999},
  };
  // An empty result alone would not tell absence from a failed read, since both give no bound
  // product. The captured log does.
  test::LogCapture logs{std::string(kProductLogTarget)};
  for (const auto& c : unbound) EXPECT_FALSE(load_bound_product(state().db, c.work)) << c.what;
  EXPECT_TRUE(logs.messages().empty()) << "absence is not worth a warning";
}

TEST_F(ProductTest, UnreadableRowsAreLoggedAndGiveNoBoundProduct) {
  // Rows are broken from the last one read to the first: points, then product, then work. Each new
  // break stops the loading earlier, so its own message must appear although the earlier breaks
  // are still there.
  test::LogCapture logs{std::string(kProductLogTarget)};
  const auto product = add_product("焕亮精华");
  const auto work = add_product_work(product);
  const auto point = add_point(product, "提亮", 0);

  // A blob where text belongs fails the strict column reader (a number would
  // be turned into text by the column's affinity).
  exec("UPDATE product_point SET text = X'35' WHERE id = ?1", point);
  EXPECT_FALSE(load_bound_product(state().db, work));
  // Matches the message up to the database's own error text, which is not pinned.
  EXPECT_TRUE(logs.contains(fmt::format("商品块注入：读取商品 {} 的卖点失败，按未绑商品处理：数据库错误: ", product)));

  exec("UPDATE product SET brand = X'35' WHERE id = ?1", product);
  EXPECT_FALSE(load_bound_product(state().db, work));
  EXPECT_TRUE(logs.contains(fmt::format("商品块注入：读取商品 {} 失败，按未绑商品处理：数据库错误: ", product)));

  // The genre has no part in the binding, but the work's row is read with it, so an unreadable
  // genre is enough to give up the product.
  exec("UPDATE project SET genre = X'35' WHERE id = ?1", work);
  EXPECT_FALSE(load_bound_product(state().db, work));
  EXPECT_TRUE(logs.contains(fmt::format("商品块注入：读取作品 {} 失败，按未绑商品处理：数据库错误: ", work)));
}

// ---- the storyboard split -----------------------------------------------------------

TEST_F(ProductTest, SplitNumbersTheEnabledPointsAndReturnsTheirIds) {
  const auto product = add_product("焕亮精华");
  const auto first = add_point(product, "熬夜后提亮", 0, 1, "含烟酰胺");
  // Sits between the enabled points to make number and row differ: the third point made is number
  // 2 in the prompt.
  add_point(product, "停用的卖点", 1, 0);
  const auto third = add_point(product, "质地清爽", 2);
  const auto work = add_product_work(product);
  // Neither the art style nor the story context belongs in a footage split.
  exec("UPDATE project SET art_style = '水墨国风' WHERE id = ?1", work);
  // The chapter gets an outline, yet the exact user message below has no trace of it: a split
  // sends the facts and the script.
  const auto chapter = add_chapter(work, "熬夜急救", "", 0, "主打提亮");

  shots::StoryboardGenRequest r;
  r.project_id = work;
  r.chapter_id = chapter;
  r.instruction = " 多给特写 ";
  auto split = product_template().split_messages(state().db, r, "  姐妹们，熬夜脸有救了。\n");
  ASSERT_EQ(split.messages.size(), 2u);
  const auto& system = split.messages[0].content;
  EXPECT_TRUE(system.starts_with(kSplitStart)) << system;
  // The order matters here: the fixed ending, then the trimmed instruction, then the fact
  // constraint and the point number rule, so the user's wish cannot follow the product rules.
  EXPECT_TRUE(system.ends_with(std::string(kSplitEnd) + "\n补充要求：多给特写" + std::string(kConstraint) +
                               std::string(kPointIndexRule)))
      << system;
  // Each search starts where the last field was found, so the loop checks the order of the fields
  // as well as their presence.
  std::size_t at = 0;
  for (auto field : {"narration(", "visual_kind(", "image_prompt(", "「口红膏体质地 特写 丝滑」", "action(", "scene(",
                     "shot_type("}) {
    const auto found = system.find(field, at);
    ASSERT_NE(found, std::string::npos) << field;
    at = found;
  }
  EXPECT_EQ(split.messages[1].content, std::string(kBlockHeading) +
                                           "\n名称：焕亮精华\n卖点（编号即 point_index）：\n1. 熬夜后提亮（依据：含烟酰胺）"
                                           "\n2. 质地清爽\n\n【口播稿】\n姐妹们，熬夜脸有救了。");
  // The ids line up with the numbers in the prompt: a shot that answers point_index 2 belongs to
  // the entry at index 1, the third point made.
  EXPECT_EQ(split.point_ids, (std::vector<std::int64_t>{first, third}));
}

TEST_F(ProductTest, SplitWithoutAUsableProduct) {
  const auto product = add_product("焕亮精华");
  add_point(product, "停用的卖点", 0, 0);
  shots::StoryboardGenRequest r;
  r.project_id = add_product_work(product);
  auto no_points = product_template().split_messages(state().db, r, "口播");
  EXPECT_TRUE(no_points.messages[1].content.starts_with(std::string(kBlockHeading) +
                                                        "\n名称：焕亮精华\n卖点：（无启用的卖点）\n\n【口播稿】\n口播"));
  EXPECT_EQ(no_points.point_ids, std::vector<std::int64_t>{}) << "an empty list, not none";

  // With its product deleted, the work has to behave like one that was never bound.
  exec("UPDATE product SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", product);
  // The list copies the current project id before the loop starts, so assigning it in the body
  // does not disturb the iteration.
  for (auto work : {r.project_id, add_product_work(std::nullopt)}) {
    r.project_id = work;
    r.instruction = "  ";
    auto plain = product_template().split_messages(state().db, r, "口播");
    EXPECT_TRUE(plain.messages[0].content.ends_with(kSplitEnd)) << plain.messages[0].content;
    EXPECT_EQ(plain.messages[1].content, "【口播稿】\n口播");
    // No list at all means that no product was bound, which differs from the empty list of a
    // product without enabled points.
    EXPECT_FALSE(plain.point_ids);
  }
}

// ---- chapter writing ----------------------------------------------------------------

constexpr std::string_view kStyle = "\n\n【本作品写作风格】口语亲切\n（在不违反上述规则的前提下，全篇文风遵循此要求。）";

// The style comes last in the system message, after the constraint, so it is read as subject to
// the rules above it. The facts stand before the work's title and outline in the user message.
TEST_F(ProductTest, ChapterPromptCarriesTheFactsBeforeTheStyleWithoutPointNumbersRule) {
  const auto product = add_product("焕亮精华");
  add_point(product, "熬夜后提亮", 0);
  const auto work = add_product_work(product);
  exec("UPDATE project SET style_prompt = ' 口语亲切 ' WHERE id = ?1", work);
  const auto chapter = add_chapter(work, "熬夜急救", "", 0, "主打提亮");

  // The block still numbers the points, since it is the same one a split gets. What a chapter
  // prompt leaves out is the rule asking for point_index in the answer.
  const std::string block = std::string(kBlockHeading) + "\n名称：焕亮精华\n卖点（编号即 point_index）：\n1. 熬夜后提亮";
  const std::string task = "【任务】请写出《熬夜急救》这一条的完整带货口播稿。" + std::string(kChapterRule);
  auto prompt = writing::build_chapter_messages(state().db, work, chapter, "熬夜急救", std::nullopt);
  EXPECT_EQ(prompt.content_type, "product");
  expect_messages(prompt.messages, std::string(kChapterSystem) + std::string(kConstraint) + std::string(kStyle),
                  block + "\n\n【作品】《焕亮精华》\n\n【本章章纲】主打提亮\n\n" + task);

  // Unbound, the same work writes from the template alone.
  exec("UPDATE project SET product_id = NULL WHERE id = ?1", work);
  prompt = writing::build_chapter_messages(state().db, work, chapter, "熬夜急救", std::nullopt);
  expect_messages(prompt.messages, std::string(kChapterSystem) + std::string(kStyle),
                  "【作品】《焕亮精华》\n\n【本章章纲】主打提亮\n\n" + task);
}

TEST_F(ProductTest, GeneratedChapterOfABoundWorkSendsTheFactsAndSkipsTheCheck) {
  add_provider(ai_);
  // The reply is streamed in two pieces, which the final event must join into one text.
  ai_.script("POST", test::kChatPath, test::FakeReply::sse(test::fake_ai::openai_text_stream({"姐妹们", "冲！"})));
  const auto product = add_product("焕亮精华");
  const auto work = add_product_work(product);
  const auto chapter = add_chapter(work, "熬夜急救", "", 0);

  ok("ai_generate_chapter", fmt::format(R"({{"request":{{"project_id":{},"chapter_id":{}}}}})", work, chapter));
  const auto requests = ai_.requests(test::kChatPath);
  // A single request shows that the chapter was written with no follow-up call to the model.
  ASSERT_EQ(requests.size(), 1u) << "no consistency check for product works";
  const auto sent = test::messages_of(requests[0]);
  // Ties the command to the prompt builder: what goes over the wire must equal what the test above
  // checks piece by piece.
  EXPECT_EQ(sent, writing::build_chapter_messages(state().db, work, chapter, "熬夜急救", std::nullopt).messages);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].content.ends_with(kConstraint));
  EXPECT_TRUE(sent[1].content.starts_with(std::string(kBlockHeading) + "\n名称：焕亮精华\n卖点：（无启用的卖点）\n\n"));
  // The last event carries the complete text, not just the last piece.
  EXPECT_EQ(stream_events(writing::kChapterStreamEvent).back(), (test::StreamEventSeen{"done", "姐妹们冲！"}));
}

}  // namespace
}  // namespace scrivane::content_type
