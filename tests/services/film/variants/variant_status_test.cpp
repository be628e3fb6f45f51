#include <gtest/gtest.h>

#include "services/film/variants/variant_fingerprint.h"
#include "services/film/variants/variant_plan.h"
#include "services/film/variants/variant_status.h"

namespace scrivane::film {
namespace {

using Json = nlohmann::json;

Json shot(std::int64_t id, const char* visual = "v", const char* audio = "a", std::string text = "t") {
  return {{"id", id}, {"visual", visual}, {"audio", audio}, {"text", text}, {"type", "y"}};
}
Json parts(Json shots, const char* fit = "f", const char* subtitle = "s") {
  return {{"fit", fit}, {"subtitle", subtitle}, {"transition", "x"}, {"bgm", "b"}, {"shots", std::move(shots)}};
}

TEST(VariantChanges, TextsInTheUsersWords) {
  const ShotPositions positions = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 5}};
  struct Case {
    Json old_parts, new_parts;
    std::vector<std::string> texts;
  } cases[] = {
      {parts({shot(1), shot(2), shot(3)}), parts({shot(1), shot(2), shot(3, "v2", "a2")}),
       {"第 3 镜的画面 / 配音"}},
      {parts({shot(1)}, "f"), parts({shot(1)}, "g"), {"画幅放法（全局设置）"}},
      {parts({shot(1), shot(5)}), parts({shot(1), shot(9)}), {"新进成片：第 5 镜", "不再进成片：分镜 id 5（已删除）"}},
      {parts({shot(1), shot(2)}), parts({shot(2), shot(1)}), {"镜头顺序"}},
      // Subtitles switched off: the texts go null, and only the switch is named.
      {parts({shot(1)}), parts({shot(1, "v", "a", component_hash(nullptr))}, "f", "off"), {"字幕开关 / 样式"}},
      {parts({shot(101), shot(102)}), parts({shot(1, "n"), shot(2), shot(3)}),
       {"进成片的镜头数（2 → 3）", "成片第 1 段（第 1 镜）的画面"}},
      {Json(nullptr), parts({}), {"画幅放法（全局设置）", "字幕开关 / 样式", "转场", "背景音乐（文件内容或音量）"}},
  };
  for (const auto& c : cases) EXPECT_EQ(variant_change_texts(c.old_parts, c.new_parts, positions), c.texts) << c.new_parts;
}

TEST(VariantChanges, AtMostEightTextsAndASummary) {
  Json before = Json::array(), after = Json::array();
  ShotPositions positions;
  for (int i = 1; i <= 12; ++i) {
    before.push_back(shot(i));
    after.push_back(shot(i, "new"));
    positions[i] = i;
  }
  auto texts = variant_change_texts(parts(before), parts(after), positions);
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0], "第 1 镜的画面");
  EXPECT_EQ(texts[7], "第 8 镜的画面");
  EXPECT_EQ(texts[8], "等另外 4 项");
}

TEST(VariantShuffle, SplitMix64OrderIsFixedBySeed) {
  // Only the listed shots move; the rest keep their positions.
  EXPECT_EQ(shuffle_variant_shots({1, 10, 2, 20, 30}, {10, 20, 30}, 0), (std::vector<std::int64_t>{1, 30, 2, 10, 20}));
  std::vector<std::int64_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(shuffle_variant_shots(ten, ten, 12345), (std::vector<std::int64_t>{9, 7, 8, 3, 2, 4, 10, 6, 1, 5}));
  EXPECT_EQ(shuffle_variant_shots(ten, ten, 9007199254740991),
            (std::vector<std::int64_t>{2, 1, 7, 10, 9, 6, 4, 5, 3, 8}));
  EXPECT_EQ(shuffle_variant_shots(ten, {4}, 99), ten);
  EXPECT_EQ(shuffle_variant_shots(ten, {}, 99), ten);
  std::uint64_t state = 0;
  EXPECT_EQ(splitmix64_next(state), 0xE220A8397B1DCDAFull);  // the generator's published first value
}

}  // namespace
}  // namespace scrivane::film
