/*
 * Tests copying a file into a media folder under the first free name that a numbering callback
 * offers. The successful copies are compared byte for byte, then three failing calls follow, and a
 * final listing shows that none of them left anything behind.
 */
#include "shared/new_file.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace scrivane {
namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A taken name is never written over, and no temporary file stays behind,
// also when the source cannot be read.
TEST(CopyInNewMediaFile, TakesTheFirstFreeNameWhole) {
  test::TempDir dir;
  const fs::path data = dir.path() / "data", src = dir.path() / "src.bin";
  std::ofstream(src, std::ios::binary) << std::string(200000, 'x');
  fs::create_directories(data / "materials");
  // The name for 1 is taken beforehand, so the first copy must move on to a_2.bin and the second
  // to a_3.bin.
  std::ofstream(data / "materials" / "a_1.bin") << "taken";
  auto name = [](int n) { return "a_" + std::to_string(n) + ".bin"; };

  auto first = copy_in_new_media_file(data, "materials", name, src);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, "materials/a_2.bin");
  EXPECT_EQ(read(data / "materials" / "a_1.bin"), "taken");
  EXPECT_EQ(read(data / "materials" / "a_2.bin"), std::string(200000, 'x'));
  EXPECT_EQ(*copy_in_new_media_file(data, "materials", name, src), "materials/a_3.bin");

  EXPECT_FALSE(copy_in_new_media_file(data, "materials", name, dir.path() / "missing"));
  EXPECT_FALSE(copy_in_new_media_file(data, "materials", name, dir.path()));  // a folder does not read
  EXPECT_FALSE(copy_in_new_media_file(data, "../outside", name, src));
  int files = 0;
  for (const auto& e : fs::directory_iterator(data / "materials")) {
    ++files;
    EXPECT_TRUE(e.path().filename().string().starts_with("a_")) << e.path();
  }
  // The three are the file placed beforehand and the two copies. A leftover temporary file would
  // raise the count, whatever its name.
  EXPECT_EQ(files, 3);
}

}  // namespace
}  // namespace scrivane
