// The request a shot's picture is drawn with: the golden prompt of a full
// fixture through the preview command, and the rules of its pieces.
#include <gtest/gtest.h>

#include <fstream>

#include "services/ai/crypto.h"
#include "services/storyboard/images/image_prompt.h"
#include "services/storyboard/split/split.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/storyboard_support.h"
#include "shared/text.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

using namespace scrivane::storyboard;
using namespace scrivane::shots;

// Ends in a comma because kGeneric is appended to it directly; kGeneric has none, so a shot's own
// terms must bring their separator with them.
const std::string kAnimeNegative =
    "真人照片，写实摄影，实拍，photorealistic，realistic photo，真人脸，写实五官，真实皮肤质感，皮肤毛孔，"
    "semi-realistic，hyperrealistic，3D render，写真，肖像照，人脸写实特写，浅景深，背景虚化，bokeh，证件照，";
const std::string kDrawingNegative =
    "动漫，卡通，二次元，赛璐璐，插画，漫画风，手绘，线稿，cel shading，anime，cartoon，illustration，2d，";
const std::string kGeneric = "低质量，模糊，畸形，比例失调，多余手指，多余肢体，水印，文字，签名";

// Writes rows by SQL and files by hand, so a test can put in padded names, absent pictures and
// stray paths, then reads the result through commands or direct calls.
class ImagePrompt : public StoryboardTest {
 protected:
  // A file in the data folder; answers its stored (relative) path.
  std::string media_file(const std::string& rel, const std::string& bytes) {
    write_bytes(data_dir() / rel, bytes);
    return rel;
  }
  std::int64_t character(const std::string& name, const std::string& image_prompt,
                         std::optional<std::string> ref = std::nullopt, std::int64_t project = 0) {
    return insert("INSERT INTO character (project_id, name, image_prompt, ref_image_path) VALUES (?1, ?2, ?3, ?4)",
                  project ? project : work_, name, image_prompt, ref);
  }
  std::int64_t shot(std::int64_t order, const std::string& scene, std::optional<std::string> image = std::nullopt,
                    std::int64_t chapter = 0) {
    const auto id = add_shot(order, "ai", chapter);
    exec("UPDATE storyboard_shot SET scene = ?2, image_path = ?3 WHERE id = ?1", id, scene, image);
    return id;
  }
  // Unwraps two layers, so the id must belong to an existing shot. The struct is a snapshot: after
  // an update the row has to be read again.
  StoryboardShot read(std::int64_t id) { return get_storyboard_shot(db(), id).value().value(); }
  static std::string url(const std::string& type, const std::string& bytes) {
    return "data:" + type + ";base64," + ai::base64_encode(bytes);
  }
};

TEST_F(ImagePrompt, GoldenPreviewOfAFullShot) {
  exec("UPDATE project SET art_style = '  国漫厚涂风格，电影感光影 ' WHERE id = ?1", work_);
  character("林夜", " 黑发少年，青色长衫 ", media_file("character_refs/1_a.png", test_picture()));
  const auto su = character("苏晴", "", media_file("character_refs/2_b.jpg", test_picture()));
  character("老周", "白须老者");
  // Two of the three hints are placeholder texts, so the portrait prompt checked below uses just
  // the relation. Her blank image_prompt keeps her out of the shot's anchor list, though her
  // portrait still goes along.
  exec("UPDATE character SET one_liner = '未详其来历', relations = ' 林夜的师妹 ', appearance = '暂无' WHERE id = ?1", su);
  shot(0, "雨巷", media_file("storyboard_images/1/1/s0.webp", "WEBP-0"));
  shot(1, "雨巷", media_file("storyboard_images/1/1/s1.png", "PNG-1"));
  shot(2, "城门", media_file("storyboard_images/1/1/s2.png", "PNG-2"));
  // The padded scene still matches the two earlier 雨巷 shots; order 0 wins over order 1, and 城门
  // does not count.
  const auto target = shot(3, " 雨巷 ");
  // Feeds the awkward values: 随意 yields no composition phrase, 无名 has no character row, and 林夜
  // appears twice, once padded. The anchor text repeats 林夜 for the second mention, while the
  // reference list takes one portrait for that character.
  exec("UPDATE storyboard_shot SET characters = ?2, angle = '仰视', composition = '随意', lens = ' 中焦', "
       "lighting = '逆光', image_prompt = '  林夜撑伞回望  ', negative_prompt = ' 雨伞变形 ' WHERE id = ?1",
       target, std::string(R"(["林夜","苏晴"," 林夜 ","老周","无名"])"));

  const auto preview = ok("preview_shot_image", fmt::format(R"({{"shotId":{}}})", target));
  EXPECT_EQ(preview["prompt"].get<std::string>(),
            "【全片统一画风（务必遵守）】国漫厚涂风格，电影感光影\n\n"
            "【场景锚定（同一地点务必保持一致）】雨巷\n\n"
            "【镜头语言】低角度仰拍，增强气势与压迫感，85mm中焦镜头，背景虚化、突出主体，逆光，轮廓光、氛围感\n\n"
            "【角色形象锚定（务必保持一致）】\n"
            "林夜：黑发少年，青色长衫\n林夜：黑发少年，青色长衫\n老周：白须老者\n\n"
            "【画面】林夜撑伞回望");
  EXPECT_EQ(preview["negative_prompt"].get<std::string>(), kAnimeNegative + kGeneric + "，雨伞变形");
  // Portraits come first, in the order of the character list, then the scene picture. The two
  // portraits hold the same bytes, so their differing types come from the stored file names.
  EXPECT_EQ(preview["ref_images"], nlohmann::json({url("image/png", test_picture()), url("image/jpeg", test_picture()),
                                                   url("image/webp", "WEBP-0")}));
  std::vector<std::string> keys;
  for (auto it = preview.begin(); it != preview.end(); ++it) keys.push_back(it.key());
  // Pins the key order too, and shows that unusable_refs is left out when no portrait was
  // rejected.
  EXPECT_EQ(keys, (std::vector<std::string>{"prompt", "negative_prompt", "ref_images"}));

  // The portrait of a character without an image prompt: its name and the
  // hints that are no placeholders (no chat provider: drawn from identity).
  EXPECT_EQ(ok("preview_character_ref_prompt", fmt::format(R"({{"characterId":{}}})", su)).get<std::string>(),
            "【全片统一画风（务必遵守）】国漫厚涂风格，电影感光影\n\n苏晴，林夜的师妹，正面半身肖像，面部清晰自然");

  EXPECT_EQ(err("preview_shot_image", R"({"shotId":999})")["message"], "未找到: 分镜 '999' 不存在");
}

TEST_F(ImagePrompt, StyleAndNegativePrompt) {
  const auto blank = add_project("空白");
  // Spaces count as no style, and project 999, which has no row, gets the same default.
  exec("UPDATE project SET art_style = '   ' WHERE id = ?1", blank);
  EXPECT_EQ(project_style_prompt(db(), blank), kDefaultArtStyle);
  EXPECT_EQ(project_style_prompt(db(), 999), kDefaultArtStyle);
  EXPECT_TRUE(text::contains(kDefaultArtStyle, "webtoon"));

  // An anime style is paired with the terms that push away photographs, the other styles with
  // those that push away drawings. ANIME shows that case is ignored; an empty style gets the
  // drawing terms.
  struct Case {
    const char* style;
    bool anime;
  } cases[] = {{"ANIME style", true}, {"2.5D 国风", true}, {"赛璐璐", true}, {"写实电影摄影", false}, {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(style_negative_prompt(c.style), (c.anime ? kAnimeNegative : kDrawingNegative) + kGeneric) << c.style;
}

TEST_F(ImagePrompt, ShotNegativeNamesEachTermOnce) {
  const auto id = shot(0, "");
  // Trace of the last row: the marks 、 and ； and the line break split it into four terms. Bokeh is
  // already in the anime list whatever its case and the second 雨伞变形 is a repeat, so 雨伞变形 and 多人
  // are added.
  struct Case {
    std::string own, added;
  } cases[] = {
      {"", ""},
      {" 水印 ", ""},
      // The split's default list for drafts without one: six of its terms are generic ones.
      {std::string(kDefaultNegativePrompt), "，畸形手部，肢体扭曲，多肢，面部崩坏，低分辨率，噪点，杂乱背景"},
      {"雨伞变形、Bokeh；雨伞变形\n 多人 ", "，雨伞变形，多人"},
  };
  for (const auto& c : cases) {
    exec("UPDATE storyboard_shot SET negative_prompt = ?2 WHERE id = ?1", id, c.own);
    EXPECT_EQ(shot_negative_prompt(db(), read(id)), kAnimeNegative + kGeneric + c.added) << c.own;
  }
}

TEST_F(ImagePrompt, BodyWithoutAnchorsIsThePromptAsStored) {
  character("林夜", "  ");
  const auto id = shot(0, "");
  exec("UPDATE storyboard_shot SET characters = '[\"林夜\",\"路人\"]', image_prompt = ' 雨夜 ', angle = '俯视', "
       "lens = '长焦', composition = '其他' WHERE id = ?1",
       id);
  // A blank image prompt and a name without a row leave no character section, and the empty scene
  // leaves none either. Without anchors the picture text has no 【画面】 label and keeps its outer
  // spaces, while the golden preview shows it labelled and trimmed.
  EXPECT_EQ(build_shot_image_prompt(db(), read(id)),
            "【全片统一画风（务必遵守）】" + std::string(kDefaultArtStyle) +
                "\n\n【镜头语言】俯拍机位，居高俯视，135mm长焦镜头，压缩空间、浅景深\n\n 雨夜 ");
}

TEST_F(ImagePrompt, ReferenceImages) {
  // Five named characters with portraits: the first three usable ones go
  // along; one that is no picture is left out and named.
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back(fmt::format("角色{}", i));
    const std::string bytes = i == 1 ? std::string("这不是图片") : test_picture();
    character(names.back(), "", media_file(fmt::format("character_refs/{}.png", i), bytes));
  }
  character("外人", "", media_file("character_refs/x.png", test_picture()));
  character("越界", "", std::string("../secret.png"));  // not a media path: left out
  std::vector<std::string> unusable;
  // Trace: 越界 is skipped, 角色0 taken, the empty name and the repeat skipped, 角色1 trimmed and
  // rejected, 角色2 and 角色3 taken. That makes three, so 角色4 is not used. 外人 has a portrait but is
  // not in the list.
  const auto refs = collect_character_ref_images(db(), data_dir(), work_,
                                                 {"越界", "角色0", "", "角色0", " 角色1 ", "角色2", "角色3", "角色4"},
                                                 &unusable);
  // The usable portraits share the same bytes, so this proves their count, not which ones were
  // taken.
  EXPECT_EQ(refs, std::vector<std::string>(3, url("image/png", test_picture())));
  EXPECT_EQ(unusable, (std::vector<std::string>{"角色1"}));

  // The preview names it for the confirmation.
  const auto with_bad = shot(0, "");
  exec("UPDATE storyboard_shot SET characters = '[\"角色1\",\"角色0\"]' WHERE id = ?1", with_bad);
  const auto preview = ok("preview_shot_image", fmt::format(R"({{"shotId":{}}})", with_bad));
  EXPECT_EQ(preview["ref_images"].size(), 1u);
  EXPECT_EQ(preview["unusable_refs"], nlohmann::json({"角色1"}));

  // The earliest earlier shot of the scene, never a later one or another chapter's.
  const auto other = add_chapter(work_, "别章", 1);
  shot(0, "山门", media_file("storyboard_images/1/2/o.png", "OTHER"), other);
  const auto first = shot(0, "山门");  // no picture
  shot(2, "山门", media_file("storyboard_images/1/1/two.png", "TWO"));
  shot(5, "山门", media_file("storyboard_images/1/1/five.png", "FIVE"));
  const auto current = shot(7, "山门");
  shot(9, "山门", media_file("storyboard_images/1/1/nine.png", "NINE"));
  // Orders 2 and 5 lie before 7 and have pictures; the shot at order 0 has none and is passed
  // over, so TWO is the earliest.
  EXPECT_EQ(find_scene_ref_image(db(), data_dir(), read(current)), url("image/png", "TWO"));
  EXPECT_FALSE(find_scene_ref_image(db(), data_dir(), read(first)));

  struct Type {
    const char* name;
    const char* type;
  } types[] = {{"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.webp", "image/webp"},
               {"a.gif", "image/png"},  {"noext", "image/png"},   {"a.png", "image/png"}};
  // The file on disk ends in .bin, so the type can only come from the name passed as second
  // argument.
  const auto file = data_dir() / media_file("storyboard_images/t.bin", "BYTES");
  for (const auto& t : types) EXPECT_EQ(image_file_data_url(file, t.name), url(t.type, "BYTES")) << t.name;
  EXPECT_FALSE(image_file_data_url(data_dir() / "missing.png", "missing.png"));
}

TEST(PlaceholderText, ShortTextsThatSayNothing) {
  // The word 无 counts when it is the whole text but not inside 无名剑客, and ten characters are
  // already too long. Empty text is no placeholder, so blank input has to be tested for
  // separately.
  struct Case {
    const char* text;
    bool placeholder;
  } cases[] = {{"暂无", true},          {" 无 ", true},          {"-", true},  {"未详其来历", true},
               {"外貌未描写", true},    {"此人身世来历未详之谜", false},  // ten characters
               {"无名剑客", false},     {"", false},             {"待补充说明", true}};
  for (const auto& c : cases) EXPECT_EQ(is_placeholder_text(c.text), c.placeholder) << c.text;
}

TEST_F(ImagePrompt, CharacterPromptErrors) {
  const auto gone = character("旧人", "旧图");
  // Deletion here just stamps the row, so the lookup has to heed deleted_at to answer as it would
  // for an absent id.
  exec("UPDATE character SET deleted_at = datetime('now') WHERE id = ?1", gone);
  EXPECT_EQ(error_text(build_character_ref_prompt(db(), gone)), fmt::format("未找到: 角色 '{}' 不存在", gone));
  EXPECT_EQ(err("preview_character_ref_prompt", fmt::format(R"({{"characterId":{}}})", gone))["message"],
            fmt::format("未找到: 角色 '{}' 不存在", gone));
  const auto drawn = character("画中人", " 红衣 ");
  // A character's own image prompt follows the style alone, trimmed; the name does not appear.
  EXPECT_EQ(build_character_ref_prompt(db(), drawn).value(),
            "【全片统一画风（务必遵守）】" + std::string(kDefaultArtStyle) + "\n\n红衣");
}

}  // namespace
}  // namespace scrivane::test
