/*
 * Checks how a work's cover and background music are imported, read back and cleared. Imports copy
 * a source file into the data folder under a name made of the work's id and a given stamp, then
 * point the work's row at it; reading a cover follows that row and returns a data URL. The tests
 * compare both sides, the file bytes and the stored path, because a refusal must leave both alone.
 * Several tests write paths straight into the database to reach the reader with values an import
 * would not store.
 */
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "services/storyboard/images/image_files.h"
#include "services/works/project.h"
#include "services/works/project_media.h"
#include "services/works/works_support.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

namespace sv = works;
namespace fs = std::filesystem;

// Real pictures: a cover passes the picture check of every door.
const std::string& picture_as(const std::string& file_name) {
  // Each picture is made once per test run and kept by file name, whose extension selects the
  // format. Returning a reference is fine because a std::map does not move its elements when
  // others are added.
  static std::map<std::string, std::string> made;
  auto& bytes = made[file_name];
  if (bytes.empty()) bytes = make_with_ffmpeg(file_name, "-f lavfi -i testsrc2=s=192x320 -frames:v 1");
  return bytes;
}
const std::string& png() { return test_picture(); }
const std::string& jpeg() { return picture_as("cover.jpg"); }
const std::string& gif() { return picture_as("cover.gif"); }
const std::string& webp() { return picture_as("cover.webp"); }

// Expects well-formed, padded Base64. EVP_DecodeBlock counts padding as zero bytes, so "YQ=="
// reports 3 bytes; taking off its 2 padding signs leaves the 1 real byte.
std::string decode_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// Gives each test one work and short helpers for importing into it.
class ProjectMedia : public WorksTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since add_project needs its database.
    WorksTest::SetUp();
    project_ = add_project("书");
  }
  std::string source(const std::string& name, const std::string& bytes) {
    auto path = home_->dir().path() / "src" / name;
    write_bytes(path, bytes);
    return path.string();
  }
  // Project 0 stands for the fixture's own work. The stamp comes from the test, not the clock, so
  // file names can be predicted, and the picture check is handed in as a function.
  Result<std::string> cover(const fs::path& src, const std::string& stamp, std::int64_t project = 0) {
    return sv::import_project_cover(services(), project ? project : project_, src, stamp,
                                    storyboard::check_cover_picture);
  }
  std::string stored(const std::string& rel) { return read_file_bytes((data_dir() / rel).string()); }
  std::string id() const { return std::to_string(project_); }
  std::int64_t project_ = 0;
};

// The name follows the source's last extension in lower case, not the content: PNG bytes called
// photo.png.jpg are stored as jpg. A gif or a missing extension becomes png, with the bytes
// untouched.
TEST_F(ProjectMedia, CoverImportNamesByExtensionAndKeepsTheBytes) {
  struct Case {
    std::string name, bytes, want_ext;
  } cases[] = {
      {"Cover.JPG", jpeg(), "jpg"}, {"a.jpeg", jpeg(), "jpeg"}, {"b.webp", webp(), "webp"},
      {"c.png", png(), "png"},       {"anim.gif", gif(), "png"},  {"noext", png(), "png"},
      {"photo.png.jpg", png(), "jpg"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Thirteen digits plus the case number make a 14-digit stamp, different for each of the seven
    // cases.
    std::string stamp = "2024030514020" + std::to_string(n++);
    auto rel = cover(source(c.name, c.bytes), stamp);
    ASSERT_TRUE(rel) << c.name << ": " << error_text(rel);
    EXPECT_EQ(*rel, "project_covers/" + id() + "_" + stamp + "." + c.want_ext);
    EXPECT_EQ(stored(*rel), c.bytes) << c.name;
    // Each import moves the work's cover on to the newest file.
    EXPECT_EQ(sv::get_project(db(), project_)->cover_path, *rel);
  }
}

TEST_F(ProjectMedia, CoverImportRefusesWhatIsNotAnImage) {
  // The cases go through the checks in turn. 29 bytes fail the size limit whatever they contain;
  // 3000 letters pass it and fail as no picture. The RIFF case has a valid container but holds
  // WAVE, and needs an explicit length because its bytes include zeros. The halved files start
  // correctly and are cut off later. The gif bomb keeps a real file and replaces the four size
  // bytes after its six-byte signature.
  struct Case {
    std::string name, bytes, want;
  } cases[] = {
      {"fake.png", "just some text, not a picture", "参数无效: 图片文件过小（29 字节，至少 1024 字节），疑似损坏"},
      {"notes.png", std::string(3000, 'a'), "参数无效: 文件内容不是有效的 png / jpg / webp 图片"},
      {"empty.jpg", "", "参数无效: 图片文件过小（0 字节，至少 1024 字节），疑似损坏"},
      {"riff.webp", std::string("RIFF\x10\x00\x00\x00WAVE", 12) + std::string(2000, '\0'),
       "参数无效: 文件内容不是有效的 png / jpg / webp 图片"},
      {"cut.png", png().substr(0, png().size() / 2), "参数无效: 图片已损坏或无法解码："},
      {"cut.jpg", jpeg().substr(0, jpeg().size() / 2),
       "参数无效: JPEG 文件不完整（缺少结束标记，疑似被截断），请重新导出后再导入"},
      {"cut.gif", gif().substr(0, gif().size() / 2), "参数无效: 图片已损坏或无法解码："},
      {"bomb.png", png_bomb(20000, 20000), "参数无效: 图片像素过大（超过解码上限），请缩小后再导入"},
      {"bomb.gif", gif().substr(0, 6) + std::string("\x20\x4e\x20\x4e", 4) + gif().substr(10),
       "参数无效: 图片像素过大（超过解码上限），请缩小后再导入"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(is_picture_refusal(error_text(cover(source(c.name, c.bytes), "1")), c.want)) << c.name;
  // A folder is refused in the same words as a missing file.
  auto folder = home_->dir().path() / "src";
  EXPECT_EQ(error_text(cover(folder, "1")),
            "参数无效: 封面图文件不存在");
  EXPECT_EQ(error_text(cover(folder / "missing.png", "1")),
            "参数无效: 封面图文件不存在");
  // A good picture does not help when the work is unknown.
  EXPECT_EQ(error_text(cover(source("ok.png", png()), "1", 99)),
            "未找到: 作品 '99' 不存在");
  // The folder itself is absent after every refusal, so the checks all come before anything is
  // created on disk.
  EXPECT_FALSE(fs::exists(data_dir() / "project_covers"));
  EXPECT_EQ(sv::get_project(db(), project_)->cover_path, std::nullopt);
}

// Names carry a one-second stamp: a second import in the same second gets a
// numbered name and the first file stays as it was.
TEST_F(ProjectMedia, SameSecondImportsKeepBothFiles) {
  const std::string stamp = "20240101000000";
  auto first = cover(source("1.png", png()), stamp);
  // Two sources called png give the same target name, even though the second holds JPEG bytes;
  // this forces the numbered name.
  auto second = cover(source("2.png", jpeg()), stamp);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "project_covers/" + id() + "_" + stamp + ".png");
  EXPECT_EQ(*second, "project_covers/" + id() + "_" + stamp + "_2.png");
  EXPECT_EQ(stored(*first), png());
  EXPECT_EQ(stored(*second), jpeg());
  EXPECT_EQ(sv::get_project(db(), project_)->cover_path, *second);

  // Music imports follow the same rule, though here the test asks just for two different names and
  // not for their form.
  auto song = sv::import_project_bgm(services(), project_, source("a.mp3", "one"), stamp);
  auto again = sv::import_project_bgm(services(), project_, source("b.mp3", "two"), stamp);
  ASSERT_TRUE(song && again);
  EXPECT_NE(*song, *again);
  EXPECT_EQ(stored(*song), "one");
  EXPECT_EQ(stored(*again), "two");
}

TEST_F(ProjectMedia, ReadCoverAsDataUrl) {
  auto rel = cover(source("Cover.JPG", jpeg()), "20240305140209");
  ASSERT_TRUE(rel);
  auto url = sv::read_project_cover(services(), project_);
  ASSERT_TRUE(url) << error_text(url);
  const std::string prefix = "data:image/jpeg;base64,";
  ASSERT_TRUE(url->starts_with(prefix)) << *url;
  EXPECT_EQ(decode_base64(url->substr(prefix.size())), jpeg());
  // The prefix is 23 characters, so both sides are 3 modulo 4 when the encoded part is a multiple
  // of four long.
  EXPECT_EQ(url->size() % 4, (prefix.size()) % 4);  // padded Base64

  // The media type comes from the extension, ignoring case, and falls back to png for gif or no
  // extension. The content is not looked at: "abc" is served as a picture.
  struct Case {
    std::string path, want_prefix;
  } cases[] = {
      {"project_covers/x.WEBP", "data:image/webp;base64,"},
      {"project_covers/noext", "data:image/png;base64,"},
      {"project_covers/a.jpeg", "data:image/jpeg;base64,"},
      {"  project_covers/a.gif ", "data:image/png;base64,"},
  };
  for (const auto& c : cases) {
    // The file is created under the trimmed name while the row keeps the spaces, so the reader has
    // to trim. The folder already exists from the import above.
    auto file = data_dir() / std::string(text::trim_whitespace(c.path));
    // The temporary stream closes at the end of this statement, which puts the bytes on disk
    // before the read.
    std::ofstream(file, std::ios::binary) << "abc";
    exec("UPDATE project SET cover_path = ?2 WHERE id = ?1", project_, c.path);
    auto r = sv::read_project_cover(services(), project_);
    ASSERT_TRUE(r) << c.path << ": " << error_text(r);
    EXPECT_EQ(*r, c.want_prefix + "YWJj");
  }
  // Reading checks the stored path again and does not rely on the import having done so.
  exec("UPDATE project SET cover_path = '../app.db' WHERE id = ?1", project_);
  EXPECT_EQ(error_text(sv::read_project_cover(services(), project_)),
            "参数无效: 媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）");
  // A well-placed path whose file is gone is an Io error, distinct from the refusals for a bad
  // path or no cover.
  exec("UPDATE project SET cover_path = 'project_covers/gone.png' WHERE id = ?1", project_);
  EXPECT_EQ(sv::read_project_cover(services(), project_).error().kind(), AppError::Kind::Io);
  // A blank or empty path in the row means no cover, the same as after clearing.
  for (const char* none : {" ", ""}) {
    exec("UPDATE project SET cover_path = ?2 WHERE id = ?1", project_, none);
    EXPECT_EQ(error_text(sv::read_project_cover(services(), project_)), "参数无效: 该作品还没有封面");
  }
  ASSERT_TRUE(sv::clear_project_cover(db(), project_));
  EXPECT_EQ(error_text(sv::read_project_cover(services(), project_)), "参数无效: 该作品还没有封面");
  EXPECT_EQ(error_text(sv::read_project_cover(services(), 99)), "未找到: 作品 '99' 不存在");
  EXPECT_EQ(error_text(sv::clear_project_cover(db(), 99)), "未找到: 作品 '99' 不存在");
}

TEST_F(ProjectMedia, BackgroundMusic) {
  // Music is judged by its extension alone, and the stored name has it in lower case.
  auto rel = sv::import_project_bgm(services(), project_, source("Theme.MP3", "ID3 not checked"), "20240101000000");
  ASSERT_TRUE(rel) << error_text(rel);
  EXPECT_EQ(*rel, "project_bgm/" + id() + "_20240101000000.mp3");
  EXPECT_EQ(stored(*rel), "ID3 not checked");
  EXPECT_EQ(sv::get_project(db(), project_)->bgm_path, *rel);
  EXPECT_TRUE(resolve_project_bgm_path(data_dir(), *rel));  // what film building will accept

  // The last extension decides, so song.mp3.txt is refused.
  for (const char* name : {"song.wma", "song", "song.mp3.txt"})
    EXPECT_EQ(error_text(sv::import_project_bgm(services(), project_, source(name, "x"), "2")),
              "参数无效: 不支持的音频格式（支持 mp3/wav/m4a/aac/flac/ogg）")
        << name;
  EXPECT_EQ(error_text(sv::import_project_bgm(services(), project_, "/nonexistent/a.mp3", "2")),
            "参数无效: 背景音乐文件不存在");
  EXPECT_EQ(error_text(sv::import_project_bgm(services(), 99, source("a.ogg", "x"), "2")),
            "未找到: 作品 '99' 不存在");

  ASSERT_TRUE(sv::clear_project_bgm(db(), project_));
  EXPECT_EQ(sv::get_project(db(), project_)->bgm_path, std::nullopt);
  EXPECT_TRUE(fs::exists(data_dir() / *rel));  // the file stays
  EXPECT_EQ(error_text(sv::clear_project_bgm(db(), 99)), "未找到: 作品 '99' 不存在");

  // The volume is clamped into 0 to 1 and not refused: 1.5 is stored as 1.0, -0.3 as 0.0, and 0.45
  // unchanged.
  for (auto [given, want] : {std::pair{1.5, 1.0}, {-0.3, 0.0}, {0.45, 0.45}}) {
    ASSERT_TRUE(sv::set_project_bgm_volume(db(), project_, given));
    EXPECT_EQ(sv::get_project(db(), project_)->bgm_volume, want);
  }
  EXPECT_EQ(error_text(sv::set_project_bgm_volume(db(), 99, 0.5)), "未找到: 作品 '99' 不存在");
}

TEST(MediaRelPath, IsValidMediaRelPath) {
  // A "dev-" prefix on the folder and a leading "./" are both accepted.
  for (const char* ok : {"project_covers/1_x.png", "dev-project_covers/1_x.png", "./imported_media/a.jpg"})
    EXPECT_TRUE(sv::is_valid_media_rel_path(ok)) << ok;
  // Refused are upward steps, even one in the middle of a path, drive letters, absolute paths, the
  // empty string and folders that hold no media.
  for (const char* bad : {"../x.png", "C:/x.png", "/project_covers/a.png", "", "fonts/a.ttf", "project_covers/../x"})
    EXPECT_FALSE(sv::is_valid_media_rel_path(bad)) << bad;
}

}  // namespace
}  // namespace scrivane::test
