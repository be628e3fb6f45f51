/*
 * Follows a media path from untrusted text to a file under the data folder and fixes which error
 * wins at each stage. check_media_rel_path splits the text into components, is_media_folder_path
 * looks at the first one, and join_media_path keeps links inside the data folder.
 * resolve_media_path adds the demand that the target lies in a media folder. The stored-path and
 * background-music functions give failures their own form, a logged warning or a message for the
 * user. Cover names and image signatures are tested separately.
 */
#include "shared/media_path.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace scrivane {
namespace {

// Folds a result into one string for EXPECT_EQ. An unexpected success shows up as "ok" instead of
// an access to an error that is not there.
std::string error_text(const Result<fs::path>& r) { return r ? std::string("ok") : r.error().text(); }

using test::write_bytes;

// Several inputs break more than one rule, and the expected text tells which is checked first: a
// NUL comes before an absolute path, and an absolute path before "..". Among components the
// leftmost bad one decides, so "a/b:c/.." fails on the colon. Inputs holding a NUL are built with
// an explicit length, as a plain literal would end at the NUL.
TEST(CheckMediaRelPath, RefusesInPrecedenceOrder) {
  struct Case {
    std::string in;
    std::string want;  // error text, or the components joined by "|"
  } cases[] = {
      {"", "媒体路径为空"},
      {"   ", "媒体路径为空"},
      {"./.", "媒体路径为空"},
      {"//", "媒体路径非法（不允许绝对路径）"},
      {"/etc/passwd", "媒体路径非法（不允许绝对路径）"},
      {"\\..\\x", "媒体路径非法（不允许绝对路径）"},  // absolute before ".."
      {std::string("a\0b", 3), "媒体路径非法（含空字符）"},
      {std::string("/a\0b", 4), "媒体路径非法（含空字符）"},  // NUL before absolute
      {"storyboard_images/../x", "媒体路径非法（不允许 .. 上跳）"},
      {"a/../C:/x", "媒体路径非法（不允许 .. 上跳）"},  // the first offending component decides
      {"C:/x", "媒体路径非法（不允许盘符或冒号）"},
      {"a/b:c/..", "媒体路径非法（不允许盘符或冒号）"},
      {" ./storyboard_images\\\\12/./a.png ", "storyboard_images|12|a.png"},
  };
  for (const auto& c : cases) {
    auto r = check_media_rel_path(c.in);
    std::string got;
    if (r) {
      // Joining with "|" shows where the components were split. The last case loses its outer
      // blanks, its "." parts and the empty part between the doubled backslashes, leaving three
      // components.
      for (const auto& comp : *r) got += (got.empty() ? "" : "|") + comp;
    } else {
      EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
      got = r.error().text();
    }
    EXPECT_EQ(got, c.want) << c.in;
  }
}

// The first component must match a folder name as a whole, with or without "dev-" in front. So
// "storyboard_images_old" fails, and "dev-/storyboard_images" fails because nothing follows the
// prefix in its first component.
TEST(IsMediaFolderPath, TakesTheFirstRealComponentWithDevPrefix) {
  struct Case {
    std::string_view in;
    bool want;
  } cases[] = {
      {"./storyboard_images/1.png", true}, {"dev-storyboard_images/1.png", true},
      {"\\project_bgm\\a.mp3", true},      {"  materials/x ", true},
      {"imported_media", true},            {"fonts/a.ttf", false},
      {"dev-fonts/a.ttf", false},          {"dev-/storyboard_images", false},
      {"storyboard_images_old/x", false},  {"", false},
      {"app.db", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_media_folder_path(c.in), c.want) << c.in;
}

class MediaPathTest : public ::testing::Test {
 protected:
  // The outside folder sits next to the data folder, within the same temporary folder, so links
  // can lead out of the data folder to a real file.
  void SetUp() override {
    data_ = dir_.path() / "data";
    outside_ = dir_.path() / "outside";
    fs::create_directories(data_ / "storyboard_images");
    fs::create_directories(outside_);
    write_bytes(data_ / "app.db", "db");
    write_bytes(outside_ / "secret.png", "x");
  }
  test::TempDir dir_;
  fs::path data_, outside_;
};

TEST_F(MediaPathTest, ResolvesExistingAndNotYetExistingFiles) {
  write_bytes(data_ / "storyboard_images" / "1.png", "x");
  // value_or turns an error into an empty path, so a failure shows as a mismatch instead of an
  // exception.
  EXPECT_EQ(resolve_media_path(data_, "storyboard_images/1.png").value_or(""),
            data_ / "storyboard_images" / "1.png");
  // Neither the file nor its folder exist yet: the joined path, for creating.
  EXPECT_EQ(resolve_media_path(data_, "./project_covers\\7\\c.png").value_or(""),
            data_ / "project_covers" / "7" / "c.png");
  // The "dev-" prefix is accepted and kept: the file is looked for in the prefixed folder, not in
  // the plain one.
  EXPECT_EQ(resolve_media_path(data_, "dev-storyboard_images/2.png").value_or(""),
            data_ / "dev-storyboard_images" / "2.png");
}

// The first component is judged before anything else, so even an empty path gets the media folder
// message instead of "媒体路径为空". A path that starts in a media folder gets past that check, and only
// then is its ".." reported.
TEST_F(MediaPathTest, NotAMediaFolderComesBeforeTheTextChecks) {
  for (std::string_view in : {"", "   ", "./.", "//", "fonts/a.ttf", "../storyboard_images/x"}) {
    auto r = resolve_media_path(data_, in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_EQ(r.error().text(),
              "媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）")
        << in;
  }
  EXPECT_EQ(error_text(resolve_media_path(data_, "storyboard_images/../app.db")),
            "媒体路径非法（不允许 .. 上跳）");
}

TEST_F(MediaPathTest, LinksOutOfTheDataFolderAreRefused) {
  const std::string outside = "媒体路径非法（指向应用数据目录之外）";
  fs::create_symlink(outside_ / "secret.png", data_ / "storyboard_images" / "file_link.png");
  fs::create_directory_symlink(outside_, data_ / "storyboard_images" / "dir_link");
  // The target of this link does not exist, so an existence check alone would take the path for a
  // new file, and writing to it would create the file outside.
  fs::create_symlink(outside_ / "not_yet.png", data_ / "storyboard_images" / "dangling.png");
  // Here the media folder itself is the link. It can be created because SetUp makes only
  // storyboard_images.
  fs::create_directory_symlink(outside_, data_ / "project_bgm");

  EXPECT_EQ(error_text(resolve_media_path(data_, "storyboard_images/file_link.png")), outside);
  EXPECT_EQ(error_text(resolve_media_path(data_, "storyboard_images/dir_link/secret.png")), outside);
  // Files that do not exist yet behind a link would be written outside.
  EXPECT_EQ(error_text(resolve_media_path(data_, "storyboard_images/dir_link/new.png")), outside);
  // Two levels are absent below the link, so the check has to work from the nearest part that
  // exists.
  EXPECT_EQ(error_text(resolve_media_path(data_, "storyboard_images/dir_link/sub/new.png")), outside);
  EXPECT_EQ(error_text(resolve_media_path(data_, "storyboard_images/dangling.png")), outside);
  EXPECT_EQ(error_text(resolve_media_path(data_, "project_bgm/a.mp3")), outside);
  // The refusal is already made in join_media_path, so callers that use it directly get it too.
  EXPECT_EQ(error_text(join_media_path(data_, "storyboard_images/dir_link/new.png")), outside);
}

TEST_F(MediaPathTest, LinksToOtherPlacesInTheDataFolderAreRefused) {
  const std::string not_media =
      "媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）";
  fs::create_symlink(data_ / "app.db", data_ / "storyboard_images" / "db.png");
  // This link leads back to the data folder, so root/master.key means the file master.key directly
  // in it. That is inside the data folder but in no media folder, and it is refused although no
  // such file exists.
  fs::create_directory_symlink(data_, data_ / "storyboard_images" / "root");
  EXPECT_EQ(error_text(resolve_media_path(data_, "storyboard_images/db.png")), not_media);
  EXPECT_EQ(error_text(resolve_media_path(data_, "storyboard_images/root/master.key")), not_media);
  // join_media_path alone only keeps paths inside the data folder.
  EXPECT_EQ(join_media_path(data_, "storyboard_images/db.png").value_or(""),
            data_ / "storyboard_images" / "db.png");

  // A link from one media folder to another stays acceptable.
  fs::create_directories(data_ / "materials");
  write_bytes(data_ / "materials" / "m.png", "x");
  fs::create_symlink(data_ / "materials" / "m.png", data_ / "storyboard_images" / "m.png");
  EXPECT_TRUE(resolve_media_path(data_, "storyboard_images/m.png"));
}

// A loop cannot be resolved at all, so it is reported as Io and not as the InvalidInput used for
// refused paths.
TEST_F(MediaPathTest, LinkLoopIsAnIoError) {
  fs::create_symlink("loop_b", data_ / "storyboard_images" / "loop_a");
  fs::create_symlink("loop_a", data_ / "storyboard_images" / "loop_b");
  auto r = resolve_media_path(data_, "storyboard_images/loop_a/x.png");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
}

TEST_F(MediaPathTest, StoredPathThatFailsCountsAsMissingWithOneWarning) {
  // The capture has to exist before the first call so that it sees the warning. It listens on the
  // media log target.
  test::LogCapture logs{std::string(MEDIA_LOG_TARGET)};
  EXPECT_EQ(resolve_stored_media_path(data_, "../outside/secret.png", "分镜 3 的图片"), std::nullopt);
  ASSERT_EQ(logs.messages().size(), 1u);
  // The warning carries the caller's label, the path as stored and the full error, so the bad row
  // can be found from the log.
  EXPECT_EQ(logs.messages()[0],
            "[媒体路径] 分镜 3 的图片的库内路径 ../outside/secret.png 不在媒体产物目录内，已按缺失处理: "
            "参数无效: 媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）");
  EXPECT_EQ(resolve_stored_media_path(data_, "storyboard_images/ok.png", "x"),
            data_ / "storyboard_images" / "ok.png");
  // Still one message: a stored path that resolves logs nothing, even though ok.png does not
  // exist.
  EXPECT_EQ(logs.messages().size(), 1u);
}

// Only the background music and imported media folders count here, so an existing mp3 in
// storyboard_audios is refused. The extension is compared without regard to case. It is checked
// before existence: project_bgm/a.txt does not exist, yet gets the format message.
TEST_F(MediaPathTest, BackgroundMusicChecksInOrder) {
  write_bytes(data_ / "project_bgm" / "1" / "a.MP3", "id3");
  write_bytes(data_ / "imported_media" / "b.flac", "fLaC");
  write_bytes(data_ / "dev-imported_media" / "b.flac", "fLaC");
  write_bytes(data_ / "storyboard_audios" / "c.mp3", "id3");
  fs::create_directories(data_ / "project_bgm" / "dir.ogg");
  fs::create_symlink(outside_ / "secret.png", data_ / "project_bgm" / "out.mp3");

  EXPECT_EQ(resolve_project_bgm_path(data_, " project_bgm/1/a.MP3 ").value_or(""),
            data_ / "project_bgm" / "1" / "a.MP3");
  EXPECT_EQ(resolve_project_bgm_path(data_, "dev-imported_media\\b.flac").value_or(""),
            data_ / "dev-imported_media" / "b.flac");
  EXPECT_TRUE(resolve_project_bgm_path(data_, "./imported_media/b.flac"));

  // ".mp3" alone is a name without an extension, and a folder called dir.ogg counts as a missing
  // file. The messages quote the path as given, including the leading blank of "
  // project_bgm/gone.wav".
  struct Case {
    std::string in;
    AppError::Kind kind;
    std::string want;
  } cases[] = {
      {"storyboard_audios/c.mp3", AppError::Kind::InvalidInput,
       "背景音乐「storyboard_audios/c.mp3」不在作品背景音乐目录里，请重新选择"},
      {"project_bgm/a.txt", AppError::Kind::InvalidInput,
       "背景音乐「project_bgm/a.txt」不是支持的音频格式（mp3/wav/m4a/aac/flac/ogg）"},
      {"project_bgm/.mp3", AppError::Kind::InvalidInput,
       "背景音乐「project_bgm/.mp3」不是支持的音频格式（mp3/wav/m4a/aac/flac/ogg）"},
      {"project_bgm/../x.mp3", AppError::Kind::InvalidInput,
       "背景音乐「project_bgm/../x.mp3」不在媒体目录内，请重新选择"},
      {"project_bgm/out.mp3", AppError::Kind::InvalidInput,
       "背景音乐「project_bgm/out.mp3」不在媒体目录内，请重新选择"},
      {" project_bgm/gone.wav", AppError::Kind::NotFound,
       "背景音乐文件「 project_bgm/gone.wav」不存在（可能已被删除），请重新选择"},
      {"project_bgm/dir.ogg", AppError::Kind::NotFound,
       "背景音乐文件「project_bgm/dir.ogg」不存在（可能已被删除），请重新选择"},
  };
  for (const auto& c : cases) {
    auto r = resolve_project_bgm_path(data_, c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().kind(), c.kind) << c.in;
    EXPECT_EQ(r.error().text(), c.want);
  }
}

// Between "cover_" and ".png" there must be at least one character, and only digits and
// underscores pass, so "cover___.png" is accepted and "cover_1a.png" is not. Case matters, and
// nothing may stand before or after the pattern.
TEST(CoverNames, FolderAndFileNames) {
  EXPECT_EQ(project_cover_rel_dir(12), "storyboard_films/12/cover");
  struct Case {
    std::string_view in;
    bool want;
  } cases[] = {
      {"cover_1700000000_2.png", true}, {"cover_1.png", true},  {"cover___.png", true},
      {"cover_.png", false},            {"cover_1a.png", false}, {"cover_1.PNG", false},
      {"xcover_1.png", false},          {"cover_1.png.bak", false}, {"cover.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cover_file_name(c.in), c.want) << c.in;
}

TEST(LooksLikeImageFile, ChecksSignaturesThatFit) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside the literals; converted from a plain literal, the
  // RIFF samples would end at the first one. RIFF alone is not enough, as the WAVE sample shows.
  // The WEBP tag ends at byte 12, so the 11-byte sample must fail without reading past its end.
  test::TempDir dir;
  struct Case {
    std::string bytes;
    bool want;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), true},
      {std::string("\x89PNG\r", 5), false},  // a PNG signature cut short
      {"\xFF\xD8\xFF\xE0\x00"s, true},
      {"BMxyz", true},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, true},
      {"RIFF\x10\x00\x00\x00WEBP"s, true},
      {"RIFF\x10\x00\x00\x00WAVE"s, false},
      {"RIFF\x10\x00\x00\x00WEB"s, false},  // 11 bytes
      {"GIF89a", false},
      {"", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    fs::path p = dir.path() / ("f" + std::to_string(i++));
    write_bytes(p, c.bytes);
    EXPECT_EQ(looks_like_image_file(p), c.want) << i;
  }
  // A file that cannot be read answers false instead of throwing, and so does a folder.
  EXPECT_FALSE(looks_like_image_file(dir.path() / "missing"));
  EXPECT_FALSE(looks_like_image_file(dir.path()));
}

}  // namespace
}  // namespace scrivane
