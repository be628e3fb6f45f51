// The storyboard split prompts, which read the work (art style) and, for the
// novel and free templates, the story context.
#include <gtest/gtest.h>

#include "services/content_type/mod.h"
#include "services/writing/golden_texts.h"
#include "services/writing/writing_support.h"

namespace scrivane::content_type {
namespace {

using namespace test::golden;

// A novel system prompt is checked in three parts: this opening, the field names in between, and
// the closing sentence with whatever is appended after it. The rest of the wording can change
// without touching these tests.
constexpr std::string_view kNovelSplitStart =
    "你是资深影视分镜师。请把给定小说章节正文拆解为分镜脚本，供云端文生图逐镜出图。"
    "严格只输出一个 JSON 数组，不要任何解释、开场白或 Markdown 代码围栏。";
constexpr std::string_view kNovelSplitEnd = "按关键画面/对白切镜，数量控制在 10-30 个。";
// The leading newline belongs to the sentence: it is appended straight after the shot count
// sentence and has to start a line of its own.
constexpr std::string_view kNovelArtStyle = "\n全片画风：水墨国风。每个 image_prompt 都要体现这一画风，保证全片风格统一。";

using test::repeat;

class SplitTest : public test::WritingTest {
 protected:
  // Instruction and duration stay unset unless given. The ids are not checked here, so a test can
  // ask for a work or chapter that does not exist.
  shots::StoryboardGenRequest request(std::int64_t project_id, std::int64_t chapter_id,
                               std::optional<std::string> instruction = std::nullopt,
                               std::optional<Count> duration = std::nullopt) {
    shots::StoryboardGenRequest r;
    r.project_id = project_id;
    r.chapter_id = chapter_id;
    r.instruction = std::move(instruction);
    r.duration_secs = duration;
    return r;
  }
  // Written with plain SQL, so surrounding spaces reach the table as given and the trimming seen
  // in the prompts must come from the code under test.
  void set_art_style(std::int64_t project_id, const std::string& style) {
    exec("UPDATE project SET art_style = ?2 WHERE id = ?1", project_id, style);
  }
};

// The text has 9000 characters and the prompt keeps 8000: two thirds from the head (5333) and the
// rest from the tail (2667), with a marker for the gap. So 667 of the 6000 雨 and 333 of the 3000 夜
// are dropped. The lengths count characters, not bytes, as each of these takes three bytes in
// UTF-8. Art style and instruction lose their outer spaces.
TEST_F(SplitTest, NovelSplitCarriesArtStyleContextClippedTextAndInstruction) {
  const auto work = add_project("断剑");
  set_art_style(work, " 水墨国风 ");
  // The stored body is empty, so the text in the prompt can only come from the argument of
  // split_messages; the row supplies just the outline.
  const auto chapter = add_chapter(work, "雨夜", "", 0, "林夜归镇");
  const std::string text = repeat("雨", 6000) + repeat("夜", 3000);

  auto split = novel_template().split_messages(state().db, request(work, chapter, " 多用远景 "), text);
  EXPECT_FALSE(split.point_ids);
  ASSERT_EQ(split.messages.size(), 2u);
  const auto& system = split.messages[0].content;
  EXPECT_TRUE(system.starts_with(kNovelSplitStart)) << system;
  EXPECT_TRUE(system.ends_with(std::string(kNovelSplitEnd) + std::string(kNovelArtStyle))) << system;
  std::size_t at = 0;
  // Each search starts at the previous hit, so the names must appear in this order. The opening
  // bracket ties a hit to the field's description: the art style sentence also names image_prompt,
  // but without a bracket.
  for (auto field : {"scene(", "shot_type(", "characters(", "action(", "dialogue(", "speaker(", "narration(",
                     "emotion(", "camera(", "angle(", "composition(", "lens(", "lighting(", "image_prompt(",
                     "negative_prompt("}) {
    auto found = system.find(field, at);
    // Must end the test: npos as the next starting point would make each later search fail too and
    // hide the first missing field.
    ASSERT_NE(found, std::string::npos) << field;
    at = found;
  }
  EXPECT_EQ(split.messages[1].content, "【作品】《断剑》\n\n【本章章纲】林夜归镇\n\n【本章正文】\n" + repeat("雨", 5333) +
                                           "\n……（中间略）……\n" + repeat("夜", 2667) + "\n\n【额外要求】多用远景");
}

// Absent data leaves its block out instead of failing the call. A style of spaces counts as none,
// the unknown chapter 999 drops the outline block, and the unknown work 4242 drops the title line
// as well.
TEST_F(SplitTest, NovelSplitWithoutArtStyleOrWork) {
  const auto work = add_project("断剑");
  set_art_style(work, "   ");
  auto blank = novel_template().split_messages(state().db, request(work, 999), "正文");
  EXPECT_TRUE(blank.messages[0].content.ends_with(kNovelSplitEnd));
  EXPECT_EQ(blank.messages[1].content, "【作品】《断剑》\n\n【本章正文】\n正文");

  auto missing = novel_template().split_messages(state().db, request(4242, 1), "正文");
  EXPECT_TRUE(missing.messages[0].content.ends_with(kNovelSplitEnd));
  EXPECT_EQ(missing.messages[1].content, "【本章正文】\n正文");
}

// The free template shares the novel's closing words but puts its own count sentence in place of
// the fixed 10-30 range, and it needs no chapter: the id is 0 and the text is the user's request.
TEST_F(SplitTest, FreeSplitTurnsTheChapterIntoTheUsersRequest) {
  const auto work = add_project("自由创作 1", "free");
  set_art_style(work, "水墨国风");
  // Used both for no duration and for a duration of 0, which is treated as not given. With a
  // duration the sentence names a target: 10 seconds in 3 shots is about 3.3 seconds each, 200
  // seconds in 40 shots is 5 each, both inside the stated 3-5.
  const std::string by_content(kFreeCountByContent);
  struct Case {
    std::optional<Count> duration;
    std::string count_sentence;
  } cases[] = {
      {std::nullopt, by_content},
      {0u, by_content},
      {10u, "全片约 10 秒，拆成约 3 个镜头（每镜约 3-5 秒，可上下浮动 2 个）。"},
      {200u, "全片约 200 秒，拆成约 40 个镜头（每镜约 3-5 秒，可上下浮动 2 个）。"},
  };
  for (const auto& c : cases) {
    auto split = free_template().split_messages(state().db, request(work, 0, "节奏快", c.duration), " 咖啡店开业 ");
    const auto& system = split.messages[0].content;
    EXPECT_TRUE(system.starts_with(
        "你是资深影视分镜师。请把用户给的创作需求（一句话创意 / 宣传或口播文案 / 完整脚本）拆解为分镜脚本，供云端文生图逐镜出图。"))
        << system;
    // The novel's task sentence must be gone, not merely preceded by the free one, or the prompt
    // would describe two different inputs.
    EXPECT_EQ(system.find("请把给定小说章节正文拆解为分镜脚本"), std::string::npos);
    // Fixes the order at the end of the prompt: count sentence, then art style, then the free
    // supplement.
    EXPECT_TRUE(system.ends_with("按关键画面/对白切镜，" + c.count_sentence + std::string(kNovelArtStyle) +
                                 std::string(kFreeSupplement)))
        << system;
    // The request text keeps its outer spaces here, since the user's script is passed on as typed.
    EXPECT_EQ(split.messages[1].content, "【作品】《自由创作 1》\n\n【创作需求 / 脚本】\n 咖啡店开业 \n\n【额外要求】节奏快");
  }
}

// These three templates differ from the novel one in two ways: the 20000 characters go in
// unclipped, and neither the work's title nor the chapter outline is sent. The user message is
// just a label and the trimmed text. Only the order of the two appended sentences varies: kids
// puts the art style before the extra request, the other two after it.
TEST_F(SplitTest, FamilySplitOrderOfAppendedSentencesAndWholeText) {
  struct Case {
    std::string id, art_sentence;
    bool art_first;
    std::string label;
  } cases[] = {
      {"kids", "\n全片画风：水彩。每页 image_prompt 都要体现这一画风，保证全本风格统一。", true, "【绘本故事】\n"},
      {"course", "\n全片画风：水彩。需 AI 出图的镜头（图表/文字卡/板书）的 image_prompt 都体现这一画风，保证全片统一。", false,
       "【讲稿】\n"},
      {"science_video",
       "\n全片画风：水彩。需 AI 出图的镜头（示意/图表/文字卡）的 image_prompt 都体现这一画风，保证全片统一。", false,
       "【口播稿】\n"},
  };
  const std::string text = repeat("讲", 20000);
  for (const auto& c : cases) {
    const auto work = add_project("作品", c.id);
    set_art_style(work, " 水彩 ");
    const auto chapter = add_chapter(work, "第一集", "", 0, "章纲不进拆镜");
    const auto& t = content_template_for(c.id);
    const std::string extra = "\n补充要求：更活泼";
    auto split = t.split_messages(state().db, request(work, chapter, " 更活泼 "), "\n" + text + "  ");
    const auto& system = split.messages[0].content;
    EXPECT_TRUE(system.ends_with(c.art_first ? c.art_sentence + extra : extra + c.art_sentence)) << c.id;
    // find returns the first hit, so comparing it with the offset counted back from the end also
    // proves that the sentence occurs nowhere earlier. Both sides are in bytes.
    EXPECT_EQ(system.find("\n全片画风："), system.size() - (c.art_first ? c.art_sentence.size() + extra.size()
                                                                        : c.art_sentence.size()))
        << c.id;
    EXPECT_EQ(split.messages[1].content, c.label + text) << c.id;
    EXPECT_FALSE(split.point_ids);

    // The chapter exists but the work does not, and no instruction is given, so neither sentence
    // may be appended.
    auto bare = t.split_messages(state().db, request(9999, chapter), "稿");
    EXPECT_EQ(bare.messages[0].content.find("全片画风"), std::string::npos) << c.id;
    EXPECT_EQ(bare.messages[0].content.find("补充要求"), std::string::npos) << c.id;
  }
}

// Needs no fixture: the request is left at its defaults and the new in-memory database holds no
// work, so what is checked is the template's own wording.
TEST(FamilySplitPromptTest, StoryboardPromptsStateTheirRules) {
  struct Case {
    std::string id;
    std::vector<std::string> pieces;
  } cases[] = {
      {"kids",
       {"你是资深儿童绘本插画分镜师。请把给定绘本故事拆成一页页画面（每页一图），供文生图逐页出图。",
        "严格只输出一个 JSON 数组，不要任何解释或 Markdown 代码围栏。每个元素字段：", "narration(", "image_prompt(",
        "scene(", "action(", "characters(", "negative_prompt(",
        "以下字段绘本一般不用,留空即可：dialogue、speaker、emotion、camera、angle、composition、lens、lighting。",
        "页数随故事长度,通常 8-24 页。"}},
      {"course",
       {"你是资深课程视频导演。请把给定讲稿拆成分镜，每镜标好画面类型与画面描述——图表/文字卡/板书类会用 AI 出图，课件/录屏/实拍类会去用真实素材。",
        "严格只输出一个 JSON 数组，不要任何解释或 Markdown 代码围栏。每个元素字段：", "narration(", "visual_kind(",
        "课件/图表/板书/录屏/实拍/文字卡", "image_prompt(", "柱状图 数据对比 增长趋势 简洁扁平风", "代码编辑器 界面操作",
        "action(", "scene(", "shot_type(",
        "以下字段课程不用，一律输出空字符串或空数组：dialogue、characters、speaker、emotion、camera、angle、composition、lens、lighting、negative_prompt。"}},
      {"science_video",
       {"你是资深科普视频导演。请把给定口播稿拆成分镜，每镜标好画面类型与画面描述——示意/图表/文字卡类会用 AI 出图，实拍类会去检索真实素材。",
        "严格只输出一个 JSON 数组，不要任何解释、开场白或 Markdown 代码围栏。每个元素字段：", "narration(", "visual_kind(",
        "实拍/图表/文字卡/示意", "image_prompt(", "浩瀚宇宙星空 无数星系旋转 深蓝紫色调 科技示意插画",
        "繁忙都市街道 车流 延时摄影", "action(", "scene(", "shot_type(", "远景/全景/中景/近景/特写",
        "以下字段科普不用，一律输出空字符串或空数组：dialogue、characters、speaker、emotion、camera、angle、composition、lens、lighting、negative_prompt。"}},
  };
  for (const auto& c : cases) {
    db::SharedDb db(db::Connection::open(":memory:").value());
    shots::StoryboardGenRequest r;
    const auto system = content_template_for(c.id).split_messages(db, r, "x").messages[0].content;
    EXPECT_TRUE(system.starts_with(c.pieces.front())) << c.id;
    std::size_t at = 0;
    // The pieces must appear in the listed order. Each search begins at the last hit and not after
    // it, so the opening is found again at 0; for the same reason a piece listed twice in a row
    // would match itself and prove nothing.
    for (const auto& piece : c.pieces) {
      auto found = system.find(piece, at);
      ASSERT_NE(found, std::string::npos) << c.id << ": " << piece;
      at = found;
    }
  }
}

}  // namespace
}  // namespace scrivane::content_type
