// The pure rules of shot clips: requested lengths, the still clip's ffmpeg
// arguments, the own-video header test and the stale-trip rule of the keys.
#include <gtest/gtest.h>

#include <string>

#include "services/media/video/clip_length.h"
#include "services/media/video/still_clip.h"
#include "services/media/video/video_cancel.h"
#include "services/media/video/video_probe.h"

namespace scrivane::media {
namespace {

TEST(ClipLength, TableOfShots) {
  struct Case {
    const char* shot_type;
    std::string dialogue, narration;
    std::uint32_t secs;
  };
  const Case cases[] = {
      {"远景", "", "", 4},                       // no speech, wide: 4
      {"全景", "  \u3000 ", "", 4},               // white space only is no speech
      {"特写", "", "", 4},                       // 2.8 → 3 → 4
      {"中景", "你好啊", "", 4},                   // 3 chars: 0.8 + 1.2 = 2 → 4
      {"中景", "一二三四五六七八九", "", 4},         // 9: 2 + 1.2 = 3.2 → 4
      {"中景", "一二三四五六七八九十一二三", "四五六七八九十一二三四五六七", 8},  // 27: 7.2 → 8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(target_clip_secs(c.shot_type, speech_secs(c.dialogue, c.narration)), c.secs)
        << c.shot_type << " / " << c.dialogue << c.narration;
  }
  auto chars = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "字";
    return s;
  };
  EXPECT_EQ(target_clip_secs("", speech_secs(chars(30), "")), 8u);   // 7.87 → 8
  EXPECT_EQ(target_clip_secs("", speech_secs(chars(31), "")), 10u);  // 8.09 → 9 → 10
  EXPECT_EQ(target_clip_secs("", speech_secs(chars(400), "")), 10u);
  EXPECT_DOUBLE_EQ(speech_secs("a b", "c"), 0.8);
  EXPECT_DOUBLE_EQ(speech_secs(" ", "\n"), 0.0);
}

TEST(ClipLength, SnapsToServiceLengths) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 4}, {4, 4}, {5, 5}, {6, 6}, {7, 8},
                                                           {8, 8}, {9, 10}, {10, 10}, {30, 10}};
  for (auto [in, out] : cases) EXPECT_EQ(snap_video_secs(in), out) << in;
}

TEST(StillClip, Arguments) {
  auto args = render_still_clip("/d/img.png", 2.75, "/d/out.mp4");
  ASSERT_EQ(args.size(), 18u);
  EXPECT_EQ(args[4], "/d/img.png");
  EXPECT_EQ(args[6], "2.750");
  EXPECT_EQ(args[10],
            "scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,"
            "zoompan=z='min(zoom+0.0006,1.12)':d=83:s=1080x1920:fps=30,format=yuv420p");
  EXPECT_EQ(args[17], "/d/out.mp4");
  EXPECT_EQ(render_still_clip("a", 0.0, "b")[10].find("d=1:") != std::string::npos, true);
}

TEST(VideoHeader, ContentDecides) {
  using namespace std::string_literals;
  struct Case {
    std::string head;
    std::uint64_t size;
    bool ok;
  };
  const Case cases[] = {
      {"\x1A\x45\xDF\xA3\x01"s, 5, true},               // a 5-byte WebM
      {"\x1A\x45\xDF"s, 3, false},                      // too short
      {"\0\0\0\x18" "ftypmp42"s, 1000, true},           // a normal mp4
      {"\0\0\0\x18" "ftyp"s, 0x18, true},               // box exactly the file
      {"\0\0\x10\0" "ftyp"s, 100, false},               // box larger than the file
      {"\0\0\0\x01" "mdat"s, 8, true},                  // 64-bit size follows
      {"\0\0\0\0" "moov"s, 8, true},                    // to the end of file
      {"\0\0\0\x04" "free"s, 100, false},               // size below a box header
      {"\0\0\0\x18" "abcd"s, 100, false},               // unknown box
      {"hello world, not a video"s, 24, false},         // text named .mp4
  };
  for (const auto& c : cases) EXPECT_EQ(is_supported_video_header(c.head, c.size), c.ok) << c.head;
}

TEST(VideoCancel, StaleTripsDoNotReachLaterJobs) {
  CancelRegistry reg;
  // A stop pressed while nothing ran.
  trip_video_key(reg, chapter_videos_key(7));
  trip_video_key(reg, shot_video_key(3));
  VideoCancelWatch watch(reg, 3, 7);
  EXPECT_FALSE(watch.cancelled());
  // Pressed again while this job runs: a fresh trip that it sees.
  trip_video_key(reg, chapter_videos_key(7));
  EXPECT_TRUE(watch.cancelled());

  VideoCancelWatch shot_only(reg, 4, 8);
  trip_video_key(reg, shot_video_key(4));  // no entry before: the trip makes one
  EXPECT_TRUE(shot_only.cancelled());

  // A batch that registers afresh and is then stopped reaches a watch of before.
  VideoCancelWatch earlier(reg, 5, 9);
  reg.register_token(chapter_videos_key(9));
  EXPECT_FALSE(earlier.cancelled());
  trip_video_key(reg, chapter_videos_key(9));
  EXPECT_TRUE(earlier.cancelled());
}

}  // namespace
}  // namespace scrivane::media
