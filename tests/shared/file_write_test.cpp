/*
 * Runs the file-writing helpers against real files in a fresh temporary folder and then inspects
 * what is left on disk. Two helpers replace an existing target, and two refuse to touch one.
 * Besides the contents, the tests look at permission bits, leftover names and the path an error
 * mentions, since callers and users depend on these too.
 */
#include "shared/file_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace scrivane {
namespace {

std::string read(const fs::path& p) { return test::read_file_bytes(p.string()); }

// Links planted beside the target at the names temporaries once counted up
// to (today's are unguessable) are neither followed nor replaced, and the
// write still lands.
TEST(WriteFileReplacing, PlantedLinksAtTheTemporaryNamesAreNotFollowed) {
  test::TempDir dir;
  const fs::path target = dir.path() / "out.txt", victim = dir.path() / "victim.txt";
  // The unnamed stream is destroyed at the end of the statement, so the bytes are on file before
  // the helper runs.
  std::ofstream(victim) << "keep";
  std::ofstream(target) << "old";
  for (int n = 0; n < 10; ++n)
    fs::create_symlink(victim, fs::path(target.string() + fmt::format(".{}-{}.tmp", ::getpid(), n)));

  ASSERT_TRUE(write_file_replacing(target, "new bytes"));
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_EQ(read(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
  int links = 0;
  // symlink_status looks at the link itself; plain status would follow it to victim.txt and count
  // none.
  for (const auto& e : fs::directory_iterator(dir.path())) links += fs::is_symlink(e.symlink_status());
  EXPECT_EQ(links, 10);
}

// The empty folder at the end shows that the missing parent was not created and no temporary file
// stayed behind.
TEST(WriteFileReplacing, AMissingFolderFailsAndLeavesNothing) {
  test::TempDir dir;
  auto r = write_file_replacing(dir.path() / "no" / "out.txt", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Keeps the nine permission bits only; status follows a link to its target.
unsigned mode_of(const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 0777; }

// The mode is set outright, whatever the umask; a leftover temporary file of
// this process is no obstacle; the old file is replaced whole.
TEST(WritePrivateFile, ReplacesWithTheModeGivenAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const fs::path target = dir.path() / "endpoint.json";
  std::ofstream(target) << "old";
  std::ofstream(dir.path() / fmt::format(".endpoint.json.{}.tmp", ::getpid())) << "leftover";
  // Under this mask a file created with 0644 would end up 0600, so finding 0644 proves the mode
  // was set separately. The mask belongs to the whole process and is put back before any assertion
  // can leave the test.
  const mode_t old_mask = ::umask(077);
  auto shared_mode = write_private_file(target, "{}", 0644, true);
  ::umask(old_mask);
  ASSERT_TRUE(shared_mode) << shared_mode.error().display();
  EXPECT_EQ(read(target), "{}");
  EXPECT_EQ(mode_of(target), 0644u);
  ASSERT_TRUE(write_private_file(target, "secret"));
  EXPECT_EQ(read(target), "secret");
  // With no mode given the result is 0600, not the 0644 of the file it replaced.
  EXPECT_EQ(mode_of(target), 0600u);
  // One entry means the planted leftover is gone as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  auto missing = write_private_file(dir.path() / "no" / "x.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppError::Kind::Io);
  // The failure names the temporary file, whose name starts with a dot and the target's name.
  EXPECT_NE(missing.error().text().find(".x.json."), std::string::npos) << missing.error().text();
}

TEST(NewFile, NeverWritesOverAFileAndAFailedCopyLeavesNone) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src.bin", kept = dir.path() / "kept.txt";
  const std::string bytes(200000, 'x');
  std::ofstream(src, std::ios::binary) << bytes;
  std::ofstream(kept) << "mine";

  ASSERT_TRUE(write_new_file(dir.path() / "key", "0123", {.mode = 0600, .sync = true}));
  EXPECT_EQ(read(dir.path() / "key"), "0123");
  EXPECT_EQ(mode_of(dir.path() / "key"), 0600u);
  ASSERT_TRUE(copy_to_new_file(src, dir.path() / "copy.bin"));
  EXPECT_EQ(read(dir.path() / "copy.bin"), bytes);

  // Both helpers must fail on the existing file and name it as the destination, even though the
  // copy also has a source.
  for (auto r : {write_new_file(kept, "other"), copy_to_new_file(src, kept)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
    EXPECT_TRUE(r.error().text().starts_with(kept.string())) << r.error().text();
  }
  EXPECT_EQ(read(kept), "mine");

  // The source is what is missing, yet the message starts with the destination, and no empty
  // output remains.
  auto no_source = copy_to_new_file(dir.path() / "gone.bin", dir.path() / "out.bin", {.sync = true});
  ASSERT_FALSE(no_source);
  EXPECT_TRUE(no_source.error().text().starts_with((dir.path() / "out.bin").string())) << no_source.error().text();
  EXPECT_FALSE(fs::exists(dir.path() / "out.bin"));
}

}  // namespace
}  // namespace scrivane
