// A chapter's clips, the resumption at start-up and the user's own clips.
#include <gtest/gtest.h>

#include "services/media/media_support.h"
#include "services/media/video/video_import.h"

namespace scrivane::test {
namespace {

// Drives the chapter commands (batch, stop, import, export) as the front end would and checks the
// rows, the requests the fake service got and the files on disk. A batch returns only when its
// clips have ended, so its results are read at once; a single clip and the resumption after a
// restart go on in the background and have to be waited for. A restart swaps the app but keeps the
// data folder and the event sink, so rows and events from before it can still be read.
class ChapterClipTest : public ClipTest {
 protected:
  // The bytes are the same real clip whatever the name, so a test can vary the extension alone.
  std::string clip_file(const std::string& name) {
    const auto path = home_->dir().path() / name;
    write_file(path, test_clip());
    return path.string();
  }
  // `extra` is pasted straight after the chapter id, so it must start with a comma: for chapter 1,
  // `,"linkNext":true` gives `{"chapterId":1,"linkNext":true}`. The reply comes back as text, to
  // be compared whole.
  std::string batch(const std::string& extra = "") {
    return ok("generate_chapter_videos", fmt::format(R"({{"chapterId":{}{}}})", chapter_, extra)).dump();
  }
  // Restarts the back end on the same data folder: set-up runs again.
  void restart() {
    // Read before the old app goes and handed over in the options: the resumption starts within
    // set-up, so setting the pace afterwards, as SetUp does, could miss its first polls.
    const auto poll = state().video_poll;
    // The old app ends before the new one opens the same data folder, so the two never work on it
    // together.
    app_.reset();
    SetupOptions options;
    options.events = &sink_;
    options.log_to_stdout = false;
    options.video_poll = poll;
    auto started = setup_app(options);
    ASSERT_TRUE(started);
    app_ = std::move(*started);
  }
};

TEST_F(ChapterClipTest, BatchLeavesOwnClipsAloneAndLinksNeighbours) {
  FakeVideoService video;
  add_clip_provider(video);
  const auto a = add_shot();
  const auto b = add_shot();
  // Gives both shots a finished clip without the service, so anything submitted later comes from
  // the batch.
  ok("import_chapter_videos", fmt::format(R"({{"chapterId":{},"srcPaths":["{}","{}"]}})", chapter_,
                                          clip_file("a.mp4"), clip_file("b.mp4")));
  // Counted after the import, so that the comparison below covers the batch alone.
  const auto rows = task_count();
  EXPECT_EQ(batch(R"(,"linkNext":true)"), fmt::format(R"({{"skipped_shot_ids":[{},{}]}})", a, b));
  EXPECT_EQ(task_count(), rows);
  EXPECT_TRUE(video.submissions().empty());

  // Overwriting: a clip for each, the first ending on the second's picture.
  const auto c = add_shot(NewShot().no_image());
  // Follows c so that b has a picture two places on, but none right after it.
  const auto d = add_shot(NewShot().with_status("failed"));  // no candidate, but lends its picture
  const auto e = add_shot();
  (void)c;
  (void)d;
  // The list stays empty although c and d get no clip: shots that are no candidates are not
  // reported as skipped.
  EXPECT_EQ(batch(R"(,"linkNext":true,"overwrite":true)"), R"({"skipped_shot_ids":[]})");
  auto subs = video.submissions();
  ASSERT_EQ(subs.size(), 3u);  // a, b, e
  // The content holds the prompt, the first frame and, if linked, the last frame: three parts with
  // a link, two without.
  EXPECT_EQ(subs[0].json()["content"].size(), 3u);  // a → b's picture
  // Only the very next shot counts: the link does not jump over c to d's picture.
  EXPECT_EQ(subs[1].json()["content"].size(), 2u);  // b's neighbour c has none
  EXPECT_EQ(subs[2].json()["content"].size(), 2u);  // e is the last shot
  // Shot e was added after the import, so its one finished row can only be the batch's; a and b
  // have an imported one as well.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM media_task WHERE shot_id = ?1 AND status = 'done'", e), 1);
  const std::string made = text_of("SELECT result_path FROM media_task WHERE shot_id = ?1 AND status = 'done'", e);
  EXPECT_TRUE(made.ends_with(fmt::format("_{}.mp4", e))) << made;  // the batch stamp, then the shot
}

// No provider is set up either, yet the answer is about the pictures: that check comes first.
TEST_F(ChapterClipTest, BatchRefusesAChapterWithoutPictures) {
  add_shot(NewShot().no_image());
  EXPECT_EQ(err("generate_chapter_videos", fmt::format(R"({{"chapterId":{}}})", chapter_))["message"],
            "参数无效: 本章没有已出图的分镜，无法生成视频（请先出图）");
}

TEST_F(ChapterClipTest, AStoppedBatchDoesNotStopLaterClips) {
  FakeVideoService video;
  add_clip_provider(video);
  const auto a = add_shot();
  add_shot();
  // Keeps the first clip polling, so the batch is still on its first shot when the stop arrives.
  video.script(FakeVideoScript::forever());
  // The batch blocks this thread, so the stop has to come from another. It waits for two queries
  // because a stop pressed before the job runs would count as stale and be ignored.
  std::thread stopper([&] {
    while (video.queries() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ok("cancel_chapter_videos", fmt::format(R"({{"chapterId":{}}})", chapter_));
  });
  EXPECT_EQ(batch(), R"({"skipped_shot_ids":[]})");
  stopper.join();
  EXPECT_EQ(video.submissions().size(), 1u);  // the second shot was never sent
  EXPECT_EQ(text_of("SELECT status FROM media_task WHERE shot_id = ?1", a), "cancelled");

  // Back to the default script, under which a clip finishes. The same shot is used again, so a
  // stop left over from the batch would show up here as a cancelled clip.
  video.script(FakeVideoScript{});
  auto task = ok("generate_shot_video", fmt::format(R"({{"shotId":{}}})", a));
  EXPECT_TRUE(wait_status(task["id"], "done"));
}

TEST_F(ChapterClipTest, RestartFinishesSubmittedClipsAndFailsTheRest) {
  FakeVideoService video;
  const auto provider = add_clip_provider(video);
  const auto shot = add_shot();
  // Has an external task id, so the service can be asked about it: this is the row to resume.
  const auto running = insert(
      "INSERT INTO media_task (shot_id, kind, provider_id, external_task_id, status) VALUES (?1, 'video', ?2, 'ext-9', 'running')",
      shot, provider);
  // Without an external task id there is nothing to ask the service for, so set-up can only fail
  // it.
  const auto never_sent = insert(
      "INSERT INTO media_task (shot_id, kind, provider_id, status) VALUES (?1, 'video', ?2, 'pending')", shot, provider);
  // Looks just like the resumable row except for its kind, which must keep the video resumption
  // away from it.
  const auto speech = insert(
      "INSERT INTO media_task (shot_id, kind, provider_id, external_task_id, status) VALUES (?1, 'tts', ?2, 'x', 'running')",
      shot, provider);
  restart();
  // Settled before set-up returns, so that the background resume can never
  // take a task made after the start for one left from before it.
  EXPECT_EQ(task_status(never_sent), "failed");
  EXPECT_EQ(text_of("SELECT error FROM media_task WHERE id = ?1", never_sent), "未提交成功，无法续跑");
  // Has the same shape as the row that just failed; only the time of its making tells them apart.
  const auto made_now = insert(
      "INSERT INTO media_task (shot_id, kind, provider_id, status) VALUES (?1, 'video', ?2, 'pending')", shot, provider);
  // Waiting for the resumed clip first gives the background job time to do its work, so the
  // unchanged rows below mean something.
  ASSERT_TRUE(wait_status(running, "done"));
  // The task id takes the place of the stamp: task 7 of shot 3 ends in `shot_3_resume7.mp4`.
  EXPECT_EQ(text_of("SELECT result_path FROM media_task WHERE id = ?1", running),
            fmt::format("storyboard_videos/{}/{}/shot_{}_resume{}.mp4", work_, chapter_, shot, running));
  EXPECT_EQ(task_status(made_now), "pending");
  EXPECT_EQ(task_status(speech), "running");
  // The failure at start-up is written to the row only; no progress event is sent for it.
  EXPECT_TRUE(phases(never_sent).empty());
}

TEST_F(ChapterClipTest, OwnClipsAreJudgedByTheirBytes) {
  const auto shot = add_shot();
  const auto fake = home_->dir().path() / "notes.mp4";
  write_file(fake, "just some text, not a video at all");
  EXPECT_EQ(err("import_shot_video", fmt::format(R"({{"shotId":{},"srcPath":"{}"}})", shot, fake.string()))["message"],
            std::string("参数无效: ") + media::kUnsupportedVideo);
  EXPECT_EQ(err("import_shot_video", fmt::format(R"({{"shotId":{},"srcPath":"/no/such.mp4"}})", shot))["message"],
            "参数无效: 视频文件不存在");

  // The bytes are accepted under another container's extension; the stored name keeps that
  // extension in lower case.
  auto task = ok("import_shot_video", fmt::format(R"({{"shotId":{},"srcPath":"{}"}})", shot, clip_file("CLIP.MOV")));
  EXPECT_EQ(task["status"], "done");
  EXPECT_TRUE(task["provider_id"].is_null());
  const std::string rel = task["result_path"];
  EXPECT_TRUE(rel.ends_with("_import.mov")) << rel;
  EXPECT_EQ(read_bytes(data_dir() / rel), test_clip());

  // The refused imports above left no row behind, so the list holds just this one.
  auto listed = ok("list_media_tasks_for_shot", fmt::format(R"({{"shotId":{},"kind":"video"}})", shot));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["result_path"], rel);
  EXPECT_TRUE(ok("list_media_tasks_for_shot", fmt::format(R"({{"shotId":{},"kind":"tts"}})", shot)).empty());

  // Three files for two shots: two imported, the third ignored.
  add_shot();
  EXPECT_EQ(ok("import_chapter_videos",
               fmt::format(R"({{"chapterId":{},"srcPaths":["{}","{}","{}"]}})", chapter_, clip_file("1.mp4"),
                           clip_file("2.webm"), clip_file("3.mp4"))),
            2);
  // One row from the single import and two from the chapter's: importing again adds a row and
  // keeps the earlier one.
  EXPECT_EQ(ok("list_chapter_media_tasks", fmt::format(R"({{"chapterId":{}}})", chapter_)).size(), 3u);

  const auto out = home_->dir().path() / "exported.mov";
  ok("export_media_file", fmt::format(R"({{"relPath":"{}","dest":"{}"}})", rel, out.string()));
  EXPECT_EQ(read_bytes(out), test_clip());
  // The path has to be relative to the data folder, so an absolute one is refused.
  EXPECT_EQ(err("export_media_file", fmt::format(R"({{"relPath":"/etc/passwd","dest":"{}"}})", out.string()))["code"],
            "INVALID_INPUT");
}

}  // namespace
}  // namespace scrivane::test
