// The media tools through the dispatcher: the page's picture, clip, dubbing
// and film operations with absolute paths in their answers, the checks of
// the user's own files, and the chapter batches' stop keys.
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "mcp/dispatch.h"
#include "mcp/mcp_support.h"
#include "shared/running_jobs.h"
#include "services/media/media_support.h"
#include "support/fake_ai.h"
#include "support/fake_tts.h"
#include "tessel/media/wire.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class McpMedia : public test::ClipTest {
 protected:
  RpcResult<Json> tool(const std::string& name, json args, bool registered = true) {
    McpHost host = app().mcp_host();
    host.data_dir = registered ? data_dir() : fs::path();
    return dispatch_local(host, name, std::move(args));
  }
  std::string error_of(const std::string& name, json args, bool registered = true) {
    return outcome_text(tool(name, std::move(args), registered));
  }
  std::string own_file(const std::string& name, const std::string& bytes) {
    const auto path = home_->dir().path() / "own" / name;
    write_file(path, bytes);
    return path.string();
  }
  void image_service() {
    ai_.script("POST", "/v1/images/generations",
               test::FakeReply::json({{"data", {{{"b64_json", tessel::detail::base64_encode(test::test_picture())}}}}}));
    json input = {{"name", "生图"}, {"endpoint", ai_.url("/v1")}, {"model", "img"}, {"kind", "image"}, {"api_key", "k"}};
    ok("create_provider", json{{"input", input}}.dump());
  }
  template <class P>
  static bool eventually(P pred) {
    for (int i = 0; i < 2000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  test::FakeAiServer ai_;
};

TEST_F(McpMedia, AShotVideoAnswersOnceSubmittedAndFinishesInTheBackground) {
  test::FakeVideoService video;
  video.set_clip(test::test_clip());
  video.script(test::FakeVideoScript::running(3));
  add_provider(video);
  const auto shot = add_shot();
  auto task = tool("generate_shot_video", {{"shotId", shot}});
  ASSERT_TRUE(task) << task.error().error;
  EXPECT_EQ((*task)["status"], "running");
  EXPECT_FALSE(task->contains("result_absolute_path"));
  Json listed;
  ASSERT_TRUE(eventually([&] {
    auto list = tool("list_media_tasks_for_shot", {{"shotId", shot}, {"kind", "video"}});
    listed = list && !list->empty() ? (*list)[0] : Json();
    return listed.is_object() && listed["status"] == "done";
  }));
  ASSERT_TRUE(listed["result_absolute_path"].is_string());
  EXPECT_TRUE(fs::is_regular_file(listed["result_absolute_path"].get<std::string>()));
}

TEST_F(McpMedia, OwnFilesAreCheckedByTypeAndSizeBeforeTheyAreCopied) {
  const auto shot = add_shot();
  const std::string big = own_file("big.png", "");
  fs::resize_file(big, 60ull << 20);
  EXPECT_EQ(error_of("import_shot_image", {{"shotId", shot}, {"srcPath", big}}),
            "error: srcPath 文件过大（62914560 字节 ≈ 60.00 MB，上限 52428800 字节 = 50 MB）");
  EXPECT_EQ(error_of("import_shot_audio", {{"shotId", shot}, {"srcPath", own_file("a.txt", "x")}}),
            "error: srcPath 的文件类型不支持（只接受 mp3 / wav / m4a / aac / ogg / flac）");
  EXPECT_EQ(int_of("SELECT count(*) FROM media_task"), 0);

  auto clip = tool("import_shot_video", {{"shotId", shot}, {"srcPath", own_file("clip.MP4", test::test_clip())}});
  ASSERT_TRUE(clip) << clip.error().error;
  EXPECT_EQ((*clip)["result_absolute_path"], (data_dir() / (*clip)["result_path"].get<std::string>()).string());
  EXPECT_TRUE(fs::is_regular_file((*clip)["result_absolute_path"].get<std::string>()));

  auto audio = tool("import_shot_audio", {{"shotId", shot}, {"srcPath", own_file("v.mp3", test::test_mp3())}});
  ASSERT_TRUE(audio) << audio.error().error;
  EXPECT_TRUE(fs::is_regular_file((*audio)["result_absolute_path"].get<std::string>()));

  auto image = tool("import_shot_image", {{"shotId", shot}, {"srcPath", own_file("p.png", test::test_picture())}});
  ASSERT_TRUE(image) << image.error().error;
  EXPECT_EQ((*image)["image"]["absolute_path"], (data_dir() / (*image)["image"]["path"].get<std::string>()).string());
  EXPECT_EQ((*image)["shot"]["image_path"], (*image)["image"]["path"]);
  EXPECT_EQ((*image)["shot"]["image_absolute_path"], (*image)["image"]["absolute_path"]);
}

TEST_F(McpMedia, PicturesAndCandidates) {
  image_service();
  const auto a = add_shot(), b = add_shot(test::NewShot().no_image());
  exec("UPDATE storyboard_shot SET image_prompt = '雨夜长街'");
  ASSERT_TRUE(tool("import_shot_image", {{"shotId", a}, {"srcPath", own_file("p.png", test::test_picture())}}));

  // A flag that is not a boolean is refused in the bridge's words; missing, it keeps its default.
  EXPECT_EQ(error_of("generate_shot_image", {{"shotId", b}, {"setCurrent", "false"}}),
            "error: set_current: invalid type: string \"false\", expected a boolean");
  auto drawn = tool("generate_shot_image", {{"shotId", b}});
  ASSERT_TRUE(drawn) << drawn.error().error;
  ASSERT_TRUE((*drawn)["image_path"].is_string());
  EXPECT_EQ((*drawn)["image_absolute_path"], (data_dir() / (*drawn)["image_path"].get<std::string>()).string());

  // The user's own picture of shot a is left alone unless overwrite is true (1 is no boolean).
  EXPECT_EQ(error_of("generate_chapter_images", {{"chapterId", chapter_}, {"overwrite", 1}}),
            "error: overwrite: invalid type: integer `1`, expected a boolean");
  auto batch = tool("generate_chapter_images", {{"chapterId", chapter_}});
  ASSERT_TRUE(batch) << batch.error().error;
  EXPECT_EQ((*batch)["skipped_shot_ids"], json::array({a}));
  EXPECT_EQ((*batch)["skipped_count"], 1);
  EXPECT_EQ((*batch)["shots"].size(), 2u);
  EXPECT_TRUE((*batch)["shots"][1].contains("image_absolute_path"));

  auto images = tool("list_shot_images", {{"shotId", b}});
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 2u);
  EXPECT_TRUE((*images)[0]["absolute_path"].is_string());
  auto first = tool("set_current_shot_image", {{"shotId", b}, {"imageId", (*images)[0]["id"]}});
  ASSERT_TRUE(first) << first.error().error;
  EXPECT_EQ((*first)["image_path"], (*images)[0]["path"]);
  auto left = tool("delete_shot_image", {{"imageId", (*images)[0]["id"]}});
  ASSERT_TRUE(left) << left.error().error;
  EXPECT_EQ((*left)["image_path"], (*images)[1]["path"]);
}

TEST_F(McpMedia, APageStopReachesAnAssistantsBatch) {
  test::FakeVideoService video;
  add_clip_provider(video);
  const auto a = add_shot();
  add_shot();
  video.script(test::FakeVideoScript::forever());
  auto batch = std::async(std::launch::async, [&] { return tool("generate_chapter_videos", {{"chapterId", chapter_}}); });
  ASSERT_TRUE(eventually([&] { return video.queries() >= 2; }));
  ok("cancel_chapter_videos", fmt::format(R"({{"chapterId":{}}})", chapter_));
  auto answer = batch.get();
  ASSERT_TRUE(answer) << answer.error().error;
  EXPECT_EQ((*answer)["ok"], true);
  EXPECT_EQ((*answer)["skippedShotIds"], json::array());
  EXPECT_TRUE((*answer)["note"].get<std::string>().starts_with("已提交本章逐镜图生视频任务"));
  EXPECT_EQ(video.submissions().size(), 1u);
  EXPECT_EQ(text_of("SELECT status FROM media_task WHERE shot_id = ?1", a), "cancelled");
  // The stop ended with its batch: a later clip runs.
  video.script(test::FakeVideoScript{});
  auto task = tool("generate_shot_video", {{"shotId", a}});
  ASSERT_TRUE(task);
  EXPECT_TRUE(wait_status((*task)["id"], "done"));
}

TEST_F(McpMedia, DubbingOneShotOrTheChapter) {
  test::FakeTtsService tts;
  tts.set_audio(test::test_mp3(), test::test_wav());
  json input = {{"name", "配音"}, {"endpoint", tts.endpoint(test::TtsProtocol::OpenAi)},
                {"model", "FunAudioLLM/CosyVoice2-0.5B"}, {"kind", "tts"}, {"api_key", "k"}};
  ok("create_provider", json{{"input", input}}.dump());
  const auto a = add_shot(test::NewShot().says("你好")), b = add_shot(test::NewShot().says("走吧"));
  auto task = tool("generate_shot_audio", {{"shotId", a}});
  ASSERT_TRUE(task) << task.error().error;
  EXPECT_EQ((*task)["status"], "done");
  EXPECT_TRUE(fs::is_regular_file((*task)["result_absolute_path"].get<std::string>()));
  ASSERT_TRUE(tool("import_shot_audio", {{"shotId", b}, {"srcPath", own_file("v.mp3", test::test_mp3())}}));
  EXPECT_EQ(error_of("generate_chapter_audios", {{"chapterId", chapter_}, {"overwrite", "yes"}}),
            "error: overwrite: invalid type: string \"yes\", expected a boolean");
  auto batch = tool("generate_chapter_audios", {{"chapterId", chapter_}});
  ASSERT_TRUE(batch) << batch.error().error;
  EXPECT_EQ((*batch)["skippedShotIds"], json::array({b}));
  EXPECT_EQ((*batch)["ok"], true);
  EXPECT_TRUE((*batch)["note"].get<std::string>().starts_with("已提交本章逐镜配音任务"));
  EXPECT_EQ(tts.request_count(), 2);
}

TEST_F(McpMedia, RefusalsBeforeAnyOperation) {
  const auto other = add_project("别的");
  const auto foreign = add_chapter(other, "别章");
  EXPECT_EQ(error_of("generate_chapter_film", {{"projectId", work_}, {"chapterId", foreign}}),
            fmt::format("error: 参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", foreign,
                        work_, other));
  EXPECT_EQ(error_of("generate_chapter_film", {{"projectId", 99}, {"chapterId", chapter_}}),
            "notfound: 未找到: 作品 '99' 不存在");
  EXPECT_EQ(error_of("generate_shot_video", {{"shotId", 1}}, false), "error: 媒体功能未就绪（主应用未注册 AppHandle）");
  EXPECT_EQ(error_of("generate_shot_image", {{"shotId", "1"}}), "error: 参数 shotId 必须是整数");
  EXPECT_EQ(error_of("generate_shot_image", json::object()), "error: 缺少参数 shotId（整数）");
  // A build of the chapter running already, started from the page.
  auto held = state().running_jobs.claim(chapter_job(fmt::format("film:{}", chapter_), "film", chapter_));
  ASSERT_TRUE(held);
  EXPECT_EQ(error_of("generate_chapter_film", {{"projectId", work_}, {"chapterId", chapter_}}),
            "error: 参数无效: 本章成片正在合成中，请等它完成后再生成");
  EXPECT_EQ(int_of("SELECT count(*) FROM film_task"), 0);
}

}  // namespace
}  // namespace scrivane::mcp
