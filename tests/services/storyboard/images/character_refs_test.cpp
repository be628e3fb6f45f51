// A character's reference portrait: drawn by the image service, or the
// user's own picture copied in, read, copied out and cleared.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "services/storyboard/image_support.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/character_refs.h"
#include "services/storyboard/images/image_prompt.h"
#include "services/storyboard/picture_support.h"
#include "services/works/project_media.h"
#include "support/log_capture.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

using nlohmann::json;
using tessel::test::png_like;

// Runs the portrait commands against a scripted service and checks four places for each outcome:
// the reply, the character row, the stored file and the requests sent. The characters it adds have
// the same appearance and, unless a test passes one, an empty image prompt, so a drawing without
// an override has to fill the prompt first.
class CharacterRefs : public ImageJobTest {
 protected:
  // Returns the new row's id. The appearance 银发 is fixed because the identity fallback test
  // expects it in the prompt text.
  std::int64_t character(const std::string& name, const std::string& image_prompt = "") {
    return insert("INSERT INTO character (project_id, name, image_prompt, appearance) VALUES (?1, ?2, ?3, '银发')",
                  work_, name, image_prompt);
  }
  // `more` is spliced in raw before the closing brace, so it must start with a comma and be valid
  // JSON. Id 7 with `,"requestId":"x"` gives {"characterId":7,"requestId":"x"}.
  std::string id_args(std::int64_t id, const std::string& more = "") {
    return fmt::format(R"({{"characterId":{}{}}})", id, more);
  }
  // A NULL column reads back as the text "<null>", which keeps a portrait that was cleared or
  // never set apart from an empty path.
  std::string ref_of(std::int64_t id) { return text_of("SELECT ref_image_path FROM character WHERE id = ?1", id); }
  // Writes a source picture under exactly this name, because the import judges the extension as
  // well as the bytes.
  std::string file(const std::string& name, const std::string& bytes) {
    const auto p = home_->dir().path() / name;
    write_bytes(p, bytes);
    return p.string();
  }
};

TEST_F(CharacterRefs, DrawnPortraitFromTheOverride) {
  const std::string png = png_like(3000);
  openai_service(png);
  const auto id = character("林夜");
  // The blanks around the override must not reach the service: the prompt checked below has none.
  const auto path = ok("generate_character_ref_image", id_args(id, R"(,"promptOverride":"  白衣剑客  ")"));
  // The stored name is the character id, a 14-digit time stamp and the extension. The path is
  // relative to the data directory, which is why reading the file needs data_dir() in front.
  EXPECT_TRUE(std::regex_match(path.get<std::string>(), std::regex(fmt::format(R"(character_refs/{}_\d{{14}}\.png)", id))))
      << path;
  EXPECT_EQ(ref_of(id), path.get<std::string>());
  EXPECT_EQ(read_file_bytes((data_dir() / path.get<std::string>()).string()), png);
  const auto sent = ai_.requests(kImagesRoute).at(0).json();
  EXPECT_EQ(sent["prompt"], "白衣剑客");  // no style heading, no chat request
  EXPECT_TRUE(sent["negative_prompt"].get<std::string>().starts_with("真人照片"));  // the default style is anime
  EXPECT_EQ(ai_.request_count(), 1u);
  EXPECT_EQ(ok("read_character_ref_image", id_args(id)), "data:image/png;base64," + tessel::detail::base64_encode(png));
}

TEST_F(CharacterRefs, ImagePromptIsFilledBeforeTheProviderIsMissed) {
  // The blanks around this reply check trimming: the stored prompt has to come out without them.
  ai_.script("POST", "/v1/chat/completions", FakeReply::json_text(fake_ai::openai_completion(" 银发少年，青衫 ")));
  // This is a chat provider and no image provider exists, so the prompt can be filled but the
  // drawing cannot start.
  ok("create_provider", json{{"input", {{"name", "聊天"}, {"endpoint", ai_.url("/v1")}, {"model", "m"},
                                        {"kind", "chat"}, {"api_key", "sk"}}}}.dump());
  const auto id = character("林夜");
  // The order matters here. The chat reply is stored on the character first and the image provider
  // is looked up afterwards, so the prompt survives a call that ends in an error and does not have
  // to be written again.
  const auto e = err("generate_character_ref_image", id_args(id));
  EXPECT_EQ(e["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_EQ(e["kind"], "image");
  EXPECT_EQ(text_of("SELECT image_prompt FROM character WHERE id = ?1", id), "银发少年，青衫");

  // Characters are deleted by a time stamp, and the commands must then answer as if the row were
  // gone.
  exec("UPDATE character SET deleted_at = datetime('now') WHERE id = ?1", id);
  EXPECT_EQ(err("generate_character_ref_image", id_args(id))["message"], fmt::format("未找到: 角色 '{}' 不存在", id));
}

TEST_F(CharacterRefs, ChatFailureFallsBackToIdentity) {
  LogCapture logs;
  const auto id = character("苏晴");
  // With no chat provider the prompt is put together from the name, the appearance and fixed
  // portrait words. The check looks at the end alone because a heading and a blank line come
  // before that text.
  EXPECT_TRUE(ok("preview_character_ref_prompt", id_args(id)).get<std::string>().ends_with("\n\n苏晴，银发，正面半身肖像，面部清晰自然"));
  EXPECT_TRUE(logs.contains(fmt::format("自动生成角色 {} 出图提示词失败（退化身份兜底）", id)));
}

// A stop through the request id ends the prompt fill or the drawing while a
// silent service holds it: the call answers Cancelled at once and nothing is
// stored, neither a prompt nor a file nor a path.
TEST_F(CharacterRefs, ACancelThroughTheRequestIdEndsTheWait) {
  using namespace std::chrono_literals;
  // Two minutes of silence is far longer than the waits below, so a call that returns in seconds
  // can have ended through the stop alone.
  ai_.script("POST", "/v1/chat/completions",
             FakeReply::json_text(fake_ai::openai_completion("银发少年")).with_head_delay(120s));
  ai_.script("POST", kImagesRoute, openai_reply(png_like(3000)).with_head_delay(120s));
  ok("create_provider", json{{"input", {{"name", "聊天"}, {"endpoint", ai_.url("/v1")}, {"model", "m"},
                                        {"kind", "chat"}, {"api_key", "sk"}}}}.dump());
  // The image provider is set up as well, so a stopped prompt fill that wrongly carried on would
  // reach the drawing and show up as a second request.
  image_provider(ai_.url("/v1"));
  struct Case {
    const char* name;
    const char* command;
    const char* more;  // besides the character and the id
    const char* held;  // the path the silent service holds
  };
  // The override sends the first case straight to the image route. The other two have neither an
  // override nor a stored prompt, so they are held on the chat route.
  const Case cases[] = {
      {"drawing", "generate_character_ref_image", R"(,"promptOverride":"白衣剑客")", kImagesRoute},
      {"prompt fill of a drawing", "generate_character_ref_image", "", "/v1/chat/completions"},
      {"prompt fill of the preview", "preview_character_ref_prompt", "", "/v1/chat/completions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks below expect exactly one request, so those of the previous case have to go first.
    ai_.clear_requests();
    // A fresh character for each case keeps its prompt and path empty at the start, whatever the
    // case before did.
    const auto id = character(c.name);
    const std::string request_id = std::string("ref-") + c.name;
    const auto args = id_args(id, fmt::format(R"({},"requestId":"{}")", c.more, request_id));
    auto running = start(c.command, args);
    // The service must already hold the request before the stop is sent. A stop sent sooner would
    // take the other path, the one checked at the end of this test.
    ASSERT_TRUE(eventually([&] { return ai_.request_count() == 1; }));
    EXPECT_EQ(ai_.requests().at(0).path, c.held);
    // While the first call runs, a second one with the same request id is refused. It also sends
    // nothing, since the request count is still one further down.
    EXPECT_EQ(err(c.command, args)["message"], "参数无效: 同一个 request_id 的调用已在进行");
    const auto stopped_at = std::chrono::steady_clock::now();
    ok("cancel_ai_request", fmt::format(R"({{"requestId":"{}"}})", request_id));
    // The 20 seconds only keep a broken stop from blocking the test until the service answers. The
    // 5 seconds on the next line are the real demand.
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "the call still waits for the service";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
    EXPECT_EQ(running.get().value.value("code", ""), "CANCELLED");
    EXPECT_EQ(ai_.request_count(), 1u) << "a stopped prompt fill went on to the drawing";
    EXPECT_EQ(text_of("SELECT image_prompt FROM character WHERE id = ?1", id), "");
    EXPECT_EQ(ref_of(id), "<null>");
    // The id has to leave the shared table when its call ends, or a later call with that id would
    // be refused as still running.
    EXPECT_FALSE(state().ai_requests.contains(request_id));
  }
  // Not even the directory may appear, so it has to be created no earlier than the first picture
  // is stored.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "character_refs"));

  // A stop that overtakes its call ends it before anything is sent.
  ai_.clear_requests();
  ok("cancel_ai_request", R"({"requestId":"early"})");
  // This character has no prompt and both providers are set up, so without the remembered stop the
  // call would go straight to the chat service.
  EXPECT_EQ(err("generate_character_ref_image", id_args(character("苏晴"), R"(,"requestId":"early")"))["code"],
            "CANCELLED");
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(CharacterRefs, OwnPictureCopiedInReadOutAndCleared) {
  const auto id = character("林夜");
  // The two refusals before any portrait exists: a source that is not there, and an export with
  // nothing to copy.
  EXPECT_EQ(err("import_character_ref_image", id_args(id, R"(,"srcPath":"/nope/x.png")"))["message"],
            "参数无效: 参考图文件不存在");
  EXPECT_EQ(err("export_character_ref_image", id_args(id, R"(,"destPath":"/tmp/x.png")"))["message"],
            "参数无效: 该角色还没有参考图");

  const std::string jpeg = pictures::make_picture(pictures::Pic::Jpeg, 48, 48);
  // The path goes through json().dump() so that quotes or backslashes in it are escaped. The
  // upper-case JPEG must be accepted and stored in lower case, as .jpeg and not shortened to .jpg.
  const auto rel = ok("import_character_ref_image", id_args(id, ",\"srcPath\":" + json(file("Hero.JPEG", jpeg)).dump()));
  EXPECT_TRUE(std::regex_match(rel.get<std::string>(), std::regex(fmt::format(R"(character_refs/{}_\d{{14}}\.jpeg)", id))));
  EXPECT_EQ(ok("read_character_ref_image", id_args(id)), "data:image/jpeg;base64," + tessel::detail::base64_encode(jpeg));
  const auto dest = home_->dir().path() / "out.jpg";
  ok("export_character_ref_image", id_args(id, ",\"destPath\":" + json(dest.string()).dump()));
  // The export copies the bytes as they are; the picture is not encoded again.
  EXPECT_EQ(read_file_bytes(dest.string()), jpeg);

  // The picture check of every door: a source without an image's name is refused.
  EXPECT_EQ(err("import_character_ref_image", id_args(id, ",\"srcPath\":" + json(file("noext", jpeg)).dump()))["message"],
            "参数无效: 仅支持 png / jpg / jpeg / webp 图片");
  // A refused import leaves the earlier portrait in place.
  EXPECT_EQ(ref_of(id), rel.get<std::string>());

  ok("clear_character_ref_image", id_args(id));
  EXPECT_EQ(ref_of(id), "<null>");
  ok("clear_character_ref_image", id_args(id));  // nothing to clear: still a row
  exec("UPDATE character SET deleted_at = datetime('now') WHERE id = ?1", id);
  EXPECT_EQ(err("clear_character_ref_image", id_args(id))["message"], fmt::format("未找到: 角色 '{}' 不存在", id));
}

TEST_F(CharacterRefs, TwoOwnPicturesInOneSecondKeepBothFiles) {
  const auto id = character("林夜");
  const std::string one = pictures::make_picture(pictures::Pic::Jpeg, 40, 40),
                    two = pictures::make_picture(pictures::Pic::Jpeg, 56, 56);
  // The service is called directly because the command takes no time stamp, and a fixed one forces
  // both names to collide. The first file gets {id}_20240101120000.jpg and the second
  // {id}_20240101120000_2.jpg.
  auto first = storyboard::import_character_ref_image(services(), id, file("a.jpg", one), "20240101120000");
  auto second = storyboard::import_character_ref_image(services(), id, file("b.jpg", two), "20240101120000");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, fmt::format("character_refs/{}_20240101120000.jpg", id));
  EXPECT_EQ(*second, fmt::format("character_refs/{}_20240101120000_2.jpg", id));
  EXPECT_EQ(read_file_bytes((data_dir() / *first).string()), one);
  EXPECT_EQ(read_file_bytes((data_dir() / *second).string()), two);
  // The row follows the latest import, while the file of the first stays on disk.
  EXPECT_EQ(ref_of(id), *second);
}

// A shot's own picture and a character's portrait come in through one
// check: whatever one door refuses, the other refuses with the same words,
// and neither keeps a file or a row.
TEST_F(CharacterRefs, EveryDoorRefusesWhatIsNoPicture) {
  const auto id = character("林夜");
  const auto shot = add_shot(0);
  for (const auto& bad : bad_pictures()) {
    SCOPED_TRACE(bad.name);
    const auto src = file(bad.name, bad.bytes);
    // Every bad picture uses the same time stamp, which is fine as long as none of them leaves a
    // file behind.
    auto as_shot = storyboard::import_candidate_image(services(), shot, src, "20240101120000");
    ASSERT_FALSE(as_shot);
    EXPECT_EQ(as_shot.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_TRUE(is_picture_refusal(as_shot.error().text(), bad.message)) << as_shot.error().text();
    auto as_portrait = storyboard::import_character_ref_image(services(), id, src, "20240101120000");
    ASSERT_FALSE(as_portrait);
    EXPECT_EQ(as_portrait.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_TRUE(is_picture_refusal(as_portrait.error().text(), bad.message)) << as_portrait.error().text();
  }
  // Checked once after the loop, so a single bad picture that left something behind is enough to
  // fail here.
  EXPECT_EQ(ref_of(id), "<null>");
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM shot_image WHERE shot_id = {}", shot)), 0);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "character_refs"));
  // The same doors take a real picture.
  EXPECT_TRUE(storyboard::import_character_ref_image(services(), id, file("ok.png", test_picture()), "1"));
  // Both doors accept a good picture with the same shot and character, which shows that the
  // refusals above came from the pictures and not from the rows.
  EXPECT_TRUE(storyboard::import_candidate_image(services(), shot, file("ok.png", test_picture()), "1"));
}

// Every read that turns a stored picture into a data URL stops at 20 MiB:
// exactly that is read, one byte more is refused before it is read.
TEST_F(CharacterRefs, DataUrlReadsStopAtTwentyMebibytes) {
  const auto id = character("林夜");
  const auto shot = add_shot(0);
  struct Read {
    const char* what;
    std::function<Result<std::string>()> read;
  } reads[] = {
      {"shot_image_data_url", [&] { return storyboard::shot_image_data_url(services(), shot); }},
      {"read_character_ref_image", [&] { return storyboard::read_character_ref_image(services(), id); }},
      {"read_project_cover", [&] { return works::read_project_cover(services(), work_); }},
      {"image_file_data_url",
       [&]() -> Result<std::string> {
         // This function has no AppError to pass on, so the lambda supplies the shared wording.
         // For this entry the loop therefore proves the refusal but not the message.
         auto url = storyboard::image_file_data_url(data_dir() / "storyboard_images/big.png", "big.png");
         if (!url) return fail(AppError::invalid_input("图片过大（超过 20MB）"));
         return *url;
       }},
  };
  std::filesystem::create_directories(data_dir() / "storyboard_images");
  // All three rows point at one file, so rewriting it once per size changes what every reader
  // sees.
  exec("UPDATE storyboard_shot SET image_path = 'storyboard_images/big.png' WHERE id = ?1", shot);
  exec("UPDATE character SET ref_image_path = 'storyboard_images/big.png' WHERE id = ?1", id);
  exec("UPDATE project SET cover_path = 'storyboard_images/big.png' WHERE id = ?1", work_);
  for (const std::uint64_t size : {std::uint64_t{20'971'520}, std::uint64_t{20'971'521}}) {
    // The filler is no picture at all. These reads go by name and size and do not decode, so it
    // must still be accepted at the limit.
    write_bytes((data_dir() / "storyboard_images/big.png").string(), std::string(size, 'p'));
    for (const auto& r : reads) {
      SCOPED_TRACE(fmt::format("{} of {} bytes", r.what, size));
      auto got = r.read();
      if (size == 20'971'520) {
        ASSERT_TRUE(got) << got.error().display();
        // Base64 writes 4 characters for each started group of 3 bytes. 20,971,520 bytes make
        // 6,990,507 groups, so 27,962,028 characters follow the 22 of the prefix.
        EXPECT_EQ(got->size(), std::string_view("data:image/png;base64,").size() + 4 * ((size + 2) / 3));
      } else {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), "图片过大（超过 20MB）");
      }
    }
  }
}

}  // namespace
}  // namespace scrivane::test
