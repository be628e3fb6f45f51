// The user's own clips copied in under the shot.
#include <gtest/gtest.h>

#include "services/media/media_support.h"
#include "services/media/video/video_import.h"
#include "services/shot_media/media_tasks.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;

using ClipImportTest = ClipTest;

// A file that passes the header check: an "ftyp" box that fits the file.
std::string mp4_like(char mark) {
  // The length is given because the text starts with zero bytes, which would otherwise end it at
  // once. The literal is split since `\x10f` would be read as one hex escape.
  std::string bytes("\0\0\0\x10" "ftypisom", 12);
  // Four zero bytes fill the box to its stated 0x10 = 16 bytes; the marks after it tell one clip
  // from another.
  bytes += std::string(4, '\0') + std::string(64, mark);
  return bytes;
}

TEST_F(ClipImportTest, TwoImportsInOneSecondKeepBothClips) {
  const auto shot = add_shot();
  const fs::path first_src = data_dir().parent_path() / "first.mp4";
  // The upper-case extension is stored as `.mp4`, so both imports want the same name.
  const fs::path second_src = data_dir().parent_path() / "second.MP4";
  write_file(first_src, mp4_like('a'));
  write_file(second_src, mp4_like('b'));

  const std::string stamp = "20240101120000";
  auto first = media::import_shot_video_file(services(), shot, first_src, stamp);
  auto second = media::import_shot_video_file(services(), shot, second_src, stamp);
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(second) << second.error().display();

  const std::string folder = fmt::format("storyboard_videos/{}/{}", work_, chapter_);
  EXPECT_EQ(first->result_path, fmt::format("{}/shot_{}_{}_import.mp4", folder, shot, stamp));
  // The counter goes between the stamp and `_import`.
  EXPECT_EQ(second->result_path, fmt::format("{}/shot_{}_{}_2_import.mp4", folder, shot, stamp));
  // Reads each file through its stored row, which shows that the second import did not overwrite
  // the first.
  for (const auto& [task, bytes] : {std::pair{*first, mp4_like('a')}, std::pair{*second, mp4_like('b')}}) {
    auto row = shot_media::get_media_task(db(), task.id);
    // The lookup can fail, or succeed and find no row; both are ruled out before the path is read.
    ASSERT_TRUE(row && *row);
    ASSERT_TRUE((*row)->result_path);
    EXPECT_EQ(read_file_bytes((data_dir() / *(*row)->result_path).string()), bytes) << *(*row)->result_path;
  }
}

}  // namespace
}  // namespace scrivane::test
