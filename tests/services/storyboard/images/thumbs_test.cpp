/*
 * Renders thumbnails from pictures on disk and decodes the result again to measure it. The
 * expected sizes come from scaling the longer side to the requested edge and the other in
 * proportion. Refusals are compared with their exact message or its beginning. The last test goes
 * through the command, which finds the picture by the id of a candidate row and so adds refusals
 * for deleted rows and stray paths.
 */
#include "services/storyboard/images/thumbs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "services/ai/crypto.h"
#include "services/storyboard/picture_support.h"
#include "services/storyboard/storyboard_support.h"

namespace scrivane::test {
namespace {

using namespace scrivane::test::pictures;

using namespace scrivane::storyboard;
namespace fs = std::filesystem;

constexpr std::string_view kJpegUrl = "data:image/jpeg;base64,";

// The picture inside a thumbnail data URL.
PictureSize thumb_size(const std::string& url) {
  // Prints just the first 40 characters on failure, as a whole data URL would swamp the output.
  EXPECT_TRUE(url.starts_with(kJpegUrl)) << url.substr(0, 40);
  auto jpeg = ai::base64_decode(std::string_view(url).substr(kJpegUrl.size()));
  EXPECT_TRUE(jpeg);
  EXPECT_TRUE(jpeg->starts_with("\xFF\xD8\xFF"));
  return picture_size(*jpeg);
}

TEST(Thumbnail, EdgeIsClampedAndSidesFitTheSquare) {
  EXPECT_EQ(effective_thumb_edge(std::nullopt), 256u);
  EXPECT_EQ(effective_thumb_edge(10), 32u);
  EXPECT_EQ(effective_thumb_edge(5000), 1024u);
  TempDir dir;
  // At edge 32, 300 × 200 gives 32 × 21, since 200 · 32 / 300 is 21.3; at edge 256, 1 × 1000 would
  // be 0.256 wide and is raised to 1.
  struct Case {
    Pic kind;
    int w, h, bands;
    std::uint32_t edge;
    int want_w, want_h;
  } cases[] = {
      {Pic::Jpeg, 4000, 3000, 3, 256, 256, 192},
      {Pic::Png, 100, 50, 3, 256, 256, 128},  // enlarged
      {Pic::Png, 1, 1000, 1, 256, 1, 256},    // never below one pixel
      {Pic::Png, 300, 200, 4, 32, 32, 21},    // alpha dropped
      {Pic::Webp, 640, 480, 3, 1024, 1024, 768},
  };
  for (const auto& c : cases) {
    // The name has no extension, so the format must be recognised from the bytes.
    std::string file = dir.file(fmt::format("{}x{}", c.w, c.h));
    write_bytes(file, make_picture(c.kind, c.w, c.h, c.bands));
    auto url = render_thumbnail_data_url(file, c.edge);
    ASSERT_TRUE(url) << url.error().display();
    auto got = thumb_size(*url);
    EXPECT_EQ(got.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(got.height, c.want_h) << c.w << "x" << c.h;
    // One-band and four-band sources come out with three bands as well.
    EXPECT_EQ(got.bands, 3);
  }
}

TEST(Thumbnail, RefusesWhatItCannotOrMayNotDecode) {
  TempDir dir;
  // 8000 × 6000 RGB needs 144 MB: refused from the header alone.
  auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // Filler stands where pixel data would be, so decoding could not succeed; getting the size
  // message shows that this check comes first.
  write_bytes(dir.file("big.png"), "\x89PNG\r\n\x1a\n" + be(13) + "IHDR" + be(8000) + be(6000) +
                                       std::string{8, 2, 0, 0, 0} + be(0) + std::string(4000, 'x'));
  write_bytes(dir.file("note.png"), std::string(3000, 'n'));
  std::string png = make_picture(Pic::Png, 64, 64);
  // Signature and header survive the cut, so unlike note.png this file starts out as a
  // recognisable PNG.
  write_bytes(dir.file("cut.png"), png.substr(0, png.size() / 2));
  std::string damaged = png;
  for (std::size_t i = png.size() / 2; i < png.size() / 2 + 64; ++i) damaged[i] ^= 0x5A;
  write_bytes(dir.file("damaged.png"), damaged);
  auto msg = [&](const std::string& name) { return render_thumbnail_data_url(dir.file(name), 256).error(); };
  EXPECT_EQ(msg("big.png").text(), "图片像素过大，无法生成缩略图");
  EXPECT_TRUE(msg("note.png").text().starts_with("图片无法解码：")) << msg("note.png").text();
  EXPECT_TRUE(msg("cut.png").text().starts_with("图片无法解码：")) << msg("cut.png").text();
  EXPECT_TRUE(msg("damaged.png").text().starts_with("图片无法解码：")) << msg("damaged.png").text();
  EXPECT_EQ(msg("gone.png").display(), "未找到: 文件已丢失");
}

class ThumbCommandTest : public StoryboardTest {};

TEST_F(ThumbCommandTest, AnswersAPreviewOfALiveCandidate) {
  auto shot = add_shot(0);
  std::string rel = "storyboard_images/1/1/a.jpg";
  write_bytes(app().data_dir() / rel, make_picture(Pic::Jpeg, 400, 100));
  auto id = exec("INSERT INTO shot_image (shot_id, path) VALUES (?1, ?2)", shot, rel);
  // Bringing the longer side of 400 × 100 to 200 gives 200 × 50.
  auto url = ok("read_shot_image_thumb", fmt::format(R"({{"imageId":{},"maxEdge":200}})", id)).get<std::string>();
  EXPECT_EQ(thumb_size(url).width, 200);
  EXPECT_EQ(thumb_size(url).height, 50);

  auto missing = exec("INSERT INTO shot_image (shot_id, path) VALUES (?1, 'storyboard_images/none.png')", shot);
  EXPECT_EQ(err("read_shot_image_thumb", fmt::format(R"({{"imageId":{}}})", missing))["message"], "未找到: 文件已丢失");
  // The file is still on disk; the deleted_at stamp alone makes the candidate count as gone, and
  // the message names the row, not the file.
  exec("UPDATE shot_image SET deleted_at = datetime('now') WHERE id = ?1", id);
  EXPECT_EQ(err("read_shot_image_thumb", fmt::format(R"({{"imageId":{}}})", id))["message"],
            fmt::format("未找到: 候选图 '{}' 不存在或已删除", id));
  // A path leaving the media folders gets INVALID_INPUT, unlike the not-found answer for a media
  // path without a file.
  auto outside = exec("INSERT INTO shot_image (shot_id, path) VALUES (?1, '../app.db')", shot);
  EXPECT_EQ(err("read_shot_image_thumb", fmt::format(R"({{"imageId":{}}})", outside))["code"], "INVALID_INPUT");
}

}  // namespace
}  // namespace scrivane::test
