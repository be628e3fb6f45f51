/*
 * Checks the cover path in three stages: a style name and a title become at most three lines, a
 * moment in a video becomes seek arguments and a frame index, and both meet in a rendered PNG. The
 * first test works on text alone. The other two make short clips in a temporary folder, so ffmpeg,
 * and for the last one ffprobe, must be on PATH. Style numbers are shared between the stages: the
 * lines laid out for a style are rendered with that same style.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "services/film/covers/film_cover.h"
#include "services/film/film_media.h"
#include "support/temp_dir.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

// Counts copies, not bytes, so a multi-byte character is never cut; zero or a negative count gives
// an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(CoverTitle, LinesAndLimits) {
  // Case and outer spaces do not matter in a style name; an unknown or empty name falls back to
  // style 0 instead of failing.
  EXPECT_EQ(parse_cover_style(" Bottom_Bar "), 2u);
  EXPECT_EQ(parse_cover_style("center"), 1u);
  EXPECT_EQ(parse_cover_style("neon"), 0u);
  EXPECT_EQ(parse_cover_style(""), 0u);

  EXPECT_EQ(*layout_cover_title("逆袭之路", 0), (std::vector<std::string>{"逆袭之路"}));
  // A title with nothing left to draw is a success with no lines, not an error.
  EXPECT_TRUE(layout_cover_title("😀😀", 0)->empty());
  EXPECT_TRUE(layout_cover_title("   ", 0)->empty());
  // The refusal names the line length; one more character than a line takes
  // two lines, one more than two lines takes three.
  auto four = layout_cover_title(repeat("龙", 100), 0);
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error().kind(), AppError::Kind::InvalidInput);
  const std::string& message = four.error().text();
  EXPECT_TRUE(message.starts_with("标题太长：按「顶部大标题（白字描边）」排需要约 ")) << message;
  auto at = message.find("封面最多 3 行（每行约 ");
  ASSERT_NE(at, std::string::npos) << message;
  // The limit is read out of the message, so the test follows a change of font size or margins.
  // find() and size() both count bytes, which puts the substring right at the first digit, and
  // stoi stops at the first character that is no digit.
  const int per_line = std::stoi(message.substr(at + std::string("封面最多 3 行（每行约 ").size()));
  ASSERT_GT(per_line, 3);
  EXPECT_EQ(layout_cover_title(repeat("龙", per_line), 0)->size(), 1u);
  EXPECT_EQ(layout_cover_title(repeat("龙", per_line + 1), 0)->size(), 2u);
  auto three = layout_cover_title(repeat("龙", 2 * per_line + 1), 0);
  ASSERT_TRUE(three) << three.error().text();
  EXPECT_EQ(three->size(), 3u);
  EXPECT_FALSE(layout_cover_title(repeat("龙", 3 * per_line + 1), 0));

  // A spaced title breaks at its spaces, in every style, and keeps a space
  // between the words that share a line; a word wider than a line still breaks inside.
  for (std::size_t style : {0u, 1u, 2u})
    EXPECT_EQ(*layout_cover_title("雾港夜行录 第一章 雾港来信", style),
              (std::vector<std::string>{"雾港夜行录", "第一章 雾港来信"}))
        << style;
  // The full-width space in the title counts as a space and comes out as one ordinary space.
  EXPECT_EQ(*layout_cover_title("雾港　夜行录", 0), (std::vector<std::string>{"雾港 夜行录"}));
  // The long word fills the first line and spills one character; the last word then joins that
  // character, so there are two lines and not three.
  auto wide = layout_cover_title(repeat("龙", per_line + 1) + " 终", 0);
  ASSERT_TRUE(wide) << wide.error().text();
  EXPECT_EQ(wide->size(), 2u);

  // The limit of 200 counts characters as typed, before emoji are dropped: 200 emoji pass and
  // leave no lines, while 201 are refused although none would be drawn.
  EXPECT_TRUE(layout_cover_title(repeat("😀", 200), 0)->empty());
  EXPECT_EQ(layout_cover_title(repeat("😀", 201), 0).error().text(), "标题太长（超过 200 字），请缩短");
}

TEST(CoverFrame, MomentAndFrameSearch) {
  // With no moment asked for, half the length is taken: 30 / 2 = 15. A given moment is held
  // between 0 and the length, and with neither known the answer is 0.
  EXPECT_DOUBLE_EQ(pick_cover_frame_time(std::nullopt, 30), 15);
  EXPECT_DOUBLE_EQ(pick_cover_frame_time(1000, 30), 30);
  EXPECT_DOUBLE_EQ(pick_cover_frame_time(-3, 30), 0);
  EXPECT_DOUBLE_EQ(pick_cover_frame_time(-3, std::nullopt), 0);
  EXPECT_DOUBLE_EQ(pick_cover_frame_time(std::nullopt, std::nullopt), 0);
  // The start is given in milliseconds and written in seconds, 1500 as 1.500. Both -ss and -t
  // stand before -i, where ffmpeg applies them to the input.
  EXPECT_EQ(cover_seek_args(1500, 0.5, "v.mp4"), (std::vector<std::string>{"-ss", "1.500", "-t", "1.000", "-i", "v.mp4"}));
  // The third line has no number after pts_time, so it does not count as a frame.
  EXPECT_EQ(count_showinfo_frames("[Parsed_showinfo_1 @ 0x1] n:   0 pts:      0 pts_time:0       duration:512\n"
                                  "[Parsed_showinfo_1 @ 0x1] n:   1 pts:    512 pts_time:0.0333333 duration:512\n"
                                  "[Parsed_showinfo_1 @ 0x1] n:   2 pts:    512 pts_time:abc\n"),
            2u);

  test::TempDir dir;
  const fs::path film = dir.path() / "film.mp4";
  test::make_clip(film, "testsrc2=size=360x640:rate=30", 1.0);
  auto length = probe_video_duration_secs("ffmpeg", film.string());
  ASSERT_TRUE(length);
  EXPECT_NEAR(*length, 1.0, 0.05);
  // The middle: 0.5 s is 15 frames in, seen from the start (0.5 - 0.5 = 0).
  auto middle = find_cover_frame("ffmpeg", film.string(), pick_cover_frame_time(std::nullopt, length));
  ASSERT_TRUE(middle) << middle.error().text();
  EXPECT_EQ(middle->index, 15u);
  EXPECT_EQ(middle->seek_args[1], "0.000");

  // Early moments are searched from the start at once; frame 0 is always among them.
  auto early = find_cover_frame("ffmpeg", film.string(), 0.2);
  ASSERT_TRUE(early) << early.error().text();
  EXPECT_EQ(early->seek_args[1], "0.000");
  // 0.2 s at 30 frames a second is frame 6, counting from 0.
  EXPECT_EQ(early->index, 6u);
  auto start = find_cover_frame("ffmpeg", film.string(), -1);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->index, 0u);
  // Deep moments seek close before them.
  const fs::path longer = dir.path() / "longer.mp4";
  // Two seconds long, so that 1.5 s lies inside the film.
  test::make_clip(longer, "testsrc2=size=180x320:rate=30", 2.0);
  auto late = find_cover_frame("ffmpeg", longer.string(), 1.5);
  ASSERT_TRUE(late);
  // The seek stands half a second before the moment: 1.5 - 0.5 = 1.000.
  EXPECT_EQ(late->seek_args[1], "1.000");
}

TEST(CoverRender, MiddleFrameOfAFilmWithATitle) {
  test::TempDir dir;
  const fs::path film = dir.path() / "film.mp4";
  test::make_clip(film, "testsrc2=size=640x360:rate=30", 1.0);
  const fs::path data = dir.path() / "data";
  auto lines = layout_cover_title("第一集：逆袭", 2);
  ASSERT_TRUE(lines);
  auto png = render_cover_png("ffmpeg", data, dir.path() / "work", CoverVideo{film, 0.5}, *lines, 2, false);
  ASSERT_TRUE(png) << png.error().text();
  // The source is landscape, 640x360; the cover is portrait 1080x1920 whatever the shape of the
  // film.
  EXPECT_EQ(test::probe_value(*png, "v:0", "width"), "1080");
  EXPECT_EQ(test::probe_value(*png, "v:0", "height"), "1920");
  // The first four bytes of the PNG signature. The hex escape ends before "P", which is no hex
  // digit.
  EXPECT_EQ(test::read_file_bytes(png->string()).substr(0, 4), "\x89PNG");
  EXPECT_TRUE(fs::exists(dir.path() / "work" / "fonts" / "NotoSansCJKsc-Bold-GB2312.otf"));

  // A picture without a title.
  const fs::path pic = dir.path() / "pic.png";
  test::make_png(pic, "red", 720, 1280);
  // A work folder of its own keeps the files of the first render out of this one.
  auto plain = render_cover_png("ffmpeg", data, dir.path() / "work2", CoverImage{pic}, {}, 0, false);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(test::probe_value(*plain, "v:0", "width"), "1080");
}

}  // namespace
}  // namespace scrivane::film
