// Story-bible help from the chat model: the drafts, the setting extraction
// and the character image prompt, through their commands against the fake
// AI service.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/works/story_context.h"
#include "services/ai/json_repair.h"
#include "services/writing/writing_support.h"
#include "support/log_capture.h"

namespace scrivane::writing {
namespace {

using test::FakeReply;
namespace fake_ai = test::fake_ai;

// The prompts are written out in full and compared whole, so a change of wording in the service
// must be repeated here. The seven fields stand in the order in which the answer lists them.
constexpr std::string_view kCardSystem =
    "你是资深网文角色设定师。请基于给定角色名与定位，补全一张完整角色卡。严格只输出一个 JSON 对象，不要任何解释、开场白或 "
    "Markdown 代码围栏。字段：role(角色定位,如 主角/反派/导师), one_liner(一句话定位,含年龄/身份/标志), "
    "appearance(外貌描写), personality(性格), relations(人物关系), traits(特征标签字符串数组,3-6 个,如 "
    "[\"黑发金瞳\",\"冷峻寡言\"]), notes(补充备注,可为空字符串)。";
constexpr std::string_view kWorldSystem =
    "你是资深网文世界观策划。请基于给定词条名，补全一条世界观设定。严格只输出一个 JSON 对象，不要任何解释、开场白或 "
    "Markdown 代码围栏。字段：category(分类,如 地点/势力/设定/专有名词/物品), term(词条名), "
    "description(详细说明,交代来历/规则/作用)。";
constexpr std::string_view kTimelineSystem =
    "你是资深网文剧情策划。请构思一条时间线/大事记条目。严格只输出一个 JSON 对象，不要任何解释、开场白或 Markdown "
    "代码围栏。字段：time_label(时间点/阶段,如 序章/第一卷中期/十年前), event(该时间点发生的关键事件/转折)。";
// The counts asked for here are requests to the model; the service does not hold the reply to
// them.
constexpr std::string_view kSettingSystem =
    "你是资深网文设定策划。请基于作品设定，构思主要角色卡、世界观词条与时间线，供作者建立设定集。严格只输出一个 JSON "
    "对象，不要任何解释、开场白或 Markdown 代码围栏。结构："
    R"({"characters":[{"name":"","role":"主角/反派/配角","one_liner":"一句话定位","appearance":"外貌",)"
    R"("personality":"性格","relations":"人物关系","traits":["标签1","标签2"],"notes":""}],)"
    R"("worldbuilding":[{"category":"地点/势力/设定","term":"词条名","description":"说明"}],)"
    R"("timeline":[{"time_label":"时间点/阶段","event":"事件"}]})"
    "。角色 3-6 个（含主角与主要反派），世界观 3-8 条，时间线 0-8 条（关键事件/转折，没有可不产）。";
// Searched for inside the extraction's system message, not compared with all of it, so the rules
// around this structure can be reworded freely apart from the phrases the test looks up.
constexpr std::string_view kExtractStructure =
    R"({"characters":[{"name":"","role":"主角/反派/配角","one_liner":"","appearance":"","personality":"",)"
    R"("relations":"","traits":[],"notes":""}],"worldbuilding":[{"category":"地点/势力/设定","term":"",)"
    R"("description":""}],"timeline":[{"time_label":"时间点/阶段","event":"事件"}]})";
constexpr std::string_view kImagePromptSystem =
    "你是角色形象设定师。请为给定角色生成一段【出图提示词】，用于文生图，让该角色在全片中形象稳定一致。用**连贯的中文自然"
    "语言**按此结构描述：主体（性别+年龄段）、面部（脸型/五官/发型发色/瞳色）、穿着与配饰（具体颜色款式）、体型气质、姿态"
    "与表情、正面半身肖像构图。🔴 只写**看得见的外观**；严禁写性格、习惯、职业、心理、剧情、行为（如「观察细节/习惯等待/用"
    "笔记本记录」这类属性格行为，不可写）。也不要指定画风/风格/画种（由作品统一画风决定，此处不写）。只输出提示词本身，不要"
    "解释、不分点编号、不加引号。";
// Starts with a blank line because it is glued straight onto the outline. It goes with the outline
// section: a request without one must not carry it.
constexpr std::string_view kNameRule =
    "\n\n🔴 人名规则：大纲里已经出现的人物，角色卡 name 必须与大纲中的写法一字不差（不得换字、换同音字、加减字或另起名）；"
    "大纲里没有点名的角色才可以新起名字。";

// Each test scripts replies, runs a command and compares the one request sent with a text built
// from the work below. The work's rows are the source of the story context, so changing them
// changes the expected messages as well.
class BibleAiTest : public test::WritingTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since the inserts below need its database.
    WritingTest::SetUp();
    work_ = add_project("断剑", "novel", "玄幻", "少年得断剑");
    // Seven characters: the character card and the extraction see all of
    // them, the other drafts only the first six.
    for (const char* name : {"林夜", "苏晚", "韩岳", "柳青", "墨尘", "白芷", "顾长风"})
      insert("INSERT INTO character (project_id, name, role) VALUES (?1, ?2, '配角')", work_, std::string(name));
    insert("INSERT INTO worldbuilding (project_id, category, term, description) VALUES (?1, '势力', '天剑宗', '北境第一宗门')",
           work_);
    insert("INSERT INTO timeline (project_id, time_label, event) VALUES (?1, '序章', '林家被灭')", work_);
  }

  // Plain chat replies in order, the last one repeated.
  void replies(std::vector<std::string> texts) {
    // Old scripts and recorded requests both go, so that in a loop the new replies are not queued
    // behind old ones and the request count starts again at zero.
    ai_.clear_scripts();
    ai_.clear_requests();
    for (auto& t : texts) ai_.script("POST", test::kChatPath, FakeReply::json_text(fake_ai::openai_completion(t)));
  }

  // The expected story context, built by the service's own assembler: the tests check where a
  // prompt places it, not its wording. The budget is the number of characters let in; 顾长风 is
  // inserted last of seven, so that name appears with 8 and not with 6. The ends are trimmed
  // because the prompts put their own line breaks around it.
  std::string context(std::uint64_t budget) {
    auto text = works::assemble_story_context(state().db, works::bible_story_context(work_, budget));
    // A failure is recorded here and gives an empty string, so the test goes on and its comparison
    // shows the difference.
    EXPECT_TRUE(text);
    return text ? std::string(text::trim_whitespace(*text)) : std::string();
  }

  // The messages of the only chat request so far.
  std::vector<ai::ChatMessage> sent() {
    auto requests = ai_.requests(test::kChatPath);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. With no request the result is empty, and callers check its size before indexing.
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::vector<ai::ChatMessage>{} : test::messages_of(requests.back());
  }

  // Wraps the fields in the "request" argument the commands take. This JSON type sorts its keys,
  // so the order in which a test lists them is not what gets sent.
  static std::string request(const nlohmann::json& fields) { return nlohmann::json{{"request", fields}}.dump(); }

  // A request's fields and the user message they must send.
  struct RequestCase {
    const char* name;
    nlohmann::json fields;
    std::string user;
  };
  // The only chat request sent `c.user` as its user message.
  void expect_user_message(const RequestCase& c) {
    const auto messages = sent();
    // Guards the index below. A failure here leaves this helper only, and the calling loop
    // continues with its next case.
    ASSERT_EQ(messages.size(), 2u) << c.name;
    EXPECT_EQ(messages[1].content, c.user) << c.name;
  }

  std::int64_t work_ = 0;
};

TEST_F(BibleAiTest, CharacterCardReadsTheReplyLenientlyAndAnswersSevenKeys) {
  add_provider(ai_);
  // Nearly each field has an unexpected shape. The number 17 becomes "17", the array is joined
  // with 、, the object becomes key：value pairs in sorted key order (内 before 外, though the reply
  // has them reversed), and the trait string is split at ，, / and the space. Null and the missing
  // relations give empty text; name and extra are dropped.
  replies({"```json\n"
           R"({"name":"别的名字","role":"主角","one_liner":17,"appearance":["黑发","金瞳"],)"
           R"("personality":{"外":"冷","内":"热"},"traits":"冷峻，寡言/ 护短","notes":null,"extra":1})"
           "\n```"});
  auto answer = ok("ai_generate_character",
                   request({{"project_id", work_}, {"name", " 林夜 "}, {"hint", " 少年剑客 "}}));
  // Comparing the dumped text checks the order of the keys along with the values.
  EXPECT_EQ(answer.dump(),
            R"({"role":"主角","one_liner":"17","appearance":"黑发、金瞳","personality":"内：热；外：冷",)"
            R"("relations":"","traits":["冷峻","寡言","护短"],"notes":""})");

  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 1u) << "a fenced reply needs no repair";
  const auto messages = test::messages_of(requests[0]);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (ai::ChatMessage{"system", std::string(kCardSystem)}));
  // The budget of 8 covers all seven characters of the work. Name and hint arrive trimmed.
  EXPECT_EQ(messages[1].content, "角色名：林夜\n定位提示：少年剑客\n\n" + context(8));
  EXPECT_NE(messages[1].content.find("顾长风"), std::string::npos) << "the card takes up to eight characters";
  const auto body = requests[0].json();
  EXPECT_NEAR(body["temperature"].get<double>(), 0.85, 1e-6);
  EXPECT_FALSE(body.contains("max_tokens"));
  // Neither a usage row nor a character may come from a draft: the count stays at the seven of the
  // set-up.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM ai_usage"), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM character"), 7) << "nothing is stored";
}

TEST_F(BibleAiTest, UserMessagesOfTheSingleEntryDrafts) {
  add_provider(ai_);
  exec("INSERT INTO project (title, deleted_at) VALUES ('已删', datetime('now'))");
  // The row just inserted has the highest id. Being marked as deleted, the work must be treated as
  // if none had been named.
  const auto deleted = int_of("SELECT MAX(id) FROM project");
  const std::string ctx6 = context(6);
  // Checks the expectation itself: if six characters let the seventh in, the comparisons below
  // would prove nothing about the smaller budget.
  ASSERT_EQ(ctx6.find("顾长风"), std::string::npos) << "the other drafts see six characters";
  struct Case {
    const char* command;
    nlohmann::json fields;
    std::string_view system;
    std::string user;
  };
  // Blank, null and absent hints all leave out the hint line. A timeline entry with neither label
  // nor hint gets a general request instead, and one with a label alone keeps the line break after
  // it, as in "时间点/阶段：序章\n".
  const Case cases[] = {
      {"ai_generate_character", {{"name", "林夜"}, {"hint", " \n"}}, kCardSystem, "角色名：林夜"},
      {"ai_generate_character", {{"name", "林夜"}, {"project_id", deleted}}, kCardSystem, "角色名：林夜"},
      {"ai_generate_worldbuilding",
       {{"term", " 天剑宗 "}, {"hint", "改成魔门"}, {"project_id", work_}},
       kWorldSystem,
       "词条名：天剑宗\n参考/重写方向：改成魔门\n\n" + ctx6},
      {"ai_generate_worldbuilding", {{"term", "天剑宗"}, {"hint", nullptr}}, kWorldSystem, "词条名：天剑宗"},
      {"ai_generate_timeline_event", {{"project_id", work_}}, kTimelineSystem,
       "请基于作品设定构思一条关键时间线事件。\n" + ctx6},
      {"ai_generate_timeline_event", nlohmann::json::object(), kTimelineSystem, "请基于作品设定构思一条关键时间线事件。"},
      {"ai_generate_timeline_event", {{"label", " 序章 "}, {"hint", " "}}, kTimelineSystem, "时间点/阶段：序章\n"},
      {"ai_generate_timeline_event",
       {{"label", "十年前"}, {"hint", "林家被灭"}, {"project_id", work_}},
       kTimelineSystem,
       "时间点/阶段：十年前\n参考/重写方向：林家被灭\n\n" + ctx6},
  };
  for (const auto& c : cases) {
    // An empty object is a readable reply whose fields are all blank, so no repair follows and
    // `sent` finds exactly one request.
    replies({"{}"});
    ok(c.command, request(c.fields));
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 2u) << c.command;
    EXPECT_EQ(messages[0].content, c.system) << c.command;
    EXPECT_EQ(messages[1].content, c.user) << c.command << " " << c.fields.dump();
  }
}

TEST_F(BibleAiTest, WorldAndTimelineDraftsAnswerTheirRecordAsRead) {
  add_provider(ai_);
  // The words before and after the object are skipped, and the extra name is dropped.
  replies({R"(好的：{"category":"宗门","term":"天剑门","description":"北境宗门","name":"x"} 完)"});
  EXPECT_EQ(ok("ai_generate_worldbuilding", request({{"term", "天剑宗"}})).dump(),
            R"({"category":"宗门","term":"天剑门","description":"北境宗门"})")
      << "the term comes back as the model wrote it";
  // The requested label 序章 is not copied into the answer: a time_label the model left out stays
  // empty.
  replies({R"({"event":"入山"})"});
  EXPECT_EQ(ok("ai_generate_timeline_event", request({{"label", "序章"}})).dump(),
            R"({"time_label":"","event":"入山"})");
}

TEST_F(BibleAiTest, BlankRequiredTextsAreRefusedBeforeAnyProvider) {
  struct Case {
    const char* command;
    nlohmann::json fields;
    const char* code;
    const char* message;
  };
  // No provider is set up in this test. A blank text must still give INVALID_INPUT, which shows
  // that it is checked first; the last two cases have acceptable input and therefore get as far as
  // the provider error.
  const Case cases[] = {
      {"ai_generate_character", {{"name", " \t"}}, "INVALID_INPUT", "参数无效: 角色名不能为空"},
      {"ai_generate_worldbuilding", {{"term", ""}}, "INVALID_INPUT", "参数无效: 词条名不能为空"},
      {"ai_suggest_settings", {{"premise", "\n "}}, "INVALID_INPUT", "参数无效: 请先提供一句话设定或大纲摘要"},
      {"ai_extract_settings", {{"text", "   \n\n  "}}, "INVALID_INPUT", "参数无效: 没有可提取的正文"},
      {"ai_generate_character_prompt", {{"name", "  "}}, "INVALID_INPUT", "参数无效: 角色名不能为空"},
      // Nothing is required of a timeline entry: it goes on to the provider.
      {"ai_generate_timeline_event", nlohmann::json::object(), "PROVIDER_NOT_CONFIGURED",
       "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用"},
      {"ai_generate_character", {{"name", "林夜"}}, "PROVIDER_NOT_CONFIGURED",
       "尚未配置聊天 AI 供应商，请在 设置 → 聊天 添加并启用"},
  };
  for (const auto& c : cases) {
    auto e = err(c.command, request(c.fields));
    EXPECT_EQ(e["code"], c.code) << c.command << " " << e.dump();
    EXPECT_EQ(e["message"], c.message) << c.command;
  }
  // A missing required field is the frame's argument error.
  for (const char* command : {"ai_generate_character", "ai_generate_worldbuilding", "ai_suggest_settings",
                              "ai_extract_settings", "ai_generate_character_prompt"}) {
    // An empty object differs from a blank text: the field is absent, so the request cannot even
    // be read. Searching the dumped error works whatever its JSON shape.
    auto e = err(command, request(nlohmann::json::object()));
    EXPECT_NE(e.dump().find("missing field"), std::string::npos) << command << " " << e.dump();
  }
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(BibleAiTest, SettingDraftSendsTheOutlineAndTheKindsAndAnswersTheDraftUnfiltered) {
  add_provider(ai_);
  // Titles and outlines are trimmed, and a chapter with only a title keeps its separator: "第一章 |
  // ".
  add_chapter(work_, " 第一章 ", "", 0);
  add_chapter(work_, " ", "", 1);  // neither title nor outline: no line
  add_chapter(work_, "第二章", "", 2, " 雨夜遇袭 ");
  std::string ten;
  // Ten characters, more than the 3-6 the prompt asks for.
  for (int i = 0; i < 10; ++i) ten += fmt::format("{}{{\"name\":\"角色{}\"}}", i ? "," : "", i);
  replies({R"({"characters":[)" + ten + R"(],"worldbuilding":[{"term":"天剑宗"}]})"});

  // The blank outline counts as none, so the chapters of the work stand in for it. Of the kinds,
  // character is written as 角色 and the unknown plot is left out.
  auto answer = ok("ai_suggest_settings", request({{"project_id", work_},
                                                   {"premise", " 少年得断剑 "},
                                                   {"genre", " 玄幻 "},
                                                   {"outline", "  "},
                                                   {"kinds", {"character", "plot"}}}));
  ASSERT_EQ(answer["characters"].size(), 10u) << "the counts of the prompt are not enforced";
  // An entry with just a name is filled up with blank fields and an empty trait list.
  EXPECT_EQ(answer["characters"][9].dump(),
            R"({"name":"角色9","role":"","one_liner":"","appearance":"","personality":"","relations":"","traits":[],"notes":""})");
  EXPECT_EQ(answer["worldbuilding"].dump(), R"([{"category":"","term":"天剑宗","description":""}])")
      << "kinds do not filter the draft";
  EXPECT_EQ(answer["timeline"], nlohmann::ordered_json::array());
  // The first 15 characters are exactly {"characters":[, so this pins the list that leads the
  // answer.
  EXPECT_EQ(answer.dump().substr(0, 15), R"({"characters":[)");

  const auto messages = sent();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].content, kSettingSystem);
  // The order is premise and genre, story context, outline, name rule, kinds. The name rule refers
  // to the outline and so has to follow it.
  EXPECT_EQ(messages[1].content,
            "一句话设定 / 大纲摘要：少年得断剑\n题材：玄幻\n\n" + context(6) +
                "\n\n【已定大纲】\n第一章 | \n第二章 | 雨夜遇袭" + std::string(kNameRule) +
                "\n\n本次只需产出以下类别：角色；其余类别一律返回空数组 []。");
  EXPECT_NEAR(ai_.requests(test::kChatPath)[0].json()["temperature"].get<double>(), 0.85, 1e-6);
}

TEST_F(BibleAiTest, SettingDraftOutlineSection) {
  add_provider(ai_);
  // 500 characters over the limit: 4000 are kept and "…" marks the cut.
  const std::string long_outline(4500, 'x');
  // An empty list of kinds behaves like a missing one and adds no line. Where kinds are given,
  // they keep the order of the request. A work without chapters still adds its context, but
  // neither an outline section nor the name rule.
  const RequestCase cases[] = {
      {"the request's outline, trimmed",
       {{"premise", "少年得断剑"}, {"outline", " 1. 入山 | 拜师 "}, {"kinds", nlohmann::json::array()}},
       "一句话设定 / 大纲摘要：少年得断剑\n\n【已定大纲】\n1. 入山 | 拜师" + std::string(kNameRule)},
      {"a long outline is cut",
       {{"premise", "少年得断剑"}, {"outline", long_outline}},
       "一句话设定 / 大纲摘要：少年得断剑\n\n【已定大纲】\n" + std::string(4000, 'x') + "…" + std::string(kNameRule)},
      {"neither an outline nor a work", {{"premise", "少年得断剑"}, {"genre", ""}}, "一句话设定 / 大纲摘要：少年得断剑"},
      {"a work without chapters",
       {{"premise", "少年得断剑"}, {"project_id", work_}, {"kinds", {"timeline", "worldbuilding"}}},
       "一句话设定 / 大纲摘要：少年得断剑\n\n" + context(6) +
           "\n\n本次只需产出以下类别：时间线、世界观；其余类别一律返回空数组 []。"},
  };
  for (const auto& c : cases) {
    replies({"{}"});
    ok("ai_suggest_settings", request(c.fields));
    expect_user_message(c);
  }
}

TEST_F(BibleAiTest, UnreadableSettingRepliesGetOneRepair) {
  add_provider(ai_);
  // Set up before the command runs, so that the warning about the repair is caught.
  test::LogCapture logs{std::string(ai::kAiLogTarget)};
  // A null list makes the first reply unreadable, whereas the second leaves out two lists
  // altogether and is accepted. Null and absent are thus not the same here, unlike in the text
  // fields of a character card.
  replies({R"({"characters":[],"timeline":null})", R"({"characters":[{"name":"林夜"}]})"});
  auto answer = ok("ai_suggest_settings", request({{"premise", "少年得断剑"}}));
  EXPECT_EQ(answer["characters"][0]["name"], "林夜");
  EXPECT_EQ(answer["timeline"], nlohmann::ordered_json::array()) << "a missing list is empty";
  auto requests = ai_.requests(test::kChatPath);
  ASSERT_EQ(requests.size(), 2u);
  const auto repair = test::messages_of(requests[1]);
  // The repair continues the conversation: the two original messages, then the faulty reply as the
  // assistant's turn, then the instruction to correct it.
  ASSERT_EQ(repair.size(), 4u);
  EXPECT_EQ(repair[2], (ai::ChatMessage{"assistant", R"({"characters":[],"timeline":null})"}));
  EXPECT_EQ(repair[3].content, ai::json_repair_instruction(true));
  // The repair runs at 0.2 instead of the draft's 0.85.
  EXPECT_NEAR(requests[1].json()["temperature"].get<double>(), 0.2, 1e-6);
  EXPECT_TRUE(logs.contains("设定草稿 JSON 解析失败，发起一次修复重试"));

  // A reply that holds no object is repaired, not read as an empty draft;
  // nor are seeds given as arrays of their values.
  struct Shape {
    const char* command;
    nlohmann::json fields;
    std::string first, second, expected;
  };
  // Each first reply is valid JSON of the wrong shape, and each second one is accepted. For the
  // setting draft that second reply is "{}", which gives three empty lists: an empty object is an
  // answer, an array is not.
  const Shape shapes[] = {
      {"ai_generate_character", {{"name", "林夜"}}, "[]", R"({"role":"主角"})",
       R"({"role":"主角","one_liner":"","appearance":"","personality":"","relations":"","traits":[],"notes":""})"},
      {"ai_generate_worldbuilding", {{"term", "天剑宗"}}, R"(["势力","天剑宗"])", R"({"term":"天剑宗"})",
       R"({"category":"","term":"天剑宗","description":""})"},
      {"ai_generate_timeline_event", nlohmann::json::object(), "[]", R"({"event":"入山"})",
       R"({"time_label":"","event":"入山"})"},
      {"ai_suggest_settings", {{"premise", "少年得断剑"}}, R"({"timeline":[["序章","入山"]]})", "{}",
       R"({"characters":[],"worldbuilding":[],"timeline":[]})"},
      {"ai_extract_settings", {{"text", "林夜拔剑。"}}, "[]", R"({"timeline":[{"event":"拔剑"}]})",
       R"({"characters":[],"worldbuilding":[],"timeline":[{"time_label":"","event":"拔剑"}]})"},
  };
  for (const auto& s : shapes) {
    replies({s.first, s.second});
    EXPECT_EQ(ok(s.command, request(s.fields)).dump(), s.expected) << s.command;
    // One request for the draft and one for the repair.
    EXPECT_EQ(ai_.requests(test::kChatPath).size(), 2u) << s.command;
  }

  // Unreadable twice: the label of each operation leads the error.
  struct Case {
    const char* command;
    nlohmann::json fields;
    const char* label;
  };
  const Case cases[] = {
      {"ai_suggest_settings", {{"premise", "少年得断剑"}}, "设定草稿"},
      {"ai_extract_settings", {{"text", "林夜拔剑。"}}, "设定提取"},
      {"ai_generate_character", {{"name", "林夜"}}, "角色卡"},
      {"ai_generate_worldbuilding", {{"term", "天剑宗"}}, "世界观草稿"},
      {"ai_generate_timeline_event", nlohmann::json::object(), "时间线草稿"},
  };
  for (const auto& c : cases) {
    // Scripted once and served again for the repair, so both attempts fail. The reply repeats a
    // key and has an object where the drafts expect a list.
    replies({R"({"role":"a","role":"b","characters":{}})"});
    auto e = err(c.command, request(c.fields));
    EXPECT_EQ(e["code"], "INTERNAL") << c.command;
    const std::string message = e["message"];
    // The start and the end of the message are fixed: the label, then the model's raw reply. The
    // parser's own detail between them is left open.
    EXPECT_TRUE(message.starts_with(std::string(c.label) + "解析失败（已修复重试）: ")) << message;
    EXPECT_TRUE(message.ends_with(R"(；模型原文: {"role":"a","role":"b","characters":{}})")) << message;
    // The second failure is final; there is no third request.
    EXPECT_EQ(ai_.requests(test::kChatPath).size(), 2u) << c.command;
  }
}

TEST_F(BibleAiTest, ExtractionSamplesTheTextAndSendsTheContextAndKinds) {
  add_provider(ai_);
  exec("INSERT INTO project (title, deleted_at) VALUES ('已删', datetime('now'))");
  const auto deleted = int_of("SELECT MAX(id) FROM project");
  // 6000 characters is the longest text sent whole.
  const std::string whole = std::string(6000, 'a');
  // 9000 characters in three runs of different letters: the first 4000 (h) and the last 2000 (t)
  // are kept, and the 3000 of m in between give way to the omission mark.
  const std::string long_text = std::string(4000, 'h') + std::string(3000, 'm') + std::string(2000, 't');
  // The excerpt is sent with its outer spaces and line breaks, although a text of nothing but
  // blanks is refused. The story context, when there is one, stands before it.
  const RequestCase cases[] = {
      {"6000 characters are sent whole, with the work's story bible",
       {{"text", whole}, {"project_id", work_}},
       context(8) + "\n\n【小说正文节选】\n" + whole},
      {"a longer text keeps its head and tail, untrimmed",
       {{"text", long_text}, {"kinds", {"timeline", "character"}}},
       "【小说正文节选】\n" + std::string(4000, 'h') + "\n……（中间略）……\n" + std::string(2000, 't') +
           "\n\n本次只需产出以下类别：时间线、角色；其余类别一律返回空数组 []。"},
      {"a deleted work adds no context; unknown kinds add no line",
       {{"text", " 林夜拔剑。\n"}, {"project_id", deleted}, {"kinds", {"plot"}}},
       "【小说正文节选】\n 林夜拔剑。\n"},
  };
  for (const auto& c : cases) {
    // The reply holds a worldbuilding entry in each round, even when the kinds ask for timeline
    // and character only, to show that the answer is not filtered.
    replies({R"({"characters":[{"name":"林夜"}],"worldbuilding":[{"term":"断剑"}]})"});
    auto answer = ok("ai_extract_settings", request(c.fields));
    EXPECT_EQ(answer["worldbuilding"].size(), 1u) << c.name << ": returned as it came";
    expect_user_message(c);
    EXPECT_NEAR(ai_.requests(test::kChatPath)[0].json()["temperature"].get<double>(), 0.4, 1e-6);
  }
  // Each round clears the recorded requests, so this reads the message of the last case.
  const auto system = sent().at(0).content;
  EXPECT_NE(system.find(kExtractStructure), std::string::npos) << system;
  for (const char* rule : {"【作品】", "【设定集】", "12 个", "不要编造"})
    EXPECT_NE(system.find(rule), std::string::npos) << rule;
  // Makes sure that the context expected in the first case really held the seventh character.
  EXPECT_NE(context(8).find("顾长风"), std::string::npos);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM character"), 7) << "nothing is stored";
}

// The import's stop: a cancel through the request id drops an extraction
// that a silent service holds (the first request, then the repair) and
// ends it as Cancelled; one that overtakes its call keeps it from the service.
TEST_F(BibleAiTest, ACancelThroughTheRequestIdEndsTheExtraction) {
  using namespace std::chrono_literals;
  add_provider(ai_);
  // The request id stands beside "request", not inside it.
  const auto with_id = [&](std::string_view id) {
    return nlohmann::json{{"request", {{"text", "林夜拔剑。"}, {"project_id", work_}}}, {"requestId", id}}.dump();
  };
  // The number of the request that is held back: 1 is the extraction itself, 2 its repair.
  for (const std::size_t silent : {1u, 2u}) {
    SCOPED_TRACE(silent);
    ai_.clear_scripts();
    ai_.clear_requests();
    // Before a silent repair, a reply that needs one.
    if (silent == 2) ai_.script("POST", test::kChatPath, test::completion("不是 JSON"));
    // The delay is far longer than the wait below, so the service's own reply does not end the
    // call during the test's normal course.
    ai_.script("POST", test::kChatPath, test::completion("{}").with_head_delay(120s));
    const std::string id = fmt::format("extract-{}", silent);
    // The call blocks until it ends, so it runs on its own thread while the test cancels it. The
    // future is declared after the id it refers to; on an early return it is destroyed first and
    // waits for the thread, which keeps the captured references valid.
    auto running = std::async(std::launch::async, [&] { return invoke("ai_extract_settings", with_id(id)); });
    // Waits up to 2000 × 5 ms = 10 s for the held request to reach the service. Cancelling sooner
    // would test the overtaking cancel, or for the repair a stop during the first request.
    for (int i = 0; i < 2000 && ai_.request_count() < silent; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ai_.request_count(), silent);
    expect_stopped(running, id, "the extraction");
    // A fatal failure inside the helper ends the helper alone, so the test has to stop itself.
    if (HasFatalFailure()) return;
    EXPECT_EQ(ai_.request_count(), silent) << "a stopped request is not retried";
    // The id must be released once the call has ended.
    EXPECT_FALSE(state().ai_requests.contains(id));
  }

  expect_overtaken("ai_extract_settings", with_id("early"));
}

TEST_F(BibleAiTest, CharacterImagePromptIsOneRequestAnsweredTrimmed) {
  const auto provider = add_provider(ai_);
  struct Case {
    nlohmann::json fields;
    std::string user;
  };
  // Blank appearance and blank traits leave no line, and the remaining traits are trimmed and
  // joined with 、. The work adds nothing to the message, and an id without a work, 9999, is no
  // error.
  const Case cases[] = {
      {{{"name", " 林夜 "}}, "角色名：林夜"},
      {{{"name", "林夜"}, {"appearance", " "}, {"traits", {" ", ""}}}, "角色名：林夜"},
      {{{"name", "林夜"}, {"appearance", " 黑发金瞳 "}, {"traits", {" 冷峻 ", " ", "寡言"}}, {"project_id", work_}},
       "角色名：林夜\n外貌：黑发金瞳\n特征标签：冷峻、寡言"},
      {{{"name", "林夜"}, {"traits", {"冷峻"}}, {"provider_id", provider}, {"project_id", 9999}},
       "角色名：林夜\n特征标签：冷峻"},
  };
  for (const auto& c : cases) {
    // The answer is plain text, not JSON, so it needs no repair step; just the blanks around it
    // are removed.
    replies({"\n  少年，黑发金瞳，正面半身肖像。 \n"});
    EXPECT_EQ(ok("ai_generate_character_prompt", request(c.fields)), "少年，黑发金瞳，正面半身肖像。");
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (ai::ChatMessage{"system", std::string(kImagePromptSystem)}));
    EXPECT_EQ(messages[1], (ai::ChatMessage{"user", c.user})) << c.fields.dump();
    const auto body = ai_.requests(test::kChatPath)[0].json();
    EXPECT_NEAR(body["temperature"].get<double>(), 0.7, 1e-6);
    EXPECT_FALSE(body.contains("max_tokens"));
  }

  // A transient failure is not retried; a named provider that does not exist
  // is not replaced by the default one.
  ai_.clear_scripts();
  ai_.clear_requests();
  // 503 is the kind of failure a retry might cure, which makes the count of one request
  // meaningful.
  ai_.script("POST", test::kChatPath, FakeReply::error(503, "busy"));
  EXPECT_EQ(err("ai_generate_character_prompt", request({{"name", "林夜"}}))["code"], "PROVIDER_SERVER_ERROR");
  EXPECT_EQ(ai_.request_count(), 1u);
  // An id 50 above the one existing provider has no row. The count below stays at one, so the
  // lookup fails before anything is sent.
  auto missing = err("ai_generate_character_prompt", request({{"name", "林夜"}, {"provider_id", provider + 50}}));
  EXPECT_EQ(missing["code"], "NOT_FOUND");
  EXPECT_EQ(missing["message"], fmt::format("未找到: 供应商 '{}' 不存在", provider + 50));
  EXPECT_EQ(ai_.request_count(), 1u);
}

}  // namespace
}  // namespace scrivane::writing
