// Shared set-up of the shot clip tests: a work with a chapter, shots with
// real pictures, a video provider on a fake service, the fast poll pace, and
// small real media made by ffmpeg.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "services/ai/provider.h"
#include "services/media/video/shot_video.h"
#include "services/media/task_support.h"
#include "support/fake_video.h"
#include "support/media_fixtures.h"

namespace scrivane::test {

struct NewShot {
  bool image = true;
  std::string status = "done";
  std::string shot_type = "中景";
  std::string dialogue;

  NewShot& no_image() { image = false; return *this; }
  NewShot& with_status(std::string s) { status = std::move(s); return *this; }
  NewShot& type(std::string s) { shot_type = std::move(s); return *this; }
  NewShot& says(std::string s) { dialogue = std::move(s); return *this; }
};

class ClipTest : public MediaTaskTest {
 protected:
  void SetUp() override {
    MediaTaskTest::SetUp();
    state().video_poll = {std::chrono::milliseconds(5), 40};
  }

  // A live shot at the next position; with an image, its PNG is on disk.
  std::int64_t add_shot() { return add_shot(NewShot()); }
  std::int64_t add_shot(const NewShot& wanted) {
    const std::int64_t id = add_test_shot({.project_id = work_, .chapter_id = chapter_, .order_index = next_order_++,
                                           .shot_type = wanted.shot_type, .action = "拔剑", .dialogue = wanted.dialogue,
                                           .status = wanted.status});
    if (wanted.image) {
      const std::string rel = fmt::format("storyboard_images/{}/{}/shot_{}.png", work_, chapter_, id);
      write_file(data_dir() / rel, test_png());
      exec("UPDATE storyboard_shot SET image_path = ?2 WHERE id = ?1", id, rel);
    }
    return id;
  }

  // `video` serving the test clip, as the video provider.
  std::int64_t add_clip_provider(FakeVideoService& video) {
    video.set_clip(test_clip());
    return add_provider(video);
  }
  std::int64_t add_provider(const FakeVideoService& video) {
    ai::ApiProviderInput in;
    in.name = "视频";
    in.endpoint = video.endpoint();
    in.model = "video-model";
    in.kind = "video";
    in.enabled = true;
    in.api_key = "sk-video";
    in.extra = video.extra();
    auto id = ai::insert_api_provider(db(), state().cipher, in);
    EXPECT_TRUE(id);
    return id ? *id : -1;
  }

  static void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  std::string task_status(std::int64_t task_id) {
    return text_of("SELECT status FROM media_task WHERE id = ?1", task_id);
  }
  // Waits for a background job to bring the task to `status`.
  bool wait_status(std::int64_t task_id, const std::string& status) {
    for (int i = 0; i < 1000; ++i) {
      if (task_status(task_id) == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits for the event of a phase: it follows the row's update.
  bool wait_phase(std::int64_t task_id, const std::string& phase) {
    for (int i = 0; i < 1000; ++i) {
      auto seen = phases(task_id);
      if (!seen.empty() && seen.back() == phase) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::string last_event_error(std::int64_t task_id) {
    std::string out;
    for (const auto& e : sink_.events())
      if (e.name == "media://task-progress" && e.payload["taskId"] == task_id)
        out = e.payload["error"].get<std::string>();
    return out;
  }
};

}  // namespace scrivane::test
