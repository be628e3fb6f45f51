#include "shared/file_write.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace scrivane {
namespace {

std::string read(const fs::path& p) { return test::read_file_bytes(p.string()); }

// The temporary names beside the target can be guessed: links planted at the
// first ones are neither followed nor replaced, and the write still lands.
TEST(WriteFileReplacing, PlantedLinksAtTheTemporaryNamesAreNotFollowed) {
  test::TempDir dir;
  const fs::path target = dir.path() / "out.txt", victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "keep";
  std::ofstream(target) << "old";
  for (int n = 0; n < 10; ++n)
    fs::create_symlink(victim, fs::path(target.string() + fmt::format(".{}-{}.tmp", ::getpid(), n)));

  ASSERT_TRUE(write_file_replacing(target, "new bytes"));
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_EQ(read(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
  int links = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) links += fs::is_symlink(e.symlink_status());
  EXPECT_EQ(links, 10);
}

TEST(WriteFileReplacing, AMissingFolderFailsAndLeavesNothing) {
  test::TempDir dir;
  auto r = write_file_replacing(dir.path() / "no" / "out.txt", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace scrivane
