/*
 * Checks the export that joins a chapter's shot pictures into one tall strip. Each test stores
 * shots with chosen bytes and statuses, runs the export into a temporary directory, and then reads
 * back the written file or the error text. The first test covers layout and output formats. The
 * second adds shots step by step, so each refusal depends on the shots added before it.
 */
#include "services/storyboard/images/comic.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "services/storyboard/picture_support.h"
#include "services/storyboard/storyboard_support.h"
#include "support/temp_dir.h"

namespace scrivane::test {
namespace {

using namespace scrivane::test::pictures;
using namespace scrivane::storyboard;
namespace fs = std::filesystem;

class ComicTest : public StoryboardTest {
 protected:
  // A shot whose current picture is `bytes`, with the given status.
  std::int64_t shot_with(std::int64_t order, const std::string& bytes, const std::string& status = "done") {
    // The name ends in .png even for JPEG bytes, so the export has to recognise a picture by its
    // content.
    auto shot = add_shot(order);
    std::string rel = fmt::format("storyboard_images/{}/{}/s{}.png", work_, chapter_, shot);
    write_bytes(app().data_dir() / rel, bytes);
    exec("UPDATE storyboard_shot SET image_path = ?2, status = ?3 WHERE id = ?1", shot, rel, status);
    return shot;
  }
  Result<void> run(const std::string& dest, std::uint64_t limit = kComicCanvasLimit) {
    return export_storyboard_comic(services(), chapter_, dest, limit);
  }
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  TempDir out_;
};

TEST_F(ComicTest, StacksPicturesCentredWithoutScaling) {
  shot_with(0, make_picture(Pic::Png, 108, 40));
  shot_with(1, make_picture(Pic::Jpeg, 72, 30));
  shot_with(2, make_picture(Pic::Png, 50, 50), "failed");  // left out though its file exists
  shot_with(3, "not a picture at all, padded" + std::string(2000, 'x'));  // unreadable: left out

  auto png = out_.file("strip.PNG");
  // The second run happens only when the first one failed, to print its error.
  ASSERT_TRUE(run(png)) << run(png).error().display();
  auto size = picture_size(read(png));
  // The strip is as wide as the widest picture, 108, and as high as the two usable ones together,
  // 40 + 30 = 70.
  EXPECT_EQ(size.width, 108);
  EXPECT_EQ(size.height, 70);
  EXPECT_EQ(size.bands, 4);

  // The narrower picture starts at (108 - 72) / 2 = 18: the margins beside it are white.
  VipsImage* image = vips_image_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(image, nullptr);
  double* pixel = nullptr;
  int n = 0;
  // Row 55 lies in the second picture, which covers rows 40 to 69, and column 17 is the last one
  // of its left margin.
  ASSERT_EQ(vips_getpoint(image, &pixel, &n, 17, 55, nullptr), 0);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[3], 255);
  // vips_getpoint allocates the array, and the caller has to free it.
  g_free(pixel);
  g_object_unref(image);

  auto jpg = out_.file("strip.jpeg");
  ASSERT_TRUE(run(jpg));
  // JPEG has no alpha channel, so three bands remain of the four.
  EXPECT_EQ(picture_size(read(jpg)).bands, 3);
}

TEST_F(ComicTest, Refusals) {
  EXPECT_EQ(run(out_.file("a.png")).error().display(), "参数无效: 本章还没有已出图的分镜，无法导出条漫");

  // A drawn shot whose file cannot be read gets a different message from a chapter with no drawn
  // shots.
  shot_with(0, "not a picture at all, padded" + std::string(2000, 'x'));
  EXPECT_EQ(run(out_.file("a.png")).error().display(), "分镜图读取失败，无法拼接");

  shot_with(1, make_picture(Pic::Png, 100, 100));
  auto bmp = run(out_.file("out.bmp"));
  ASSERT_FALSE(bmp);
  EXPECT_TRUE(bmp.error().display().starts_with("保存条漫长图失败: ")) << bmp.error().display();
  EXPECT_FALSE(fs::exists(out_.file("out.bmp")));

  // Over the canvas bound: refused on the headers, before decoding.
  auto big = run(out_.file("a.png"), 100 * 100 * 4 - 1);
  // The canvas needs 100 * 100 * 4 = 40,000 and the limit is 39,999, one too few. The unreadable
  // first shot adds nothing to the sum.
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().display().starts_with("条漫长图过大")) << big.error().display();
  EXPECT_FALSE(fs::exists(out_.file("a.png")));
}

}  // namespace
}  // namespace scrivane::test
