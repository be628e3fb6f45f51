// The reader of the model's storyboard reply: one strict JSON array of
// draft objects, all or nothing.
#include <gtest/gtest.h>

#include "services/storyboard/split/draft_reply.h"
#include "services/writing/writing_support.h"

namespace scrivane::storyboard {
namespace {

TEST(ParseShotDrafts, RefusedReplies) {
  // Text around the array is refused even if the array itself is good, so prose must be removed
  // before this reader is called. Null is no substitute for a missing string or list, and a
  // repeated known key fails the reply rather than letting one value win.
  const char* refused[] = {
      "",
      "   ",
      R"({"shots":[{"scene":"雨巷"}]})",
      R"(好的，分镜如下：[{"scene":"雨巷"}])",
      R"([{"scene":"雨巷"}] 以上。)",
      R"([{"characters":"林夜、苏晴"}])",
      R"([{"characters":null}])",
      R"([{"shot_type":3}])",
      R"([{"dialogue":null}])",
      R"([{"scene":"a"},])",
      "[{\"scene\":\"a\"} // 注释\n]",
      R"([null])",
      R"(["镜头一"])",
      R"([{"scene":"a","scene":"b"}])",
      R"([{"point_index":1,"point_index":2}])",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_shot_drafts(text)) << text;
}

TEST(ParseShotDrafts, ReadReplies) {
  auto empty = parse_shot_drafts(" [ ] \n");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  // Unknown keys are skipped, even when repeated, and "Scene" or "场景" is no alias for "scene". The
  // point fields are lenient where the others are strict: " 3 " reads as 3, while "三" or an object
  // just leaves the field unset.
  auto drafts = parse_shot_drafts(
      R"([{}, {"scene":"  雨巷  ","Scene":"别名","场景":"中文","characters":["林夜","苏晴"],"point_index":" 3 ",)"
      R"("shot_no":1,"extra":{"x":1,"x":2},"extra":[]}, {"point_index":"三","point_id":{"a":1},"image_prompt":"夜"}])");
  ASSERT_TRUE(drafts) << drafts.error();
  ASSERT_EQ(drafts->size(), 3u);
  EXPECT_EQ((*drafts)[0], shots::ShotDraft{});
  EXPECT_EQ((*drafts)[1].scene, "  雨巷  ");
  EXPECT_EQ((*drafts)[1].characters, (std::vector<std::string>{"林夜", "苏晴"}));
  EXPECT_EQ((*drafts)[1].point_index, 3);
  EXPECT_FALSE((*drafts)[2].point_index);
  EXPECT_FALSE((*drafts)[2].point_id);
  EXPECT_EQ((*drafts)[2].image_prompt, "夜");
}

TEST(ParseShotDrafts, NestingLimitAndFaultPosition) {
  // The array is the first level: 127 levels are read, 128 are not.
  const auto nested = [](std::size_t levels) {
    // For 127 levels inner is 125: the outer array, the object and 125 nested arrays. The unsigned
    // subtraction needs levels to be at least 2. The nesting sits under an unknown key, so skipped
    // values count towards the limit too.
    const std::size_t inner = levels - 2;  // the array, the element, then the value of an unknown key
    return "[{\"x\":" + test::repeat("[", inner) + test::repeat("]", inner) + "}]";
  };
  EXPECT_TRUE(parse_shot_drafts(nested(127)));
  EXPECT_FALSE(parse_shot_drafts(nested(128)));

  auto wrong = parse_shot_drafts("[\n  {\"scene\": \"a\"},\n  {\"scene\": 1}\n]");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("line 3"), std::string::npos) << wrong.error();
}

}  // namespace
}  // namespace scrivane::storyboard
