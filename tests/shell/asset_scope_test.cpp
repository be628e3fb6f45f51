/*
 * Builds a small app data folder on disk and sends media requests through the scope to see which
 * files are served, with which byte range, and which are refused. The fixture makes the files and
 * links first, then get() builds a fresh scope for each request. Three outcomes are kept apart:
 * 403 for an address outside the scope, 404 for a missing file inside it, and 416 for a range that
 * starts past the end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "shell/asset_scope.h"
#include "support/temp_dir.h"

namespace scrivane::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGlobs[] = {"$APPDATA/storyboard_videos/**/*", "$APPDATA/dev-storyboard_videos/**/*",
                                       "$APPDATA/materials/**/*"};

// Gives an empty string for a header that is not there, which is how the range table says that no
// Content-Range is expected. Names are compared with their case.
std::string header(const AssetResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

class MediaRequestTest : public ::testing::Test {
 protected:
  // The data folder is one level down in the temporary folder, so "elsewhere" lies outside it.
  void SetUp() override {
    data = dir.path() / "com.scrivane.app";
    put(data / "storyboard_videos" / "12" / "clip.mp4", std::string(1000, 'v'));
    put(data / "storyboard_videos" / "12" / "第 1 镜 配音.mp3", "audio");
    put(data / "dev-storyboard_videos" / "a.webm", "webm");
    put(data / "storyboard_images" / "shot.png", "png");
    put(dir.path() / "elsewhere" / "m.mp4", "outside");
    // A relative link is resolved from the folder that holds it, so two steps up from
    // storyboard_videos/12 lead to the data folder and on to an image outside the scoped folders.
    fs::create_symlink("../../storyboard_images/shot.png", data / "storyboard_videos" / "12" / "out.mp4");
    fs::create_symlink("clip.mp4", data / "storyboard_videos" / "12" / "same.mp4");
    // A media folder that is itself a link keeps what lies inside it.
    fs::create_symlink(dir.path() / "elsewhere", data / "materials");
  }
  void put(const fs::path& p, const std::string& bytes) {
    // ofstream does not make folders. The unnamed stream closes at the end of its statement, so
    // the bytes are written before a request reads them.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  AssetResponse get(const std::string& uri, std::optional<std::string> range = std::nullopt) {
    AssetScope scope(data, kGlobs);
    return handle_media_request(scope, uri, range);
  }
  std::string uri(const fs::path& rel) { return media_uri_for(data / rel); }

  test::TempDir dir;
  fs::path data;
};

TEST_F(MediaRequestTest, ServesFilesInsideTheScopeWithRanges) {
  auto whole = get(uri("storyboard_videos/12/clip.mp4"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.length, 1000u);
  EXPECT_EQ(whole.mime, "video/mp4");
  EXPECT_EQ(header(whole, "Accept-Ranges"), "bytes");

  // The file has 1000 bytes. "bytes=-5" means the last five, so it starts at 995, and an end past
  // the file is cut to 999, which makes 900-5000 a length of 100. Numbers too long for 64 bits act
  // as very large ones instead of wrapping round. A header that is not one plain range is ignored
  // and gets the whole file with 200.
  struct Case {
    const char* range;
    int status;
    std::uint64_t offset, length;
    const char* content_range;
  } cases[] = {
      {"bytes=10-19", 206, 10, 10, "bytes 10-19/1000"},
      {"bytes=990-", 206, 990, 10, "bytes 990-999/1000"},
      {"bytes=-5", 206, 995, 5, "bytes 995-999/1000"},
      {"bytes=900-5000", 206, 900, 100, "bytes 900-999/1000"},
      {"bytes=1000-", 416, 0, 0, "bytes */1000"},
      {"bytes=0-18446744073709551615", 206, 0, 1000, "bytes 0-999/1000"},   // an end past any file
      {"bytes=0-99999999999999999999999", 206, 0, 1000, "bytes 0-999/1000"},
      {"bytes=-99999999999999999999999", 206, 0, 1000, "bytes 0-999/1000"},
      {"bytes=99999999999999999999999-", 416, 0, 0, "bytes */1000"},
      {"bytes=5-2", 200, 0, 1000, ""},       // not a range: ignored
      {"bytes=0-1,5-6", 200, 0, 1000, ""},   // several ranges: the whole file
      {"items=0-1", 200, 0, 1000, ""},
  };
  for (const auto& c : cases) {
    auto r = get(uri("storyboard_videos/12/clip.mp4"), c.range);
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.offset, c.offset) << c.range;
    EXPECT_EQ(r.length, c.length) << c.range;
    EXPECT_EQ(header(r, "Content-Range"), c.content_range) << c.range;
  }

  EXPECT_EQ(get(uri("storyboard_videos/12/第 1 镜 配音.mp3")).status, 200);
  EXPECT_EQ(get(uri("storyboard_videos/12/same.mp4")).status, 200);
  EXPECT_EQ(get(uri("dev-storyboard_videos/a.webm")).status, 200);
  EXPECT_EQ(get(uri("materials/m.mp4")).status, 200);
  EXPECT_EQ(get(uri("storyboard_videos/12/missing.mp4")).status, 404);
}

TEST_F(MediaRequestTest, LargeRangesAreAnsweredInPieces) {
  fs::path big = data / "storyboard_videos" / "big.mp4";
  // The file must exist before resize_file can stretch it, which gives the length without writing
  // the bytes here.
  put(big, "");
  fs::resize_file(big, 3 * kMaxRangeBytes);
  auto r = get(uri("storyboard_videos/big.mp4"), "bytes=0-");
  // The open range is cut to one piece, while Content-Range still names the full size, so the
  // player knows there is more to ask for.
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.length, kMaxRangeBytes);
  EXPECT_EQ(header(r, "Content-Range"), fmt::format("bytes 0-{}/{}", kMaxRangeBytes - 1, 3 * kMaxRangeBytes));
}

TEST_F(MediaRequestTest, RefusesEverythingOutsideTheScope) {
  // Put together by hand so that escapes and dot segments reach the handler exactly as written.
  std::string base = "scrivane-media://localhost" + data.string();
  // Several of these lead to files that exist, even "/./clip.mp4", so the refusal comes from the
  // form or place of the address and not from a missing file.
  const std::string refused[] = {
      uri("storyboard_images/shot.png"),                                  // not a scoped folder
      uri("storyboard_videos/12/out.mp4"),                                // a link out of its folder
      uri("storyboard_videos"),                                           // the folder itself
      base + "/storyboard_videos/%2e%2e/storyboard_images/shot.png",      // encoded ".."
      base + "/storyboard_videos/12/..%2F..%2Fstoryboard_images/shot.png",
      base + "/storyboard_videos/../storyboard_images/shot.png",
      base + "/storyboard_videos/12/./clip.mp4",
      base + "/storyboard_videos/12/clip.mp4%00.png",
      base + "/storyboard_videos/12/clip%zz.mp4",
      "scrivane-media://elsewhere" + data.string() + "/storyboard_videos/12/clip.mp4",
      "file://" + data.string() + "/storyboard_videos/12/clip.mp4",
  };
  for (const auto& u : refused) {
    auto r = get(u);
    EXPECT_EQ(r.status, 403) << u;
    // A refused answer must not carry a path that a caller could open.
    EXPECT_TRUE(r.file.empty()) << u;
  }
}

}  // namespace
}  // namespace scrivane::shell
