// One shot's clip against a fake video service: the six protocols, the
// row's life, the events, the texts of each way it can end, and the stops.
#include <gtest/gtest.h>

#include <regex>

#include "services/media/media_support.h"
#include "services/media/video/video_cancel.h"
#include "services/media/video/video_download.h"
#include "support/temp_dir.h"

namespace scrivane::test {
namespace {

using tessel::VideoVendor;

// Takes one shot's clip from the request to each way it can end, and compares the returned value,
// the task row and the progress events. A clip is started either through the command, which
// returns a running row while a background job goes on, or inline, which returns only at the end
// and so gives the error itself. Background clips have to be waited for; the event follows the
// row's update, so waiting for the last phase covers both. The prompt and the download are also
// tested alone, without the fixture.
class ShotVideoTest : public ClipTest {
 protected:
  // `extra` is pasted in after the shot id, so it must start with a comma.
  nlohmann::ordered_json generate(std::int64_t shot, const std::string& extra = "") {
    return ok("generate_shot_video", fmt::format(R"({{"shotId":{}{}}})", shot, extra));
  }
  // Not detached, so the final error comes back to the caller. The stamp is fixed, so the clip's
  // file name is known in advance: `shot_<id>_20250101120000.mp4`.
  Result<shot_media::MediaTask> inline_clip(std::int64_t shot) {
    media::ShotVideoRequest req;
    req.shot_id = shot;
    req.stamp = "20250101120000";
    req.detached = false;
    return media::run_shot_video(services(), req);
  }
};

// The service is the test's parameter: one body runs for each protocol and expects the same row,
// events and file from all of them.
class EveryProtocol : public ShotVideoTest, public ::testing::WithParamInterface<VideoVendor> {};

TEST_P(EveryProtocol, ClipIsPolledDownloadedAndFinished) {
  FakeVideoService video(GetParam());
  video.set_clip(test_clip());
  // Two answers of "running" and then the finished one, which makes three queries.
  video.script(FakeVideoScript::running(2));
  add_provider(video);
  const auto shot = add_shot();

  // The command returns once the service has taken the job, so the row already carries the
  // external id that a resumption needs.
  auto task = generate(shot);
  EXPECT_EQ(task["status"], "running");
  EXPECT_EQ(task["external_task_id"], "task-1");
  const std::int64_t id = task["id"];
  // Waits for the event and not just the row: with the row alone, the last "done" could still be
  // missing from the phases compared below.
  ASSERT_TRUE(wait_phase(id, "done")) << task_status(id);
  EXPECT_EQ(task_status(id), "done");

  const std::string rel = text_of("SELECT result_path FROM media_task WHERE id = ?1", id);
  // The stamp is 14 digits. The doubled braces are for fmt; the regex sees `\d{14}`.
  EXPECT_TRUE(std::regex_match(rel, std::regex(fmt::format(R"(storyboard_videos/{}/{}/shot_{}_\d{{14}}\.mp4)",
                                                          work_, chapter_, shot))))
      << rel;
  EXPECT_EQ(read_bytes(data_dir() / rel), test_clip());
  EXPECT_TRUE(probes_as_video(data_dir() / rel));
  // submit, running at once, one running before each of the three queries, done.
  EXPECT_EQ(phases(id), (std::vector<std::string>{"submit", "running", "running", "running", "running", "done"}));
}

// The last argument names each case after its service. GoogleTest wants these names unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Vendors, EveryProtocol,
                         ::testing::Values(VideoVendor::Ark, VideoVendor::MiniMax, VideoVendor::DashScope,
                                           VideoVendor::Zhipu, VideoVendor::SiliconFlow, VideoVendor::NewApi),
                         [](const auto& info) { return std::string(vendor_name(info.param)); });

TEST_F(ShotVideoTest, RequestCarriesPromptLengthAndFrames) {
  FakeVideoService video;
  add_provider(video);
  const auto shot = add_shot(NewShot().says("一二三四五六七八九十一二三四五六七八九十一二三四五六七"));  // 27 chars
  const auto next = add_shot();
  // The override replaces the built prompt and loses its outer blanks, but the dialogue still sets
  // the length: 27 characters take 6 s, plus 1.2 s makes 7.2, raised to 8.
  generate(shot, fmt::format(R"(,"promptOverride":"  慢慢转身  ","lastFrameShotId":{})", next));
  // The submission is over when the command returns, so it can be read without waiting for the
  // clip.
  ASSERT_EQ(video.submissions().size(), 1u);
  const auto body = video.submissions()[0].json();
  EXPECT_EQ(body["duration"], 8);
  // Size, ratio and length are appended to the override too.
  EXPECT_EQ(body["content"][0]["text"], "慢慢转身 --rs 720p --rt 9:16 --dur 8");
  EXPECT_TRUE(body["content"][1]["image_url"]["url"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_EQ(body["content"][2]["role"], "last_frame");
  EXPECT_EQ(video.submissions()[0].header("Authorization"), "Bearer sk-video");
}

TEST_F(ShotVideoTest, EndingsAndTheirTexts) {
  FakeVideoService video;
  add_clip_provider(video);
  const auto shot = add_shot();

  // Always running: the inline clip times out and the row stays running.
  video.script(FakeVideoScript::forever());
  auto timed_out = inline_clip(shot);
  EXPECT_EQ(error_text(timed_out), "图生视频轮询超时（任务仍在云端，可稍后续跑/重试）");
  // Every inline clip adds a row, so the highest id is the latest attempt.
  std::int64_t id = int_of("SELECT MAX(id) FROM media_task");
  // The job still exists at the service, so the row is not failed: a later start can resume it.
  // Only the event tells of the timeout.
  EXPECT_EQ(task_status(id), "running");
  EXPECT_EQ(phases(id).back(), "timeout");
  EXPECT_EQ(last_event_error(id), media::kVideoTimeoutNote);

  // Refused at submission for content safety: the row keeps the explained text.
  video.script(FakeVideoScript::refusing("The request failed because the input image may contain sensitive content"));
  auto refused = inline_clip(shot);
  EXPECT_FALSE(refused);
  id = int_of("SELECT MAX(id) FROM media_task");
  EXPECT_EQ(task_status(id), "failed");
  const std::string stored = text_of("SELECT error FROM media_task WHERE id = ?1", id);
  EXPECT_EQ(stored, last_event_error(id));
  EXPECT_TRUE(stored.starts_with("首帧或提示词被内容安全审核拦截。")) << stored;
  // The caller gets the HTTP error first, while the row and the event start with the explanation
  // for the user.
  EXPECT_TRUE(refused.error().display().starts_with("图生视频提交 HTTP 400: ")) << refused.error().display();

  // Failed at the service.
  video.script(FakeVideoScript::failing("额度不足"));
  EXPECT_EQ(error_text(inline_clip(shot)), "图生视频失败: 额度不足");
  id = int_of("SELECT MAX(id) FROM media_task");
  EXPECT_EQ(task_status(id), "failed");
  EXPECT_EQ(phases(id).back(), "failed");

  // A reason that echoes the key, in another case: masked in the row, the
  // event and the chapter's task list.
  video.script(FakeVideoScript::failing("invalid key SK-VIDEO for this model"));
  // The provider's key is `sk-video`, so the masking has to ignore case. The prefix belongs to the
  // returned error only; the row and the event hold the bare reason.
  EXPECT_EQ(error_text(inline_clip(shot)), "图生视频失败: invalid key *** for this model");
  id = int_of("SELECT MAX(id) FROM media_task");
  EXPECT_EQ(text_of("SELECT error FROM media_task WHERE id = ?1", id), "invalid key *** for this model");
  EXPECT_EQ(last_event_error(id), "invalid key *** for this model");
  const std::string listed = ok("list_chapter_media_tasks", fmt::format(R"({{"chapterId":{}}})", chapter_)).dump();
  EXPECT_EQ(listed.find("SK-VIDEO"), std::string::npos);
  EXPECT_NE(listed.find("invalid key ***"), std::string::npos) << listed;

  // The clip's address answers 404: no file, the row waits for a resumption.
  video.script(FakeVideoScript::missing_clip());
  EXPECT_EQ(error_text(inline_clip(shot)), "下载视频 HTTP 404");
  id = int_of("SELECT MAX(id) FROM media_task");
  EXPECT_EQ(task_status(id), "running");
  // The service did finish this clip and only the fetch failed, so no failure is announced and the
  // download can be tried again.
  EXPECT_EQ(phases(id).back(), "running");

  // An address that is no web address is never fetched.
  video.script(FakeVideoScript::reporting("file:///etc/passwd"));
  EXPECT_EQ(error_text(inline_clip(shot)), "下载视频失败: 视频地址不是 http/https 链接");
  // Every attempt in this test used the same stamp and so the same path: none of these endings
  // left a clip there.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "storyboard_videos" / std::to_string(work_) /
                                       std::to_string(chapter_) / ("shot_" + std::to_string(shot) + "_20250101120000.mp4")));
}

// Each refusal comes before the row is inserted, which the count at the end proves for all three:
// no provider, no picture, no such shot.
TEST_F(ShotVideoTest, NothingIsWrittenBeforeTheRequestCanGo) {
  const auto shot = add_shot();
  const auto bare = add_shot(NewShot().no_image());
  auto e = err("generate_shot_video", fmt::format(R"({{"shotId":{}}})", shot));
  EXPECT_EQ(e["code"], "PROVIDER_NOT_CONFIGURED");
  EXPECT_EQ(e["kind"], "video");
  EXPECT_EQ(e["message"], "尚未配置视频供应商，请在 设置 → 视频 添加并启用");
  FakeVideoService video;
  // Added only now, because the missing provider would otherwise be the answer to the next request
  // as well.
  add_provider(video);
  EXPECT_EQ(err("generate_shot_video", fmt::format(R"({{"shotId":{}}})", bare))["message"],
            "参数无效: 请先给该分镜出图，再生成视频（图作首帧）");
  EXPECT_EQ(err("generate_shot_video", R"({"shotId":9999})")["message"], "未找到: 分镜 '9999' 不存在");
  EXPECT_EQ(task_count(), 0);
}

TEST_F(ShotVideoTest, StopsReachRunningClipsOnly) {
  FakeVideoService video;
  add_clip_provider(video);
  const auto shot = add_shot();

  // Stops pressed while nothing ran do not touch the next clip.
  ok("cancel_shot_video", fmt::format(R"({{"shotId":{}}})", shot));
  ok("cancel_chapter_videos", fmt::format(R"({{"chapterId":{}}})", chapter_));
  video.script(FakeVideoScript::running(3));
  // Both keys of this clip were tripped above, so reaching "done" shows that neither old stop was
  // taken for a new one.
  const std::int64_t first = generate(shot)["id"];
  ASSERT_TRUE(wait_status(first, "done"));

  // A stop while it polls cancels it.
  video.script(FakeVideoScript::forever());
  const std::int64_t second = generate(shot)["id"];
  // The job already watches its keys when the command returns, so a stop right after it counts as
  // fresh.
  EXPECT_TRUE(ok("cancel_shot_video", fmt::format(R"({{"shotId":{}}})", shot)).is_null());
  ASSERT_TRUE(wait_phase(second, "cancelled"));
  EXPECT_EQ(task_status(second), "cancelled");
  EXPECT_EQ(text_of("SELECT error FROM media_task WHERE id = ?1", second), "已取消");

  // The chapter's stop reaches a single clip of the chapter too.
  const std::int64_t third = generate(shot)["id"];
  ok("cancel_chapter_videos", fmt::format(R"({{"chapterId":{}}})", chapter_));
  ASSERT_TRUE(wait_status(third, "cancelled"));
}

TEST_F(ShotVideoTest, PreviewShowsWhatWouldBeSent) {
  const auto shot = add_shot(NewShot().type("远景"));
  // The shot without a picture comes last, so it serves both as a neighbour with no picture and as
  // a shot with no neighbour.
  const auto last = add_shot(NewShot().no_image());
  auto p = ok("preview_shot_video", fmt::format(R"({{"shotId":{}}})", shot));
  EXPECT_EQ(p["duration"], 4);
  EXPECT_EQ(p["has_first_frame"], true);
  EXPECT_EQ(p["supports_last_frame"], false);  // no provider
  // The neighbour is named even without a picture; a separate flag says whether it can lend one.
  EXPECT_EQ(p["next_shot_id"], last);
  EXPECT_EQ(p["next_shot_has_image"], false);
  EXPECT_TRUE(p["prompt"].get<std::string>().starts_with("远景镜头。镜头缓慢拉远或横移，交代环境。画面：拔剑"));
  auto end = ok("preview_shot_video", fmt::format(R"({{"shotId":{}}})", last));
  EXPECT_TRUE(end["next_shot_id"].is_null());
  EXPECT_EQ(end["has_first_frame"], false);
  FakeVideoService video(VideoVendor::Ark);
  // The same shot now gives another answer, since last frames depend on the configured provider's
  // protocol.
  add_provider(video);
  EXPECT_EQ(ok("preview_shot_video", fmt::format(R"({{"shotId":{}}})", shot))["supports_last_frame"], true);
}

TEST(VideoPrompt, BuiltFromTheShot) {
  const std::string tail = "保持首帧的人物形象、构图与光线一致，运动自然流畅，避免画面跳变或角色变形";
  const std::string quiet = "不要生成任何语音 / 旁白 / 人声（可保留环境背景音）";
  struct Case {
    const char *shot_type, *camera, *action, *scene, *dialogue, *video_prompt;
    std::string want;
  };
  // The cases in turn: the shot's own prompt, trimmed, replaces everything; a blank one counts as
  // none, and an empty action gets a stock phrase; a close-up softens the push-in; dialogue adds
  // lip movement but still no voice; an empty camera falls back to the shot type, then to a
  // neutral move.
  const Case cases[] = {
      {"中景", "推镜", "拔剑", "", "", "  自己写的  ", "自己写的"},
      {"中景", "推镜 ", "", "", "", "  ", "中景镜头。镜头缓慢推进，拉近主体。画面：人物自然的细微动态与表情。" + quiet + "。" + tail},
      {"近景特写", "推", "回头", "雨巷", "", "", "近景特写镜头。镜头缓慢轻推，聚焦面部表情。画面：回头。场景：雨巷。" + quiet + "。" + tail},
      {"全景", "", "奔跑", "", "快走！", "",
       "全景镜头。镜头缓慢平移，展现全身动作。画面：奔跑。人物可随台词自然开合嘴唇做出说话口型，但" + quiet + "。" + tail},
      {"", "", "", "", "", "", "镜头平稳自然。画面：人物自然的细微动态与表情。" + quiet + "。" + tail},
  };
  for (const auto& c : cases) {
    shots::StoryboardShot shot;
    shot.shot_type = c.shot_type;
    shot.camera = c.camera;
    shot.action = c.action;
    shot.scene = c.scene;
    shot.dialogue = c.dialogue;
    shot.video_prompt = c.video_prompt;
    EXPECT_EQ(media::build_video_prompt(shot), c.want) << c.shot_type << "/" << c.camera;
  }
}

TEST(ClipDownload, RefusesOversizedBodiesAndLeavesNothing) {
  FakeAiServer server;
  // Two parts of 4096 bytes make 8192, over the limit of 5000. The first part alone fits, so the
  // limit is only passed while the body is arriving.
  server.script("GET", "/big.mp4", FakeReply::stream({std::string(4096, 'x'), std::string(4096, 'y')}, "video/mp4"));
  server.script("GET", "/moved.mp4", FakeReply::redirect(server.url("/small.mp4")));
  server.script("GET", "/small.mp4", FakeReply::text("0123456789", "video/mp4"));
  TempDir dir;
  const auto dest = dir.path() / "clip.mp4";
  auto big = media::download_video_file(server.url("/big.mp4"), dest, 5000);
  EXPECT_FALSE(big);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // neither the file nor its temporary
  // The redirect is followed to the small file, and the target name is still free because the
  // refused download left nothing there.
  ASSERT_TRUE(media::download_video_file(server.url("/moved.mp4"), dest, 5000));
  EXPECT_EQ(read_bytes(dest), "0123456789");
  // The scheme is checked, so an ftp address gets the same text as a file address.
  EXPECT_EQ(error_text(media::download_video_file("ftp://127.0.0.1/x.mp4", dest)),
            "下载视频失败: 视频地址不是 http/https 链接");
}

}  // namespace
}  // namespace scrivane::test
