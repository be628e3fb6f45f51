#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "shared/log.h"
#include "support/temp_dir.h"

namespace scrivane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line the disk cannot take costs the line, never the operation that logged
// it; the first line written again says how many went.
TEST(Log, AFullDiskDropsLinesAndTheFirstLineWrittenAgainCountsThem) {
  test::TempDir dir;
  const fs::path file = dir.path() / "scrivane.log";
  fs::create_symlink("/dev/full", file);  // every write: ENOSPC
  ASSERT_TRUE(log::enable_file(file.string(), 40000));
  for (int i = 1; i <= 3; ++i) EXPECT_NO_THROW(log::info("scrivane_lib::test", "写不下的第 {} 行", i));
  EXPECT_NO_THROW(log::debug("scrivane_lib::test", "低于日志级别，不算丢失"));
  EXPECT_NO_THROW(log::error("scrivane_lib::test", "第四行"));

  // Room again, after a line the full disk cut off.
  fs::remove(file);
  test::write_bytes(file, "[2026-01-01 00:00:00] [info] [scrivane_lib::test] 写到一");
  log::info("scrivane_lib::test", "又写得下了");
  log::warn("scrivane_lib::test", "再一行");
  const auto lines = lines_of(test::read_file_bytes(file.string()));
  ASSERT_EQ(lines.size(), 4u) << test::read_file_bytes(file.string());
  EXPECT_TRUE(lines[0].ends_with("写到一")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("[warning] [scrivane_lib::shared::log] 此前有 4 行日志未能写入（磁盘已满或无法写入）"))
      << lines[1];
  EXPECT_TRUE(lines[2].ends_with("[info] [scrivane_lib::test] 又写得下了")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with("[warning] [scrivane_lib::test] 再一行")) << lines[3];
}

// The moment the disk fills mid-line: the part it took is cut back off, so
// the file holds whole lines only, and the line counts as dropped.
TEST(Log, ALineTheDiskTakesOnlyInPartLeavesNoCutLine) {
  test::TempDir dir;
  const fs::path file = dir.path() / "scrivane.log";
  ASSERT_TRUE(log::enable_file(file.string(), 1 << 20));
  log::info("scrivane_lib::test", "第一行");
  const auto size = fs::file_size(file);
  // A file size limit 20 bytes on: the next write takes 20 bytes, then none.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit tight = old;
  tight.rlim_cur = size + 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  EXPECT_NO_THROW(log::info("scrivane_lib::test", "{}", std::string(300, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(fs::file_size(file), size);
  log::info("scrivane_lib::test", "又写得下了");
  const auto lines = lines_of(test::read_file_bytes(file.string()));
  ASSERT_EQ(lines.size(), 3u) << test::read_file_bytes(file.string());
  EXPECT_TRUE(lines[0].ends_with("第一行")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("此前有 1 行日志未能写入（磁盘已满或无法写入）")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("又写得下了")) << lines[2];
}

}  // namespace
}  // namespace scrivane
