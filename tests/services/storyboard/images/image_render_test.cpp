// One shot's picture from the image service: the request, the stored file
// and candidate, the media task and its events, failures and cancelling.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "services/storyboard/image_support.h"
#include "services/storyboard/images/image_render.h"
#include "services/shots/shot_rows.h"

namespace scrivane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tessel::test::jpeg_like;
using tessel::test::png_like;

// Covers the whole drawing path: a fake image service in ai_, events gathered in sink_ and files
// under the data folder, so a test can compare what was sent, stored and announced.
class ShotImages : public ImageJobTest {
 protected:
  // Further fields are pasted in right after the shot id, so that text must begin with its own
  // comma.
  std::string args(std::int64_t shot, const std::string& more = "") {
    return fmt::format(R"({{"shotId":{}{}}})", shot, more);
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    const auto dir = data_dir() / "storyboard_images";
    // The recursive iterator throws on a folder that does not exist, which is the state when no
    // picture has been stored.
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), data_dir()).generic_string());
    return out;
  }
  storyboard::ShotImageJob job(std::int64_t shot, const std::string& stamp) {
    storyboard::ShotImageJob j;
    j.shot_id = shot;
    j.stamp = stamp;
    return j;
  }
};

TEST_F(ShotImages, RefusedBeforeAnyTaskRow) {
  const auto blank = add_shot(0);
  const auto shot = drawable(1);
  // Blank prompt and override: refused before the provider is looked up.
  EXPECT_EQ(err("generate_shot_image", args(blank, R"(,"promptOverride":"  ")"))["message"],
            "参数无效: 该分镜还没有出图提示词，请先生成/填写");
  const auto none = err("generate_shot_image", args(shot));
  EXPECT_EQ(none["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_EQ(none["kind"], "image");
  EXPECT_EQ(none["message"], "尚未配置生图供应商，请在 设置 → 生图 添加并启用");

  // An endpoint of two spaces counts as not set. The update that follows fills it in and removes
  // the key, so the next refusal can only concern the key.
  const auto provider = image_provider("  ", "sk");
  EXPECT_EQ(err("generate_shot_image", args(shot))["message"], "生图供应商未配置端点，请在 设置 → 生图 补全");
  exec("UPDATE api_provider SET endpoint = ?2, api_key_enc = NULL WHERE id = ?1", provider, ai_.url("/v1"));
  EXPECT_EQ(err("generate_shot_image", args(shot))["message"], "生图供应商尚未配置 API Key，请在 设置 → 生图 填写");
  // The refusals above come before both side effects: no task row is written and no request
  // leaves.
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(ShotImages, DrawnPictureBecomesTheCurrentCandidate) {
  const std::string jpeg = jpeg_like(4000);
  const auto provider = openai_service(jpeg, 77);
  const auto shot = drawable(0);
  // The stored seed is padded text and goes out as the number -7. The service answers with 77, and
  // that is the seed the shot shows afterwards.
  exec("UPDATE storyboard_shot SET seed = ' -7 ', negative_prompt = ' 雨伞变形 ' WHERE id = ?1", shot);

  const auto drawn = ok("generate_shot_image", args(shot));
  const std::string path = drawn["image_path"].get<std::string>();
  EXPECT_TRUE(std::regex_match(path, std::regex(fmt::format(R"(storyboard_images/{}/{}/shot_{}_\d{{14}}\.jpg)",
                                                            work_, chapter_, shot))))
      << path;
  EXPECT_EQ(drawn["status"], "done");
  EXPECT_EQ(drawn["seed"], "77");
  EXPECT_EQ(read_file_bytes((data_dir() / path).string()), jpeg);

  const auto sent = ai_.requests(kImagesRoute).at(0).json();
  EXPECT_EQ(sent["seed"], -7);
  EXPECT_TRUE(sent["negative_prompt"].get<std::string>().ends_with("签名，雨伞变形")) << sent["negative_prompt"];
  EXPECT_TRUE(sent["prompt"].get<std::string>().ends_with("雨夜长街"));
  EXPECT_EQ(ai_.requests(kImagesRoute).at(0).header("Authorization"), "Bearer sk-img");

  // The snapshot has to equal the prompt found in the request itself, not one built a second time.
  EXPECT_EQ(text_of("SELECT source || '|' || prompt_snapshot || '|' || provider_id FROM shot_image WHERE path = ?1",
                    path),
            "ai|" + sent["prompt"].get<std::string>() + "|" + std::to_string(provider));
  EXPECT_EQ(text_of("SELECT status || '|' || result_path || '|' || kind FROM media_task"), "done|" + path + "|image");
  const auto task = int_of("SELECT id FROM media_task");
  const auto events = sink_.events();
  ASSERT_EQ(phases("media://task-progress"), (std::vector<std::string>{"submit", "done"}));
  // The final event is compared as dumped text, so the order of its keys counts as well as their
  // values.
  for (const auto& e : events)
    if (e.payload.value("phase", "") == "done")
      EXPECT_EQ(e.payload.dump(), nlohmann::ordered_json({{"taskId", task}, {"shotId", shot}, {"kind", "image"}, {"phase", "done"},
                                        {"resultPath", path}, {"error", ""}}).dump());

  // Not made current: only a candidate is added.
  const auto second = ok("generate_shot_image", args(shot, R"(,"setCurrent":false,"promptOverride":"  新画面 ")"));
  // The answer still names the first picture, although a second candidate was stored.
  EXPECT_EQ(second["image_path"], path);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shot_image"), 2);
  // An override replaces the built prompt completely: it is trimmed and sent without style or lens
  // sections.
  EXPECT_EQ(ai_.requests(kImagesRoute).at(1).json()["prompt"], "新画面");
}

TEST_F(ShotImages, StoredExtensionFollowsTheBytesAndNamesDoNotCollide) {
  // The DashScope style hands a URL ending in .png whose bytes are a JPEG.
  const std::string jpeg = jpeg_like(3000);
  dashscope_service(jpeg, "/oss/result.png");
  const auto shot = drawable(0);
  tessel::ManualClock clock;
  const auto ctx = services(clock);
  // Both jobs carry the same shot and stamp, so the second must take the suffix _2 instead of
  // overwriting the first.
  const auto first = storyboard::render_shot_image(ctx, job(shot, "20240501080910"));
  ASSERT_TRUE(first) << first.error().display();
  const auto second = storyboard::render_shot_image(ctx, job(shot, "20240501080910"));
  ASSERT_TRUE(second) << second.error().display();
  const std::string folder = fmt::format("storyboard_images/{}/{}/", work_, chapter_);
  EXPECT_EQ(first->image_path, folder + fmt::format("shot_{}_20240501080910.jpg", shot));
  EXPECT_EQ(second->image_path, folder + fmt::format("shot_{}_20240501080910_2.jpg", shot));
  EXPECT_EQ(ai_.requests(kDashSubmit).size(), 2u);
}

TEST_F(ShotImages, FailureKeepsAnEarlierPicture) {
  ai_.script("POST", kImagesRoute, FakeReply::error(500, "上游崩了"));
  image_provider(ai_.url("/v1"));
  const auto with_image = drawable(0), without = drawable(1);
  // Only the row names old.png; the test writes no such file, which is why files() can be expected
  // empty at the end.
  exec("UPDATE storyboard_shot SET image_path = 'storyboard_images/1/1/old.png', status = 'done' WHERE id = ?1",
       with_image);

  const auto e = err("generate_shot_image", args(with_image));
  EXPECT_EQ(e["code"], "INTERNAL");
  EXPECT_EQ(column("status", with_image), "done");
  EXPECT_EQ(column("image_path", with_image), "storyboard_images/1/1/old.png");
  // Has to run before the second failing call, while media_task still holds a single row.
  EXPECT_EQ(text_of("SELECT status || '|' || error FROM media_task"), "failed|" + e["message"].get<std::string>());
  err("generate_shot_image", args(without));
  // With no earlier picture to fall back on, this shot turns failed where the other one stayed
  // done.
  EXPECT_EQ(column("status", without), "failed");
  EXPECT_EQ(phases("media://task-progress"), (std::vector<std::string>{"submit", "failed", "submit", "failed"}));
  for (const auto& ev : sink_.events())
    if (ev.payload.value("phase", "") == "failed") EXPECT_EQ(ev.payload["error"], e["message"]);
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task WHERE status = 'pending'"), 0);
}

TEST_F(ShotImages, CancelStopsTheWaitAndLeavesNoFile) {
  // The reply is held back for three seconds, which leaves a window for cancelling while the call
  // is open.
  ai_.script("POST", kImagesRoute, openai_reply(png_like(2048)).with_head_delay(3s));
  image_provider(ai_.url("/v1"));
  const auto shot = drawable(0);

  // A cancel sent while nothing runs does not stop a job started later.
  ok("cancel_shot_image", args(shot));
  auto running = start("generate_shot_image", args(shot));
  // Waits for the request to reach the service. A cancel sent sooner could arrive before the job
  // runs and, as just shown, would not stop it.
  ASSERT_TRUE(eventually([&] { return ai_.request_count() == 1; }));
  ok("cancel_shot_image", args(shot));
  const auto answer = running.get();
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value["code"], "CANCELLED");
  EXPECT_EQ(answer.value["message"], "已取消");
  EXPECT_EQ(text_of("SELECT status || '|' || error FROM media_task"), "cancelled|已取消");
  EXPECT_EQ(phases("media://task-progress"), (std::vector<std::string>{"submit", "cancelled"}));
  // Cancelling is no failure: the shot ends up pending, not failed.
  EXPECT_EQ(column("status", shot), "pending");
  // The abandoned call's picture arrives later and is never stored.
  std::this_thread::sleep_for(3500ms);
  // The sleep outlasts the three-second delay by half a second, so the late reply has had time to
  // arrive before this check.
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM shot_image"), 0);
}

TEST_F(ShotImages, ExtraReferencesThreeOfEachList) {
  openai_service(png_like(2048));
  const auto shot = drawable(0);
  std::vector<std::int64_t> refs;
  for (int i = 1; i <= 5; ++i) {
    refs.push_back(drawable(i));
    const std::string rel = fmt::format("storyboard_images/r/{}.png", i);
    std::filesystem::create_directories(data_dir() / "storyboard_images/r");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // request is made.
    std::ofstream(data_dir() / rel, std::ios::binary) << "REF" << i;
    // The second shot has a file on disk but no path in its row, and the row is what counts.
    if (i != 2) exec("UPDATE storyboard_shot SET image_path = ?2 WHERE id = ?1", refs.back(), rel);
  }
  // Own id, a repeat and a shot without picture count for nothing.
  const json ids = {shot, refs[0], refs[0], refs[1], refs[2], refs[3], refs[4]};
  const auto real_png = tessel::test::real_png(40, 40, [](int, int) { return 0x336699u; });
  const auto outside = home_->dir().path() / "outside.png";
  std::ofstream(outside, std::ios::binary) << real_png;
  // Plain letters under a .png name: a file outside the data folder has to hold a real picture,
  // while the REF files inside it go along although they are mere text.
  const auto not_image = home_->dir().path() / "secret.png";
  std::ofstream(not_image, std::ios::binary) << std::string(4096, 's');
  // The blank entry, the fake picture and the path climbing out of the folder drop out; r/1,
  // outside and r/3 fill the three places and r/4 is cut.
  const json paths = {" ", not_image.string(), "storyboard_images/r/1.png", "../escape.png", outside.string(),
                      "storyboard_images/r/3.png", "storyboard_images/r/4.png"};
  ok("generate_shot_image", args(shot, ",\"extraRefShotIds\":" + ids.dump() + ",\"extraRefImagePaths\":" + paths.dump()));
  auto url = [](const std::string& bytes) { return "data:image/png;base64," + tessel::detail::base64_encode(bytes); };
  // Pictures from shots come first, then those from paths. REF1 and REF3 occur twice because
  // repeats are not removed across the two lists.
  EXPECT_EQ(ai_.requests(kImagesRoute).at(0).json()["image"],
            json({url("REF1"), url("REF3"), url("REF4"), url("REF1"), url(real_png), url("REF3")}));
}

}  // namespace
}  // namespace scrivane::test
