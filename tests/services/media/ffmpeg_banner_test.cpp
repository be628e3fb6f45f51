/*
 * Pins the rule that tells ffmpeg's version banner from lines worth showing. A table first puts
 * single lines to the predicate, with near misses beside the lines that count. Whole texts then go
 * through the line iterator, which adds line endings, blank lines and the end of the text to what
 * is checked.
 */
#include "services/media/ffmpeg_banner.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace scrivane::media {
namespace {

TEST(FfmpegBanner, RecognisesTheVersionBannerOnly) {
  struct Case {
    const char* line;
    bool banner;
  } cases[] = {
      {"ffmpeg version 6.0 Copyright", true},
      {"  built with gcc 12", true},
      {"\u3000configuration: --enable-gpl", true},
      {"  libavutil      57. 28.100 / 57. 28.100", true},
      {"libswresample   4.  7.100 /  4.  7.100", true},
      {"libpostproc\t56.  6.100 / 56.  6.100", true},
      {"library 5 / 6", true},  // the test is by shape, not by library name
      {"libav-util 57 / 57", false},   // a dash in the name
      {"libavutil: 57 / 57", false},   // no white space after the name
      {"libavutil      57. 28.100", false},  // no " / "
      {"libavutil      v57 / 57", false},    // not a digit first
      {"lib", false},
      {"Built with gcc", false},
      {"[mp4 @ 0x1] ffmpeg version", false},
      {"Conversion failed!", false},
  };
  // A mismatch does not stop the loop, and the streamed line tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(is_ffmpeg_banner_line(c.line), c.banner) << c.line;
}

// The loop ends when no line is left, not at an empty line, so blank lines reach the result.
std::vector<std::string> non_banner_lines(std::string_view text) {
  text::LineIter lines(text);
  std::vector<std::string> out;
  while (auto line = next_non_banner_line(lines)) out.emplace_back(*line);
  return out;
}

TEST(NextNonBannerLine, SkipsTheVersionBanner) {
  const std::string text =
      "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\n"
      "  built with gcc 12 (Debian 12.2.0-14)\r\n"
      "  configuration: --prefix=/usr --enable-gpl\n"
      "  libavutil      57. 28.100 / 57. 28.100\n"
      "  libswscale      6.  7.100 /  6.  7.100\n"
      "image.png: Invalid data found when processing input\n"
      "\n";
  // The CR before the LF does not save the gcc line from being skipped. The last "\n" makes one
  // blank line, hence the empty string, and no further line after it.
  EXPECT_EQ(non_banner_lines(text),
            (std::vector<std::string>{"image.png: Invalid data found when processing input", ""}));

  // Lines that only look like library lines, a lone CR, and no final LF.
  const std::string others =
      "libfoo bar / baz\n"
      "libfoo 1.2.3\n"
      "lib 1.0 / 1.0\n"
      "lib-x 1 / 1\n"
      "Built with x\n"
      "a\rb";
  // "lib 1.0 / 1.0" stays because no name follows "lib", and "a\rb" stays whole because a CR alone
  // does not end a line.
  EXPECT_EQ(non_banner_lines(others),
            (std::vector<std::string>{"libfoo bar / baz", "libfoo 1.2.3", "lib 1.0 / 1.0", "lib-x 1 / 1",
                                      "Built with x", "a\rb"}));
  EXPECT_TRUE(non_banner_lines("").empty());
}

}  // namespace
}  // namespace scrivane::media
