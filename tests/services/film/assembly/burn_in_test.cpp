// The whole road of a subtitle: cues, the ASS file and the carried font
// drawn into a real clip by Debian's ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "services/film/subtitles/subtitle_font.h"
#include "services/film/subtitles/subtitles.h"
#include "services/media/ffmpeg.h"
#include "support/temp_dir.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 270, kH = 480;  // a quarter of the film's canvas

std::string frame_at_one_second(const std::string& clip, const std::string& out) {
  // Decodes a single frame as raw gray, one byte per pixel without a header, so the pixel at x, y
  // is byte y * width + x.
  auto r = media::run_ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss", "1", "-i", clip,
                                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", out});
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return test::read_file_bytes(out);
}

TEST(SubtitleBurnIn, TheCarriedFontDrawsTheCueIntoTheSubtitleBand) {
  // Without the subtitles filter no later step could work, so the test stops here with a clear
  // cause.
  ASSERT_TRUE(probe_subtitles_filter("ffmpeg"));
  test::TempDir dir;
  auto font = install_subtitle_font(dir.path());
  ASSERT_TRUE(font);
  auto cues = build_subtitle_cues("字幕烧录测试，看得见吗", "classic", 0, 200);
  ASSERT_EQ(cues.size(), 1u);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before ffmpeg opens it.
  std::ofstream(dir.file("film.ass"), std::ios::binary) << write_ass_text(subtitle_style("classic").ass, cues);

  // A flat colour makes the two clips alike except for the subtitle, so a clear difference between
  // them can only come from the burn-in.
  const std::string source = fmt::format("color=c=0x336699:s={}x{}:r=30:d=2", kW, kH);
  const std::vector<std::string> common = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source};
  auto plain_args = common;
  plain_args.insert(plain_args.end(), {"-pix_fmt", "yuv420p", dir.file("plain.mp4")});
  auto burned_args = common;
  // fontsdir points the filter at the folder where the font was just installed.
  const std::string filter = fmt::format("subtitles=filename={}:fontsdir={}", dir.file("film.ass"),
                                         subtitle_fonts_dir(dir.path()).string());
  burned_args.insert(burned_args.end(), {"-vf", filter, "-pix_fmt", "yuv420p", dir.file("burned.mp4")});
  ASSERT_TRUE(media::run_ffmpeg_with_timeout("ffmpeg", plain_args, std::chrono::seconds(60)));
  auto burn = media::run_ffmpeg_with_timeout("ffmpeg", burned_args, std::chrono::seconds(60));
  ASSERT_TRUE(burn) << burn.error().text();

  const auto plain = frame_at_one_second(dir.file("plain.mp4"), dir.file("plain.gray"));
  const auto burned = frame_at_one_second(dir.file("burned.mp4"), dir.file("burned.gray"));
  // Both sizes are checked before the loops below index into the frames.
  ASSERT_EQ(plain.size(), std::size_t(kW * kH));
  ASSERT_EQ(burned.size(), plain.size());
  // Bottom-centred with a 420 px margin of 1920: the line sits just above
  // 1500/1920 of the height. Count pixels that changed clearly.
  auto changed = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kW; ++x) {
        // Plain char may be signed, so both bytes are widened as unsigned; otherwise bright pixels
        // would turn negative. The threshold of 40 levels passes over small encoding differences.
        int d = int(static_cast<unsigned char>(burned[y * kW + x])) - static_cast<unsigned char>(plain[y * kW + x]);
        if (d > 40 || d < -40) ++n;
      }
    return n;
  };
  // 480 * 1500 / 1920 is 375, so the band runs from row 339 up to 379, the 4 extra rows leaving
  // room for the outline.
  const int band_bottom = kH * 1500 / 1920 + 4, band_top = band_bottom - 40;
  EXPECT_GT(changed(band_top, band_bottom), 400);  // white glyphs with black outlines
  // Rows 0 to 318 and those from 389 down must be untouched, with a gap at each edge of the band
  // so that a glyph reaching slightly past it does not fail the test.
  EXPECT_EQ(changed(0, band_top - 20), 0);
  EXPECT_EQ(changed(band_bottom + 10, kH), 0);
}

}  // namespace
}  // namespace scrivane::film
