/*
 * Exercises the path helpers on real temporary folders and on plain strings: export folder checks,
 * argument trimming, Windows prefixes, UTF-8 file reading, symbolic links and mount lookup. The
 * link tests share a fixture that resolves its root first and builds chains of links below it. The
 * mount tests need no real network share, because the lookup takes the mount table as text.
 */
#include "shared/local_path.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace scrivane {
namespace {

TEST(CheckExportFolder, RefusesBlankRelativeAndMissingFolders) {
  test::TempDir dir;
  std::ofstream(dir.path() / "file.txt") << "x";
  const std::string file = (dir.path() / "file.txt").string();
  // The same file path gives two different errors: Invalid reports bad input without naming the
  // path, while Named reports NotFound and quotes the path with its outer blanks gone.
  struct Case {
    std::string folder;
    MissingExportFolder missing;
    AppError::Kind kind;
    std::string text;
  } cases[] = {
      {"  ", MissingExportFolder::Invalid, AppError::Kind::InvalidInput, "未选择导出位置"},
      {"out/dir", MissingExportFolder::Named, AppError::Kind::InvalidInput, "导出位置必须是绝对路径"},
      {file, MissingExportFolder::Invalid, AppError::Kind::InvalidInput, "导出位置不是一个已存在的文件夹"},
      {" " + file + " ", MissingExportFolder::Named, AppError::Kind::NotFound,
       "导出位置「" + file + "」不存在或不是文件夹"},
  };
  for (const auto& c : cases) {
    auto r = check_export_folder(c.folder, c.missing);
    ASSERT_FALSE(r) << c.folder;
    EXPECT_EQ(r.error().kind(), c.kind) << c.folder;
    EXPECT_EQ(r.error().text(), c.text);
  }
  // Leading tabs and trailing spaces are trimmed before the folder is looked up, and the returned
  // path is the trimmed one.
  auto ok = check_export_folder("\t" + dir.path().string() + " ");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, dir.path());
}

// Repeated outer quotes all go, and so do blanks just inside them. Quotes in the middle of a path
// stay, because the text does not begin or end with one.
TEST(TrimQuotedArg, DropsSurroundingQuotesAndBlanks) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"  \"/home/u/a b.json\"  ", "/home/u/a b.json"},
      {"\"\"C:\\x\\y.toml\"\"", "C:\\x\\y.toml"},
      {"\" /tmp/x \"", "/tmp/x"},
      {"/tmp/\"q\"/x", "/tmp/\"q\"/x"},
      {"\"\"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_quoted_arg(c.in), c.want) << c.in;
}

// is_drive_abs_path is given the unstripped text, so plain C:\x is false while \\?\C:\Users\a is
// true. The UNC and GLOBALROOT forms keep their prefix, since what follows it is not a drive
// letter and colon.
TEST(WindowsPathText, VerbatimPrefixAndDrivePaths) {
  struct Case {
    std::string_view in, stripped;
    bool drive_abs;
  } cases[] = {
      {"\\\\?\\C:\\Users\\a", "C:\\Users\\a", true},
      {"\\??\\d:\\x", "d:\\x", false},
      {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share", false},
      {"\\\\?\\GLOBALROOT\\Device\\X", "\\\\?\\GLOBALROOT\\Device\\X", false},
      {"\\\\?\\C:", "C:", false},
      {"\\\\?\\1:\\x", "1:\\x", false},
      {"C:\\x", "C:\\x", false},
      {"\\\\server\\share", "\\\\server\\share", false},
      {"/home/u", "/home/u", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_verbatim_prefix(c.in), c.stripped) << c.in;
    EXPECT_EQ(is_drive_abs_path(c.in), c.drive_abs) << c.in;
  }
}

TEST(ReadTextFile, OnlyReadableUtf8) {
  test::TempDir dir;
  auto put = [&](const std::string& name, std::string_view bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned for reading.
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return dir.path() / name;
  };
  EXPECT_EQ(read_text_file(put("ok", "中文\n")), "中文\n");
  EXPECT_EQ(read_text_file(put("empty", "")), "");
  // 0xE9 opens a three-byte UTF-8 sequence that never continues. The next case has the right shape
  // but encodes a surrogate, which UTF-8 forbids.
  EXPECT_EQ(read_text_file(put("latin1", "caf\xe9")), std::nullopt);
  EXPECT_EQ(read_text_file(put("surrogate", "\xed\xa0\x80")), std::nullopt);
  EXPECT_EQ(read_text_file(dir.path() / "missing"), std::nullopt);
  EXPECT_EQ(read_text_file(dir.path()), std::nullopt);
}

class CheckLocalPathTest : public ::testing::Test {
 protected:
  // With the root resolved, links in the temporary folder's own path add no hops, so the counts
  // below are exact.
  void SetUp() override { root_ = fs::canonical(dir_.path()); }
  // chain_0 -> chain_1 -> ... -> chain_{n-1} -> real
  fs::path make_chain(int n) {
    fs::create_directories(root_ / "real");
    // Built from the far end, so each link's target exists when the link is made. For n = 2,
    // chain_1 -> real comes first, then chain_0 -> chain_1. Targets are relative and resolve from
    // the link's own folder.
    for (int i = n - 1; i >= 0; --i) {
      fs::path target = i == n - 1 ? fs::path("real") : fs::path("chain_" + std::to_string(i + 1));
      fs::create_symlink(target, root_ / ("chain_" + std::to_string(i)));
    }
    return root_ / "chain_0";
  }
  test::TempDir dir_;
  fs::path root_;
};

TEST_F(CheckLocalPathTest, AcceptsLocalAndNotYetExistingPaths) {
  fs::create_directories(root_ / "a" / "b");
  fs::create_directory_symlink(root_ / "a", root_ / "link");
  EXPECT_TRUE(check_local_path(root_ / "a" / "b" / "c.json", "配置文件").accepted());
  EXPECT_TRUE(check_local_path(root_ / "link" / "b" / "new" / "c.json", "配置文件").accepted());
  // Going up from a folder that does not exist is accepted as well.
  EXPECT_TRUE(check_local_path(root_ / "missing" / ".." / "x", "配置文件").accepted());
  auto r = check_local_path(root_ / "a", "配置文件");
  EXPECT_EQ(r.outcome, LocalPathCheck::Outcome::Accepted);
  EXPECT_EQ(r.message, "");
}

TEST_F(CheckLocalPathTest, LongLinkChainsAndLoopsGetTheHopMessage) {
  const std::string hops = "配置文件 经过的符号链接层数过多（可能成环）";
  auto r40 = check_local_path(make_chain(40) / "x.json", "配置文件");
  EXPECT_EQ(r40.outcome, LocalPathCheck::Outcome::TooManyLinks);
  EXPECT_EQ(r40.message, hops);

  // A link may be created before its target exists, which is what lets the two point at each
  // other.
  fs::create_symlink("loop_b", root_ / "loop_a");
  fs::create_symlink("loop_a", root_ / "loop_b");
  EXPECT_EQ(check_local_path(root_ / "loop_a" / "x", "配置文件").message, hops);
}

TEST_F(CheckLocalPathTest, ThirtyOneLinksPassThirtyTwoDoNot) {
  test::TempDir other;
  fs::path saved = root_;
  EXPECT_TRUE(check_local_path(make_chain(31), "p").accepted());
  // The second chain needs a root of its own: chain_0 already exists in the first, and
  // create_symlink throws on a taken name.
  root_ = fs::canonical(other.path());
  EXPECT_EQ(check_local_path(make_chain(32), "p").outcome, LocalPathCheck::Outcome::TooManyLinks);
  root_ = saved;
}

TEST_F(CheckLocalPathTest, DotDotAfterALinkIsTakenFromTheLinkTarget) {
  // x/L points into t/deep; x/L/../loop is t/loop (a loop), not x/loop.
  fs::create_directories(root_ / "x");
  fs::create_directories(root_ / "t" / "deep");
  fs::create_directory_symlink("../t/deep", root_ / "x" / "L");
  fs::create_symlink("loop", root_ / "t" / "loop");
  EXPECT_EQ(check_local_path(root_ / "x" / "L" / ".." / "loop" / "f", "p").outcome,
            LocalPathCheck::Outcome::TooManyLinks);
  EXPECT_TRUE(check_local_path(root_ / "x" / "L" / ".." / "deep" / "f", "p").accepted());
}

TEST(NetworkFileSystems, TypesAndMountLookup) {
  for (std::string_view t : {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs"})
    EXPECT_TRUE(is_network_fs_type(t)) << t;
  for (std::string_view t : {"ext4", "btrfs", "tmpfs", "fuse", "fuse.ntfs-3g", "overlay", "sshfs-local"})
    EXPECT_FALSE(is_network_fs_type(t)) << t;

  // In a mountinfo line the fifth field is the mount point and the type follows the lone dash. A
  // space in a mount point is written as \040, so it has to be decoded before "/mnt/share two/a"
  // can match.
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:35 / /mnt/share rw,relatime shared:20 - cifs //srv/share rw,vers=3.0\n"
      "41 22 0:36 / /mnt/share\\040two rw - fuse.sshfs u@h:/ rw,user_id=0\n"
      "42 22 0:37 / /home rw - nfs4 srv:/home rw\n"
      "43 42 0:38 / /home/u/local rw - ext4 /dev/sdb1 rw\n"
      "44 22 0:39 / /mnt/sharedir rw - ext4 /dev/sdc1 rw\n"
      "45 22 0:40 / /home rw - tmpfs tmpfs rw\n";
  struct Case {
    std::string_view path, want;
  } cases[] = {
      {"/etc/x", "ext4"},
      {"/mnt/share/a/b", "cifs"},
      {"/mnt/share two/a", "fuse.sshfs"},
      {"/mnt/sharedir/a", "ext4"},    // a longer name is no mount prefix
      {"/home/u/local/x", "ext4"},
      {"/home/u/x", "tmpfs"},         // the later mount on /home hides the first
  };
  for (const auto& c : cases) EXPECT_EQ(mount_fs_type(mountinfo, c.path), c.want) << c.path;
  // With no mount covering the path the answer is nullopt, not a guessed type.
  EXPECT_EQ(mount_fs_type("", "/x"), std::nullopt);
}

}  // namespace
}  // namespace scrivane
