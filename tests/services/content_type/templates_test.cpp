// Golden tests of the content templates: a request in, the exact messages out.
#include <gtest/gtest.h>

#include <string>

#include "services/content_type/mod.h"
#include "services/content_type/novel.h"
#include "services/writing/golden_texts.h"
#include "services/writing/writing_support.h"

namespace scrivane::content_type {
namespace {

using namespace test::golden;
using test::expect_messages;
using test::repeat;
using test::sub;

// ---- lookup and capabilities --------------------------------------------------------

TEST(ContentTemplateTest, IdsAreComparedByteForByte) {
  // A content type picks its own template on an exact byte match only; no trimming or case folding
  // comes first. "Novel", " free", "kids " and the empty string therefore all land on the novel
  // template, which is the fallback and not an error.
  struct Case {
    std::string content_type, id;
  } cases[] = {
      {"novel", "novel"},  {"Novel", "novel"}, {" free", "novel"},  {"", "novel"},
      {"kids ", "novel"},  {"free", "free"},   {"kids", "kids"},    {"course", "course"},
      {"science_video", "science_video"},
  };
  // The streamed content type names the failing row, since several rows share the expected id
  // "novel".
  for (const auto& c : cases) EXPECT_EQ(content_template_for(c.content_type).id(), c.id) << c.content_type;
  // The published list is exactly the templates' ids: each gives its own.
  for (std::string_view id : kContentTypeIds) EXPECT_EQ(content_template_for(id).id(), id);
  // The published traits have one row per id, in the same order.
  ASSERT_EQ(std::size(kContentTypeTraits), std::size(kContentTypeIds));
  // The two arrays are paired by index, so a reordered row fails here even when both hold the same
  // ids. The ASSERT on the sizes has to come first: it ends the test on a mismatch, which keeps
  // this loop from reading past the shorter traits array.
  for (std::size_t i = 0; i < std::size(kContentTypeIds); ++i) EXPECT_EQ(kContentTypeTraits[i].id, kContentTypeIds[i]);
}

// The rows give story bible, image generation and footage kind in that order. Adding a content
// type needs a row here as well, because this table is written out by hand and does not walk the
// published id list.
TEST(ContentTemplateTest, CapabilitiesFollowTheTable) {
  struct Case {
    std::string id;
    bool bible, image;
    FootageKind footage;
  } cases[] = {
      {"novel", true, true, FootageKind::None},
      {"free", true, true, FootageKind::General},
      {"kids", true, true, FootageKind::None},
      {"course", false, true, FootageKind::General},
      {"science_video", false, true, FootageKind::General},
  };
  for (const auto& c : cases) {
    const auto& t = content_template_for(c.id);
    EXPECT_EQ(t.has_story_bible(), c.bible) << c.id;
    EXPECT_EQ(t.has_image_generation(), c.image) << c.id;
    EXPECT_EQ(t.footage_kind(), c.footage) << c.id;
    // No column exists for the product card, as all five templates answer false.
    EXPECT_FALSE(t.has_product_card()) << c.id;
  }
}

// Only an opening brace directly followed by a closing one is a placeholder, so JSON samples
// inside a prompt survive filling.
TEST(ContentTemplateTest, FillReplacesPlaceholdersInOrderAndLeavesOtherBraces) {
  EXPECT_EQ(fill("a{}b{}c", {"1", "2"}), "a1b2c");
  // The value is itself "{}" and must come out as plain text: inserted values are not scanned
  // again for placeholders.
  EXPECT_EQ(fill(R"({"title":""} {})", {"{}"}), R"({"title":""} {})");
  // With too few values the remaining placeholders stay in the text; with too many, as in the next
  // check, the surplus is ignored. Neither case is an error.
  EXPECT_EQ(fill("{}{}", {"x"}), "x{}");
  EXPECT_EQ(fill("无", {"x"}), "无");
}

// ---- novel -------------------------------------------------------------------------

std::string novel_topic_system(std::string_view count) {
  // The count appears in both of the first two lines, so both are filled with the same number. The
  // format part is appended without filling.
  return sub(kNovelTopicOpening, {count}) + "\n" + sub(kNovelTopicSecond, {count}) + "\n" +
         std::string(kNovelTopicFormat);
}

TEST(NovelTemplateTest, BrainstormGolden) {
  content_type::TopicRequest r;
  // The padding is trimmed before the idea goes into the message.
  r.idea = "  重生回到高考前  ";
  r.genre = "都市";
  r.audience = "男频";
  r.length = "长篇";
  r.market = "番茄";
  // The request sets no count, so the system prompt shows the default of 4. The user lines keep a
  // fixed order: idea, genre, audience, length, market.
  expect_messages(novel_template().brainstorm_messages(r), novel_topic_system("4"),
                  "灵感：重生回到高考前\n题材倾向：都市\n目标读者：男频\n篇幅：长篇\n市场倾向：番茄");
}

TEST(NovelTemplateTest, BrainstormCountAndAnyValues) {
  // An unset count becomes 4, and a given one is clamped to 1 through 8: 0 gives 1, 3 stays 3, 9
  // gives 8. The pair type is spelled out on the first element so that the others can be bare
  // braces.
  for (auto [count, shown] : {std::pair<std::optional<Count>, const char*>{std::nullopt, "4"},
                              {0u, "1"}, {3u, "3"}, {9u, "8"}}) {
    content_type::TopicRequest r;
    r.count = count;
    EXPECT_EQ(novel_template().brainstorm_messages(r)[0].content, novel_topic_system(shown)) << shown;
  }
  // "不限" means no preference. Genre and audience drop their line for it, also when it is padded
  // with spaces, but length keeps the line and shows the word. A blank idea is replaced by a
  // sentence asking for a free recommendation.
  content_type::TopicRequest r;
  r.idea = "   ";
  r.genre = "不限";
  r.audience = " 不限 ";
  r.length = "不限";
  EXPECT_EQ(novel_template().brainstorm_messages(r)[1].content,
            "灵感：（无，请全自动推荐当下流行且适合新人上手的方向）\n篇幅：不限");
}

TEST(NovelTemplateTest, StructureGolden) {
  content_type::OutlineRequest r;
  r.premise = " 少年得断剑 ";
  r.genre = "玄幻";
  r.length = "百万字";
  r.perspective = "第三人称";
  r.tone = "热血";
  r.chapter_count = 4;
  r.content_mode = "single";  // not read by the novel
  expect_messages(novel_template().structure_messages(r), kNovelStructureSystem,
                  "一句话设定：少年得断剑\n题材：玄幻\n篇幅：百万字\n视角：第三人称\n基调：热血\n"
                  "期望章节数：约 4 章（请据此控制分卷数量与每卷章数）");

  // A chapter count of 0 counts as not given, and a blank tone drops its line. The premise line is
  // the exception: its label stays even with nothing after it.
  content_type::OutlineRequest empty;
  empty.chapter_count = 0;
  empty.tone = "  ";
  EXPECT_EQ(novel_template().structure_messages(empty)[1].content, "一句话设定：");
}

// The action is matched exactly, so "续写 " with a trailing space gets the general prompt, as do the
// empty string and the unlisted "改写".
TEST(NovelTemplateTest, AssistSystemByActionAndUserBlocks) {
  struct Case {
    std::string action, system;
  } cases[] = {
      {"续写", sub(kNovelContinue, {kStyleSentence})},
      {"润色", sub(kNovelPolish, {kStyleSentence})},
      {"扩写", sub(kNovelExpand, {kStyleSentence})},
      {"卡文", std::string(kNovelStuck)},
      {"续写 ", std::string(kNovelOther)},
      {"", std::string(kNovelOther)},
      {"改写", std::string(kNovelOther)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(novel_template().assist_messages(c.action, "x", std::nullopt, std::nullopt)[0].content, c.system)
        << c.action;

  // The arguments run action, text, instruction, context, while the message puts the context first
  // and the instruction last. Context and instruction are trimmed but the text is kept byte for
  // byte, because its indentation and line ends belong to the manuscript. The three newlines
  // before the last block are the text's own one plus the two of the separator.
  expect_messages(novel_template().assist_messages("续写", "  他推门而入。\n", " 多写对白 ", " 【作品】《断剑》 "),
                  sub(kNovelContinue, {kStyleSentence}),
                  "【设定参考】\n【作品】《断剑》\n\n【正文】\n  他推门而入。\n\n\n【额外要求】多写对白");
  // A blank instruction or context removes its whole block, label included.
  EXPECT_EQ(novel_template().assist_messages("润色", " 原文 ", "  ", "  ")[1].content, "【正文】\n 原文 ");
}

TEST(NovelTemplateTest, ChapterGolden) {
  // The rules are spelled out here up to the tail, which takes two values in order: the style
  // sentence, then the texture block.
  const std::string system =
      "你是资深中文网络小说写手。请根据提供的作品设定、前文与本章章纲，写出本章完整正文。要求：\n"
      "1) 与设定集保持一致是最高优先级，高于文笔与流畅：对本章每个出场角色，先回看上文【设定集】中的外貌（发色、瞳色、身高）、称谓、"
      "能力与性格，严格按角色卡来写；人物口吻、称谓以及前文已经交代过的事件都不得前后矛盾；情节与设定冲突时以设定为准，调整情节；\n"
      "2) 用场景、动作、对白和细节推进剧情（展示而不是告知），避免概述式叙述和大段内心独白；\n"
      "3) 有画面感、有节奏，有铺垫、有爽点的兑现，不写平铺直叙的流水账；\n" +
      sub(kNovelChapterTail, {kStyleSentence, kTextureBlock});
  // The arguments are context, title and instruction, all trimmed. The reminder closes the
  // message, after even the extra instruction.
  expect_messages(novel_template().chapter_messages("  【作品】《断剑》  ", " 雨夜 ", " 结尾留钩子 "), system,
                  "【作品】《断剑》\n\n【写作任务】请写出本章《雨夜》的完整正文。"
                  "若上文提供了【本章章纲】，请严格按章纲推进情节；若无章纲，则基于前文与设定自然展开。"
                  "\n【额外要求】结尾留钩子" +
                      std::string(kNovelChapterReminder));
  // An empty context leaves no leading blank lines, and a blank title yields "本章" without the
  // empty 《》 marks.
  expect_messages(novel_template().chapter_messages("", "  ", "   "), system,
                  "【写作任务】请写出本章的完整正文。"
                  "若上文提供了【本章章纲】，请严格按章纲推进情节；若无章纲，则基于前文与设定自然展开。" +
                      std::string(kNovelChapterReminder));
}

TEST(NovelTemplateTest, BlurbGoldenAndMiddleClip) {
  works::Project project;
  project.title = "  ";
  project.genre = "";
  expect_messages(novel_template().title_genre_blurb_messages(project, "正文"), kNovelBlurbSystem,
                  "【作品现状】当前书名：（未命名）；当前题材：（未填）\n\n【小说正文节选】\n正文");

  project.title = " 断剑 ";
  project.genre = "玄幻";
  // The excerpt has 6001 characters, one more than the clip keeps. The first 4000 and the last
  // 2000 remain with a marker between them, so exactly one 乙 is lost. The limits count characters,
  // not bytes; a byte count would cut these multibyte characters far earlier.
  const std::string excerpt = repeat("甲", 4000) + repeat("乙", 2001);
  EXPECT_EQ(novel_template().title_genre_blurb_messages(project, excerpt)[1].content,
            "【作品现状】当前书名：断剑；当前题材：玄幻\n\n【小说正文节选】\n" + repeat("甲", 4000) +
                "\n……（中间略）……\n" + repeat("乙", 2000));
}

// Comparing against the novel's output, not against golden text, lets a prompt change in the novel
// pass here as long as the free template follows it.
TEST(FreeTemplateTest, ReusesTheNovelPromptsOutsideTheSplit) {
  content_type::TopicRequest topic;
  content_type::OutlineRequest outline;
  outline.premise = "p";
  works::Project project;
  EXPECT_EQ(free_template().brainstorm_messages(topic), novel_template().brainstorm_messages(topic));
  EXPECT_EQ(free_template().structure_messages(outline), novel_template().structure_messages(outline));
  EXPECT_EQ(free_template().assist_messages("续写", "t", "i", "c"),
            novel_template().assist_messages("续写", "t", "i", "c"));
  EXPECT_EQ(free_template().chapter_messages("c", "t", "i"), novel_template().chapter_messages("c", "t", "i"));
  EXPECT_EQ(free_template().title_genre_blurb_messages(project, "e"),
            novel_template().title_genre_blurb_messages(project, "e"));
}

TEST(FreeTemplateTest, ShotCountFromDuration) {
  // The rows fit one shot per four seconds, rounded up, held between 3 and 40. For example, 18
  // seconds is 4.5 and gives 5, 1 second is raised to 3, and 200 seconds would be 50 but stops at
  // 40.
  struct Case {
    std::uint32_t secs, shots;
  } cases[] = {{1, 3}, {10, 3}, {14, 4}, {18, 5}, {60, 15}, {159, 40}, {200, 40}};
  for (const auto& c : cases) EXPECT_EQ(free_shot_count(c.secs), c.shots) << c.secs;
}

// ---- picture book, course, science video ------------------------------------------------

struct FamilyCase {
  std::string id;
  std::string_view topic_opening, topic_fields, topic_closing;
  // The genre, audience and length lines carry their own leading newline, so a skipped line leaves
  // no gap. The idea line comes first and has none; its no-idea variant has no placeholder to
  // fill.
  std::string idea_line, no_idea_line, genre_line, audience_line, length_line;
};

const FamilyCase kFamily[] = {
    {"kids", kKidsTopicOpening, kKidsTopicFields, kKidsTopicClosing, "想法/主题：{}",
     "想法：（无，请推荐适合低幼、温暖有教育意义、好画成插画的绘本方向）", "\n主题类型：{}", "\n适龄：{}", "\n篇幅：{}"},
    {"course", kCourseTopicOpening, kCourseTopicFields, kCourseTopicClosing, "想教的主题/技能：{}",
     "主题：（无，请推荐当下需求大、适合做成短视频课的实用技能方向）", "\n学科领域：{}", "\n目标学员：{}",
     "\n期望单节时长：{}"},
    {"science_video", kScienceTopicOpening, kScienceTopicFields, kScienceTopicClosing, "灵感/主题：{}",
     "灵感/主题：（无，请推荐当下大众感兴趣、适合入门创作者上手的科普方向）", "\n领域倾向：{}", "\n目标受众：{}",
     "\n期望时长/篇幅：{}"},
};

TEST(FamilyTemplateTest, BrainstormGolden) {
  for (const auto& f : kFamily) {
    const auto& t = content_template_for(f.id);
    // The clamp matches the novel's: unset gives 4, 0 gives 1 and 20 gives 8.
    for (auto [count, shown] : {std::pair<std::optional<Count>, const char*>{std::nullopt, "4"},
                                {0u, "1"}, {20u, "8"}}) {
      content_type::TopicRequest r;
      r.count = count;
      r.idea = " 刷牙 ";
      r.genre = "习惯";
      r.audience = "不限";
      r.length = "不限";
      r.market = "温馨";
      // The count is filled into the opening only. As with the novel, "不限" drops the audience line
      // but is printed for the length.
      expect_messages(t.brainstorm_messages(r),
                      sub(f.topic_opening, {shown}) + "\n" + std::string(kFamilyTopicFormat) + "\n" +
                          std::string(f.topic_fields) + "\n" + std::string(f.topic_closing),
                      sub(f.idea_line, {"刷牙"}) + sub(f.genre_line, {"习惯"}) + sub(f.length_line, {"不限"}) +
                          "\n偏好：温馨");
    }
    // This covers what the loop above leaves out: a request without an idea, and an audience that
    // does get its line.
    content_type::TopicRequest bare;
    bare.audience = "3-6岁";
    EXPECT_EQ(t.brainstorm_messages(bare)[1].content, f.no_idea_line + sub(f.audience_line, {"3-6岁"})) << f.id;
  }
}

// Only the exact string "single" selects the single-work prompt. "Single", " single" and an unset
// mode all fall to the series one. The mode also changes the labels and the unit of the count: for
// kids, 12 means pages in a single book but stories in a series.
TEST(FamilyTemplateTest, StructureSingleOrSeries) {
  struct Case {
    std::string id;
    std::optional<std::string> mode;
    std::string_view system;
    std::string user;
  } cases[] = {
      {"kids", "single", kKidsSingleSystem, "故事主题：小熊刷牙\n主题类型：习惯养成\n篇幅：短\n期望页数：约 12 页"},
      {"kids", "series", kKidsSeriesSystem, "合集主题：小熊刷牙\n主题类型：习惯养成\n每集篇幅：短\n期望故事数：约 12 个故事"},
      {"kids", "Single", kKidsSeriesSystem, "合集主题：小熊刷牙\n主题类型：习惯养成\n每集篇幅：短\n期望故事数：约 12 个故事"},
      {"kids", " single", kKidsSeriesSystem, "合集主题：小熊刷牙\n主题类型：习惯养成\n每集篇幅：短\n期望故事数：约 12 个故事"},
      {"kids", std::nullopt, kKidsSeriesSystem, "合集主题：小熊刷牙\n主题类型：习惯养成\n每集篇幅：短\n期望故事数：约 12 个故事"},
      {"course", "single", kCourseSingleSystem, "课程主题/本节核心：小熊刷牙\n学科领域：习惯养成\n目标时长：短\n期望段落数：约 12 段"},
      {"course", std::nullopt, kCourseSeriesSystem, "课程主题：小熊刷牙\n学科领域：习惯养成\n每节时长：短\n期望节数：约 12 节"},
      {"science_video", "single", kScienceSingleSystem, "选题核心：小熊刷牙\n领域：习惯养成\n目标时长：短\n期望段落数：约 12 段"},
      {"science_video", "series", kScienceSeriesSystem, "系列主题：小熊刷牙\n领域：习惯养成\n每集时长：短\n期望分集数：约 12 集"},
  };
  for (const auto& c : cases) {
    content_type::OutlineRequest r;
    r.premise = " 小熊刷牙 ";
    r.genre = "习惯养成";
    r.length = "短";
    r.chapter_count = 12;
    r.perspective = "第一人称";  // not read by this family
    r.tone = "温暖";
    r.content_mode = c.mode;
    expect_messages(content_template_for(c.id).structure_messages(r), c.system, c.user);
  }
  // With no mode set the series label "课程主题：" appears, and the zero count adds no line.
  content_type::OutlineRequest bare;
  bare.chapter_count = 0;
  EXPECT_EQ(course_template().structure_messages(bare)[1].content, "课程主题：");
}

TEST(FamilyTemplateTest, AssistSystemsAndLabels) {
  struct Case {
    std::string id;
    std::string_view cont, polish, expand, stuck, other;
    std::string context_label, text_label;
  } cases[] = {
      {"kids", kKidsContinue, kKidsPolish, kKidsExpand, kKidsStuck, kKidsOther, "【设定/前文参考】\n", "【绘本正文】\n"},
      {"course", kCourseContinue, kCoursePolish, kCourseExpand, kCourseStuck, kCourseOther, "【资料参考】\n", "【讲稿】\n"},
      {"science_video", kScienceContinue, kSciencePolish, kScienceExpand, kScienceStuck, kScienceOther,
       "【资料参考】\n", "【口播稿】\n"},
  };
  for (const auto& c : cases) {
    const auto& t = content_template_for(c.id);
    EXPECT_EQ(t.assist_messages("续写", "x", {}, {})[0].content, c.cont);
    EXPECT_EQ(t.assist_messages("润色", "x", {}, {})[0].content, c.polish);
    EXPECT_EQ(t.assist_messages("扩写", "x", {}, {})[0].content, c.expand);
    EXPECT_EQ(t.assist_messages("卡文", "x", {}, {})[0].content, c.stuck);
    // One trailing space is enough to miss the action and reach the general prompt.
    EXPECT_EQ(t.assist_messages("卡文 ", "x", {}, {})[0].content, c.other);
    EXPECT_EQ(t.assist_messages("续写", " 正文 ", {}, "  ")[1].content, c.text_label + " 正文 ");
    // The instruction is passed before the context but printed after the text. Both are trimmed,
    // whereas the check above shows that the text keeps its spaces.
    EXPECT_EQ(t.assist_messages("续写", "正文", " 押韵 ", " 设定 ")[1].content,
              c.context_label + "设定\n\n" + c.text_label + "正文\n\n【额外要求】押韵");
  }
}

TEST(FamilyTemplateTest, ChapterGolden) {
  struct Case {
    std::string id;
    std::string_view system;
    std::string titled, untitled, rule;
  } cases[] = {
      {"kids", kKidsChapterSystem, "【任务】请写出《{}》这一集绘本的完整故事文字。", "【任务】请写出这一本绘本的完整故事文字。",
       "若上文提供了【本章章纲】，按它讲这个小故事即可，简单温暖、不跑题。"},
      {"course", kCourseChapterSystem, "【任务】请写出《{}》这一节的完整讲稿。", "【任务】请写出这一节课的完整讲稿。",
       "若上文提供了【本章章纲】，按它要教的点讲清即可，循序渐进、不跑题。"},
      {"science_video", kScienceChapterSystem, "【任务】请写出《{}》这一集的完整口播稿。",
       "【任务】请写出这一条科普短视频的完整口播稿。", "若上文提供了【本章章纲】，按它讲清这一个点即可，不要展开成长文。"},
  };
  for (const auto& c : cases) {
    const auto& t = content_template_for(c.id);
    // The rule follows the task sentence on the same line, and only the extra instruction starts a
    // new one. Unlike the novel, no reminder is added at the end.
    expect_messages(t.chapter_messages(" 上下文 ", " 第一集 ", " 短一点 "), c.system,
                    "上下文\n\n" + sub(c.titled, {"第一集"}) + c.rule + "\n【额外要求】短一点");
    expect_messages(t.chapter_messages("", " ", std::nullopt), c.system, c.untitled + c.rule);
  }
}

TEST(FamilyTemplateTest, BlurbTakesTheFirst4000Characters) {
  struct Case {
    std::string id;
    std::string_view system;
    std::string status, label;
  } cases[] = {
      {"kids", kKidsBlurbSystem, "【作品现状】当前书名：{}；当前主题：{}\n\n", "【绘本故事节选】\n"},
      {"course", kCourseBlurbSystem, "【作品现状】当前标题：{}；当前学科：{}\n\n", "【讲稿节选】\n"},
      {"science_video", kScienceBlurbSystem, "【作品现状】当前标题：{}；当前领域：{}\n\n", "【口播稿节选】\n"},
  };
  works::Project empty;
  works::Project named;
  named.title = " 刷牙歌 ";
  named.genre = " 习惯 ";
  // The excerpt is 5000 characters, one space and 4999 others. The leading space is not trimmed
  // and uses up one of the 4000 places, so 3999 of the repeated character remain. The rest is
  // dropped without a marker, where the novel would also keep the end of the text.
  const std::string excerpt = " " + repeat("字", 4999);
  for (const auto& c : cases) {
    const auto& t = content_template_for(c.id);
    expect_messages(t.title_genre_blurb_messages(empty, "x"), c.system,
                    sub(c.status, {"（未命名）", "（未填）"}) + c.label + "x");
    EXPECT_EQ(t.title_genre_blurb_messages(named, excerpt)[1].content,
              sub(c.status, {"刷牙歌", "习惯"}) + c.label + " " + repeat("字", 3999));
  }
}

}  // namespace
}  // namespace scrivane::content_type
