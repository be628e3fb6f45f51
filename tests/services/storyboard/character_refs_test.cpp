// A character's reference portrait: drawn by the image service, or the
// user's own picture copied in, read, copied out and cleared.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "services/storyboard/character_refs.h"
#include "services/storyboard/image_support.h"
#include "support/log_capture.h"

namespace scrivane::test {
namespace {

using nlohmann::json;
using tessel::test::jpeg_like;
using tessel::test::png_like;

// Builds characters, command arguments and source pictures for the portrait commands. The
// appearance is the same for each character, because the fallback prompt is expected to repeat it.
class CharacterRefs : public ImageJobTest {
 protected:
  std::int64_t character(const std::string& name, const std::string& image_prompt = "") {
    return insert("INSERT INTO character (project_id, name, image_prompt, appearance) VALUES (?1, ?2, ?3, '银发')",
                  work_, name, image_prompt);
  }
  // `more` is pasted in unchanged before the closing brace, so it must start with a comma and be
  // valid JSON, as in {"characterId":5,"srcPath":"a.png"}.
  std::string id_args(std::int64_t id, const std::string& more = "") {
    return fmt::format(R"({{"characterId":{}{}}})", id, more);
  }
  std::string ref_of(std::int64_t id) { return text_of("SELECT ref_image_path FROM character WHERE id = ?1", id); }
  std::string file(const std::string& name, const std::string& bytes) {
    const auto p = home_->dir().path() / name;
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the path is handed on. Binary mode keeps them unchanged on every platform.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

// Follows one portrait all the way: the override is trimmed and sent, the returned bytes are
// stored under the character's id and a 14-digit time, the row gets the relative path, and reading
// gives the same bytes back as a data URL.
TEST_F(CharacterRefs, DrawnPortraitFromTheOverride) {
  const std::string png = png_like(3000);
  openai_service(png);
  const auto id = character("林夜");
  const auto path = ok("generate_character_ref_image", id_args(id, R"(,"promptOverride":"  白衣剑客  ")"));
  EXPECT_TRUE(std::regex_match(path.get<std::string>(), std::regex(fmt::format(R"(character_refs/{}_\d{{14}}\.png)", id))))
      << path;
  EXPECT_EQ(ref_of(id), path.get<std::string>());
  EXPECT_EQ(read_file_bytes((data_dir() / path.get<std::string>()).string()), png);
  const auto sent = ai_.requests(kImagesRoute).at(0).json();
  EXPECT_EQ(sent["prompt"], "白衣剑客");  // no style heading, no chat request
  EXPECT_TRUE(sent["negative_prompt"].get<std::string>().starts_with("真人照片"));  // the default style is anime
  // The image service answers with the bytes inline, so a single request covers the whole job.
  EXPECT_EQ(ai_.request_count(), 1u);
  EXPECT_EQ(ok("read_character_ref_image", id_args(id)), "data:image/png;base64," + tessel::detail::base64_encode(png));
}

// A chat provider is set up but no image provider. The prompt is written and saved first, so the
// command fails and yet leaves image_prompt filled, trimmed of the spaces in the reply.
TEST_F(CharacterRefs, ImagePromptIsFilledBeforeTheProviderIsMissed) {
  ai_.script("POST", "/v1/chat/completions", FakeReply::json_text(fake_ai::openai_completion(" 银发少年，青衫 ")));
  ok("create_provider", json{{"input", {{"name", "聊天"}, {"endpoint", ai_.url("/v1")}, {"model", "m"},
                                        {"kind", "chat"}, {"api_key", "sk"}}}}.dump());
  const auto id = character("林夜");
  const auto e = err("generate_character_ref_image", id_args(id));
  EXPECT_EQ(e["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_EQ(e["kind"], "image");
  EXPECT_EQ(text_of("SELECT image_prompt FROM character WHERE id = ?1", id), "银发少年，青衫");

  exec("UPDATE character SET deleted_at = datetime('now') WHERE id = ?1", id);
  EXPECT_EQ(err("generate_character_ref_image", id_args(id))["message"], fmt::format("未找到: 角色 '{}' 不存在", id));
}

// No chat provider is set up here, so the prompt is put together from the name, the appearance and
// a fixed ending. The command still succeeds and the log line is the one sign of the failure. Just
// the end is compared, because a style heading stands before it.
TEST_F(CharacterRefs, ChatFailureFallsBackToIdentity) {
  LogCapture logs;
  const auto id = character("苏晴");
  EXPECT_TRUE(ok("preview_character_ref_prompt", id_args(id)).get<std::string>().ends_with("\n\n苏晴，银发，正面半身肖像，面部清晰自然"));
  EXPECT_TRUE(logs.contains(fmt::format("自动生成角色 {} 出图提示词失败（退化身份兜底）", id)));
}

// The steps share one character and their order matters: exporting has to be tried before the
// first import, while there is no picture to copy out.
TEST_F(CharacterRefs, OwnPictureCopiedInReadOutAndCleared) {
  const auto id = character("林夜");
  EXPECT_EQ(err("import_character_ref_image", id_args(id, R"(,"srcPath":"/nope/x.png")"))["message"],
            "参数无效: 参考图文件不存在");
  EXPECT_EQ(err("export_character_ref_image", id_args(id, R"(,"destPath":"/tmp/x.png")"))["message"],
            "参数无效: 该角色还没有参考图");

  const std::string jpeg = jpeg_like(2000);
  // The path goes through json so that backslashes and quotes in it are escaped. The stored name
  // takes the source's own extension in lower case, .jpeg and not .jpg.
  const auto rel = ok("import_character_ref_image", id_args(id, ",\"srcPath\":" + json(file("Hero.JPEG", jpeg)).dump()));
  EXPECT_TRUE(std::regex_match(rel.get<std::string>(), std::regex(fmt::format(R"(character_refs/{}_\d{{14}}\.jpeg)", id))));
  EXPECT_EQ(ok("read_character_ref_image", id_args(id)), "data:image/jpeg;base64," + tessel::detail::base64_encode(jpeg));
  const auto dest = home_->dir().path() / "out.jpg";
  ok("export_character_ref_image", id_args(id, ",\"destPath\":" + json(dest.string()).dump()));
  // Exporting copies the bytes as they are; the .jpg in the target name causes no conversion.
  EXPECT_EQ(read_file_bytes(dest.string()), jpeg);

  // Without an extension in the source name the copy is called .png, whatever the bytes are.
  const auto bare = ok("import_character_ref_image", id_args(id, ",\"srcPath\":" + json(file("noext", "abc")).dump()));
  EXPECT_TRUE(bare.get<std::string>().ends_with(".png"));
  EXPECT_EQ(read_file_bytes((data_dir() / bare.get<std::string>()).string()), "abc");

  ok("clear_character_ref_image", id_args(id));
  EXPECT_EQ(ref_of(id), "<null>");
  ok("clear_character_ref_image", id_args(id));  // nothing to clear: still a row
  exec("UPDATE character SET deleted_at = datetime('now') WHERE id = ?1", id);
  EXPECT_EQ(err("clear_character_ref_image", id_args(id))["message"], fmt::format("未找到: 角色 '{}' 不存在", id));
}

// The time stamp is passed in, so both imports fall into the same second for certain. Without the
// added _2 the second copy would overwrite the first file.
TEST_F(CharacterRefs, TwoOwnPicturesInOneSecondKeepBothFiles) {
  const auto id = character("林夜");
  const std::string one = jpeg_like(1500), two = jpeg_like(2500);
  auto first = storyboard::import_character_ref_image(db(), data_dir(), id, file("a.jpg", one), "20240101120000");
  auto second = storyboard::import_character_ref_image(db(), data_dir(), id, file("b.jpg", two), "20240101120000");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, fmt::format("character_refs/{}_20240101120000.jpg", id));
  EXPECT_EQ(*second, fmt::format("character_refs/{}_20240101120000_2.jpg", id));
  EXPECT_EQ(read_file_bytes((data_dir() / *first).string()), one);
  EXPECT_EQ(read_file_bytes((data_dir() / *second).string()), two);
  // The character points to the later picture, and the earlier file stays on disk.
  EXPECT_EQ(ref_of(id), *second);
}

}  // namespace
}  // namespace scrivane::test
