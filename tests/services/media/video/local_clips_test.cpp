// The clips that ffmpeg makes here: the still shot video and the long one
// chained from a video service's segments.
#include <gtest/gtest.h>

#include "services/media/media_support.h"
#include "services/media/video/local_video.h"

namespace scrivane::test {
namespace {

using LocalClipTest = ClipTest;

TEST_F(LocalClipTest, StillClipIsMadeLocally) {
  const auto shot = add_shot();
  // Half a second is asked for and two come out: short lengths are raised to 2 s.
  auto task = ok("generate_shot_still_video", fmt::format(R"({{"shotId":{},"duration":0.5}})", shot));
  EXPECT_EQ(task["status"], "done");
  EXPECT_TRUE(task["provider_id"].is_null());
  const std::string rel = task["result_path"];
  EXPECT_TRUE(rel.ends_with("_still.mp4")) << rel;
  auto secs = probe_duration(data_dir() / rel);
  ASSERT_TRUE(secs);
  EXPECT_NEAR(*secs, 2.0, 0.1);

  // The length is valid here, so only the missing picture can be the reason for the refusal.
  const auto bare = add_shot(NewShot().no_image());
  EXPECT_EQ(err("generate_shot_still_video", fmt::format(R"({{"shotId":{},"duration":3}})", bare))["message"],
            "参数无效: 请先给该分镜出图，再生成静图视频");
}

// Segments last 5 s, so 12 s needs three. Each one after the first starts from the last frame of
// the one before, which forces them to be made in turn.
TEST_F(LocalClipTest, LongClipChainsSegmentsFromLastFrames) {
  FakeVideoService video;
  add_clip_provider(video);
  const auto shot = add_shot();
  auto task = ok("generate_shot_video_long", fmt::format(R"({{"shotId":{},"targetSecs":12}})", shot));
  EXPECT_EQ(task["status"], "done");
  auto subs = video.submissions();
  ASSERT_EQ(subs.size(), 3u);
  const std::string image = subs[0].json()["content"][1]["image_url"]["url"];
  for (int k = 1; k < 3; ++k) {
    const std::string frame = subs[k].json()["content"][1]["image_url"]["url"];
    EXPECT_TRUE(frame.starts_with("data:image/png;base64,"));
    EXPECT_NE(frame, image) << k;  // the previous segment's last frame
    EXPECT_EQ(subs[k].json()["duration"], 5);
  }
  // The joined clip is not cut to the target: 3 × 5 s = 15 s, not 12.
  auto secs = probe_duration(data_dir() / task["result_path"].get<std::string>());
  ASSERT_TRUE(secs);
  EXPECT_NEAR(*secs, 15.0, 0.3);
  // The segments are removed after the join, while the work folder itself stays.
  EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "video_long_work"));
  const std::int64_t id = task["id"];
  const auto seen = phases(id);
  EXPECT_EQ(seen.front(), "running");
  EXPECT_EQ(seen.back(), "done");
}

TEST(LongClipPlan, SegmentsAndJoinList) {
  // Whole 5 s segments, rounded up and kept between 1 and 6: 6 s gives 2, while 31 s would need 7
  // and gets 6.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {3, 1}, {5, 1}, {6, 2}, {12, 3}, {31, 6}, {600, 6}};
  for (auto [secs, n] : cases) EXPECT_EQ(media::long_video_segments(secs), n) << secs;
  // A quote inside a path closes the quoted text, adds an escaped quote and opens it again.
  EXPECT_EQ(media::concat_list({"/a/it's/seg_00.mp4", "/a/b/seg_01.mp4"}),
            "file '/a/it'\\''s/seg_00.mp4'\nfile '/a/b/seg_01.mp4'");
}

}  // namespace
}  // namespace scrivane::test
