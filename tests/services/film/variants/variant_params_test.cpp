#include <gtest/gtest.h>

#include <string>

#include "services/film/variants/variant_params.h"

namespace scrivane::film {
namespace {

std::string refusal(std::string_view params) {
  auto r = validate_variant_params(params);
  if (r) return "<accepted>";
  EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput) << params;
  return r.error().text();
}

TEST(VariantParams, RefusalsCarryTheirMessages) {
  struct Case {
    const char* params;
    const char* message;
  } cases[] = {
      {"[1]", "变体参数必须是 JSON 对象"},
      {"\"x\"", "变体参数必须是 JSON 对象"},
      {R"({"version":0})", "变体参数版本 0 不存在（当前为 1）"},
      {R"({"version":2})", "变体参数版本 2 高于本应用支持的 1，请升级应用后再用"},
      {R"({"bgm":{"mode":"Inherit"}})", "背景音乐模式「Inherit」不存在，可选：inherit / none / file"},
      {R"({"bgm":{"mode":"file"}})", "背景音乐选了「指定文件」却没有给文件路径"},
      {R"({"bgm":{"mode":"file","path":""}})", "背景音乐选了「指定文件」却没有给文件路径"},
      {R"({"bgm":{"volume":1.5}})", "背景音乐音量 1.5 超出范围（0–1）"},
      {R"({"bgm":{"volume":-0.25}})", "背景音乐音量 -0.25 超出范围（0–1）"},
      {R"({"subtitle":{"style":"neon"}})", "字幕样式「neon」不存在，可选：classic / yellow / box / emphasis"},
      {R"({"transition":{"name":"spin"}})",
       "转场「spin」不存在，可选：none / fade / fadeblack / fadewhite / slideleft / slideright / wipeleft / "
       "circleopen / smoothleft"},
      {R"({"transition":{"secs":2.01}})", "转场时长 2.01 秒超出范围（0.1–2 秒）"},
      {R"({"transition":{"secs":0.05}})", "转场时长 0.05 秒超出范围（0.1–2 秒）"},
      {R"({"transition":{"secs":3}})", "转场时长 3 秒超出范围（0.1–2 秒）"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.params), c.message) << c.params;
}

TEST(VariantParams, UnreadableParamsNameTheReadersFault) {
  // A repeated key is refused at any depth instead of the last one winning.
  for (const char* params : {R"({"version":-1})", R"({"version":1.5})", R"({"bgm":{"mode":"none","mode":"file"}})",
                             R"({"version":1,"version":1})", R"({"bgm":["none","a.mp3",0.5,1]})",
                             R"({"shuffle_shot_ids":"1,2"})"}) {
    EXPECT_TRUE(refusal(params).starts_with("变体参数格式不对：")) << params << " → " << refusal(params);
  }
}

TEST(VariantParams, EmptyObjectMeansEveryDefault) {
  auto p = validate_variant_params("{}");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bgm.mode, BgmMode::Inherit);
  EXPECT_FALSE(p->bgm_volume);
  EXPECT_FALSE(p->burn);
  EXPECT_FALSE(p->style);
  EXPECT_EQ(p->transition_name, "fade");
  EXPECT_DOUBLE_EQ(p->transition_secs, 0.3);
  EXPECT_FALSE(p->opening_shot_id);
  EXPECT_TRUE(p->shuffle_shot_ids.empty());
}

TEST(VariantParams, AcceptedFormsAreNormalised) {
  auto p = validate_variant_params(
      R"({"version":1,"bgm":{"mode":"file","path":" project_bgm/1_a.mp3","volume":1},"subtitle":{"burn":false,"style":" Yellow "},)"
      R"("transition":{"name":"叠化","secs":2},"opening_shot_id":7,"shuffle_shot_ids":[5,3,5],"unknown":true})");
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->bgm, (BgmChoice{BgmMode::File, " project_bgm/1_a.mp3"}));
  EXPECT_EQ(p->bgm_volume, 1.0);
  EXPECT_EQ(p->burn, false);
  EXPECT_EQ(p->style, "yellow");
  EXPECT_EQ(p->transition_name, "fade");
  EXPECT_DOUBLE_EQ(p->transition_secs, 2.0);
  EXPECT_EQ(p->opening_shot_id, 7);
  EXPECT_EQ(p->shuffle_shot_ids, (std::vector<std::int64_t>{5, 3}));

  struct Case {
    const char* transition;
    const char* name;
  } names[] = {{R"({"name":"dissolve"})", "fade"}, {R"({"name":""})", "none"},      {R"({"name":"none"})", "none"},
               {R"({"name":" 黑场 "})", "fadeblack"}, {R"({"name":"擦除"})", "wipeleft"}, {"null", "fade"},
               {R"(["slideright",0.5])", "slideright"}};
  for (const auto& c : names) {
    auto r = validate_variant_params(std::string(R"({"transition":)") + c.transition + "}");
    ASSERT_TRUE(r) << c.transition;
    EXPECT_EQ(r->transition_name, c.name) << c.transition;
  }
  // The sub-records may be written as arrays of their values.
  auto arr = validate_variant_params(R"({"bgm":["none"],"subtitle":[true,"box"]})");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->bgm.mode, BgmMode::None);
  EXPECT_EQ(arr->burn, true);
  EXPECT_EQ(arr->style, "box");
}

TEST(VariantParams, StoredTextIsCompactWithSortedKeys) {
  auto stored = stored_variant_params(R"({ "version": 1, "bgm": {"volume": 0.5, "mode": "none"}, "alpha": "中" ,
      "shuffle_shot_ids": [5, 3, 5] })");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, R"({"alpha":"中","bgm":{"mode":"none","volume":0.5},"shuffle_shot_ids":[5,3,5],"version":1})");
}

TEST(VariantParams, NameAndSeedLimits) {
  EXPECT_EQ(*validate_variant_name("  开场快剪  "), "开场快剪");
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "字";
  EXPECT_TRUE(validate_variant_name(forty));
  EXPECT_EQ(validate_variant_name(forty + "字").error().text(), "变体名称不能超过 40 个字");
  EXPECT_EQ(validate_variant_name(" \t").error().text(), "变体名称不能为空");

  EXPECT_EQ(*validate_variant_seed(9007199254740991), 9007199254740991);
  EXPECT_EQ(*validate_variant_seed(0), 0);
  for (std::int64_t bad : {std::int64_t{9007199254740992}, std::int64_t{-1}})
    EXPECT_EQ(validate_variant_seed(bad).error().text(), "种子必须是 0 到 9007199254740991 之间的整数");
  for (int i = 0; i < 20; ++i) {
    auto seed = draw_variant_seed();
    EXPECT_GE(seed, 0);
    EXPECT_LE(seed, kVariantSeedMax);
  }
}

}  // namespace
}  // namespace scrivane::film
