// The chapter artifact summary over a fixture with every kind of media that
// hangs on a shot.
#include <gtest/gtest.h>

#include "services/storyboard/storyboard_support.h"

namespace scrivane::test {
namespace {

// The helpers write rows directly and create no media files, so the expected counts rest on the
// tables alone.
class ArtifactSummary : public StoryboardTest {
 protected:
  void image(std::int64_t shot, const std::string& path) {
    exec("UPDATE storyboard_shot SET image_path = ?2, status = 'done' WHERE id = ?1", shot, path);
  }
  void candidate(std::int64_t shot, const std::string& path, const std::string& source) {
    insert("INSERT INTO shot_image (shot_id, path, source) VALUES (?1, ?2, ?3)", shot, path, source);
  }
  // A null result leaves result_path out of the insert, which differs from the blank string used
  // below for a task that is done but has no usable file.
  void task(std::int64_t shot, const std::string& kind, const std::string& status, const char* result) {
    if (result)
      insert("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, ?2, ?3, ?4)", shot, kind, status,
             std::string(result));
    else
      insert("INSERT INTO media_task (shot_id, kind, status) VALUES (?1, ?2, ?3)", shot, kind, status);
  }
  nlohmann::ordered_json summary(std::int64_t chapter) {
    return ok("chapter_artifact_summary", fmt::format(R"({{"chapterId":{}}})", chapter));
  }
};

TEST_F(ArtifactSummary, CountsEveryKindInKeyOrder) {
  const auto no_match = add_shot(0);  // image without a candidate row: the AI's
  image(no_match, "storyboard_images/1/1/a.png");
  const auto imported = add_shot(1);
  image(imported, "storyboard_images/1/1/b.png");
  candidate(imported, "storyboard_images/1/1/b.png", "ai");
  // Both rows carry the shot's current image path, so the path alone cannot settle the source. The
  // later row says "import", which counts as the user's image.
  candidate(imported, "storyboard_images/1/1/b.png", "import");  // the newest decides
  const auto own = add_shot(2);
  image(own, "storyboard_images/1/1/c.png");
  candidate(own, "storyboard_images/1/1/c.png", "user");
  const auto blank = add_shot(3);
  // A path of spaces counts as no image even though the status is "done", so four live shots give
  // three with an image.
  image(blank, "   ");

  task(no_match, "video", "done", "storyboard_videos/1/1/a.mp4");
  task(no_match, "video", "failed", nullptr);  // a newer failure does not hide the done one
  task(imported, "video", "done", "storyboard_videos/1/1/old.mp4");
  // Only the newest done task is looked at, without falling back to old.mp4. That leaves the video
  // of the first shot as the only one; a fallback would give 2.
  task(imported, "video", "done", " ");  // the newest done one has no file
  task(own, "tts", "done", "storyboard_audios/1/1/c.mp3");
  // A result path is not enough: the task is still running, so audios stays at 1.
  task(blank, "tts", "running", "storyboard_audios/1/1/d.mp3");

  const auto deleted = add_shot(4);
  image(deleted, "storyboard_images/1/1/e.png");
  task(deleted, "video", "done", "storyboard_videos/1/1/e.mp4");
  // Deleted only after its media are in place. If it were counted, the summary would show 5 shots,
  // 4 with an image and 2 videos.
  exec("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = ?1", deleted);

  const auto s = summary(chapter_);
  // The two user images are the imported one and the user's own. The ordered JSON keeps its keys
  // as written, so comparing the dumped text pins their order too.
  EXPECT_EQ(s.dump(), R"({"shots":4,"shots_with_image":3,"user_images":2,"videos":1,"audios":1})");
}

TEST_F(ArtifactSummary, EmptyAndUnknownChaptersAreZero) {
  const auto zeros = R"({"shots":0,"shots_with_image":0,"user_images":0,"videos":0,"audios":0})";
  EXPECT_EQ(summary(chapter_).dump(), zeros);
  // An unknown chapter is not an error: it gives the same zeros as an existing chapter without
  // shots.
  EXPECT_EQ(summary(98765).dump(), zeros);
}

}  // namespace
}  // namespace scrivane::test
