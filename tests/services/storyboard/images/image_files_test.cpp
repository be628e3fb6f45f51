/*
 * Checks how image files are let into storage and named there. Validation cases write prepared
 * bytes to a temporary folder and compare the answer with a fixed text, which pins both the
 * verdict and the order of the checks. Header reading is tested on its own, since it has to give
 * dimensions without any pixel data. The remaining tests pick a free file name while storing the
 * bytes, and turn bytes into a data URL.
 */
#include "services/storyboard/images/image_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/storyboard/picture_support.h"
#include "support/temp_dir.h"

namespace scrivane::test {
namespace {

using namespace scrivane::test::pictures;

using namespace scrivane::storyboard;
namespace fs = std::filesystem;

// Folds both outcomes into one string, so accepted and refused files fit the same table; an
// accepted file shows the extension the validator settled on.
std::string refusal(const fs::path& path) {
  auto r = validate_image_file(path);
  if (r) return "<accepted " + r->extension + ">";
  return r.error().text();
}

// A PNG signature and an IHDR chunk claiming the size, padded past 1 KiB.
std::string png_claiming(std::uint32_t w, std::uint32_t h, char colour_type = 6) {
  auto be = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // The length 13 covers two 4-byte sizes and five option bytes. No pixel data follows, so the
  // picture can only serve checks that stop at the header; with the padding chunk it is 2045 bytes
  // long.
  std::string png = "\x89PNG\r\n\x1a\n" + be(13) + "IHDR" + be(w) + be(h) + std::string{8, colour_type, 0, 0, 0} +
                    be(0);
  png += be(2000) + "tEXt" + std::string(2000, 'x') + be(0);
  return png;
}

TEST(ValidateImageFile, RefusesAndAcceptsByTheChecksInOrder) {
  TempDir dir;
  const std::string jpeg = make_picture(Pic::Jpeg, 64, 64);
  const std::string png = make_picture(Pic::Png, 64, 64, 4);
  const std::string webp = make_picture(Pic::Webp, 64, 64);
  // Cases below cut these to 1023 bytes or drop one byte; a smaller original would be refused for
  // its size and the later check would go untested.
  ASSERT_GT(png.size(), 1024u);
  ASSERT_GT(webp.size(), 1024u);
  std::string png_damaged = png;
  // Flips bits in 64 bytes mid-file and leaves the length and header alone, so the refusal has to
  // come from decoding.
  for (std::size_t i = png.size() / 2; i < png.size() / 2 + 64; ++i) png_damaged[i] ^= 0x5A;
  std::string gif = "GIF89a" + std::string(2000, '\x01');

  // edge.png has exactly 1024 bytes and therefore fails on content, not size. note.txt holds a
  // valid PNG, so its extension alone refuses it, while named.png holds a JPEG and is accepted as
  // jpg: the reported extension comes from the bytes.
  struct Case {
    std::string name, bytes, want;
  } cases[] = {
      {"tiny.png", png.substr(0, 1023), "图片文件过小（1023 字节，至少 1024 字节），疑似损坏"},
      {"edge.png", std::string(1024, 'a'), "文件内容不是有效的 png / jpg / webp 图片"},
      {"note.txt", png, "仅支持 png / jpg / jpeg / webp 图片"},
      {"noext", png, "仅支持 png / jpg / jpeg / webp 图片"},
      {"anim.png", gif, "文件内容不是有效的 png / jpg / webp 图片"},
      {"PHOTO.JPEG", jpeg, "<accepted jpg>"},
      {"named.png", jpeg, "<accepted jpg>"},
      {"cut.jpg", jpeg.substr(0, jpeg.size() - 2), "JPEG 文件不完整（缺少结束标记，疑似被截断），请重新导出后再导入"},
      {"tail.jpg", jpeg + std::string(500, '\x33'), "<accepted jpg>"},
      {"short.webp", webp.substr(0, webp.size() - 1), "WebP 文件不完整（实际长度小于文件头声明的长度，疑似被截断），请重新导出后再导入"},
      {"exact.webp", webp, "<accepted webp>"},  // RIFF size + 8 is the length
      {"alpha.png", png, "<accepted png>"},
      {"huge.png", png_claiming(20000, 20000), "图片像素过大（超过解码上限），请缩小后再导入"},
      {"damaged.png", png_damaged, "图片已损坏或无法解码："},
  };
  for (const auto& c : cases) {
    write_bytes(dir.file(c.name), c.bytes);
    std::string got = refusal(dir.file(c.name));
    // A trailing full-width colon marks a prefix: further detail must follow it, but that detail
    // is not compared.
    if (c.want.ends_with("："))
      EXPECT_TRUE(got.starts_with(c.want) && got.size() > c.want.size()) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.want) << c.name;
  }
  EXPECT_EQ(refusal(dir.file("missing.png")), "图片文件不存在");
}

TEST(ValidateImageFile, SizeLimitIsFiftyMebibytesInclusive) {
  TempDir dir;
  // A real JPEG padded behind its end marker to exactly the limit passes
  // every check; one byte more is refused before the content is read.
  std::string jpeg = make_picture(Pic::Jpeg, 32, 32);
  jpeg.resize(52'428'800, '\0');
  write_bytes(dir.file("full.jpg"), jpeg);
  auto ok = validate_image_file(dir.file("full.jpg"));
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->bytes.size(), 52'428'800u);
  jpeg.push_back('\0');
  write_bytes(dir.file("over.jpg"), jpeg);
  EXPECT_EQ(refusal(dir.file("over.jpg")), "图片文件过大（50 MB，上限 50 MB）");
}

TEST(ImageHeader, ReadsDimensionsOfEachFormat) {
  for (auto [kind, bands] : {std::pair{Pic::Png, 1}, {Pic::Png, 4}, {Pic::Jpeg, 3}, {Pic::Webp, 3}}) {
    auto bytes = make_picture(kind, 300, 170, bands);
    auto h = read_image_header(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, 300u);
    EXPECT_EQ(h->height, 170u);
    EXPECT_GE(h->channels, static_cast<std::uint32_t>(bands == 1 ? 1 : 3));
  }
  // Sizes near the format's limit neither wrap nor shrink the estimate.
  auto vast = read_image_header(png_claiming(0x7FFFFFFF, 0x7FFFFFFF, 2));
  ASSERT_TRUE(vast);
  // About 1.38e19, which is beyond a signed 64-bit value but still fits an unsigned one; colour
  // type 2 gives the factor 3.
  EXPECT_EQ(vast->decoded_bytes(), 0x7FFFFFFFull * 0x7FFFFFFFull * 3);
  EXPECT_FALSE(read_image_header("GIF89a"));
  EXPECT_FALSE(read_image_header("\x89PNG\r\n\x1a\n"));
}

TEST(UniqueImageFileName, TakesTheNextFreeNameAndNeverOverwrites) {
  TempDir dir;
  auto name = [](int n) { return n == 1 ? std::string("a.png") : "a_" + std::to_string(n) + ".png"; };
  auto first = unique_image_file_name(dir.path(), "storyboard_images/1/2", name, "one");
  auto second = unique_image_file_name(dir.path(), "storyboard_images/1/2", name, "two");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "storyboard_images/1/2/a.png");
  EXPECT_EQ(*second, "storyboard_images/1/2/a_2.png");
  EXPECT_EQ(read_file_bytes((dir.path() / *first).string()), "one");
  EXPECT_EQ(read_file_bytes((dir.path() / *second).string()), "two");

  // Ignores its number, so no later attempt can find a free name; the call has to give up with an
  // error instead of looping on.
  auto same = [](int) { return std::string("a.png"); };
  auto full = unique_image_file_name(dir.path(), "storyboard_images/1/2", same, "x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text(), "同名文件过多，无法分配新的图片文件名");
  EXPECT_EQ(read_file_bytes((dir.path() / *first).string()), "one");
  // Only media folders are written to.
  EXPECT_FALSE(unique_image_file_name(dir.path(), "../outside", name, "x"));
}

TEST(ImageDataUrl, TypesByTheStoredExtension) {
  EXPECT_EQ(data_url(image_mime_by_extension("a/b.JPEG"), "hi"), "data:image/jpeg;base64,aGk=");
  EXPECT_EQ(image_mime_by_extension("x.webp"), "image/webp");
  // Unknown and absent extensions fall back to PNG.
  EXPECT_EQ(image_mime_by_extension("x.gif"), "image/png");
  EXPECT_EQ(image_mime_by_extension("noext"), "image/png");
}

}  // namespace
}  // namespace scrivane::test
