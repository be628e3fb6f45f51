// The hidden names an export writes under: nobody can plant anything at
// one in advance, and the sweep of a killed export's leftovers removes only
// names exactly as the program makes them.
#include "shared/file_fence.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace scrivane {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;
using test::write_bytes;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Links planted at every name the counter of the old scheme would take, and
// a user's file that would clash with one, stand in no export's way and
// are neither followed nor reported as the user's clash.
TEST(ExportTemp, PlantedNamesStandInNoExportsWay) {
  test::TempDir dir;
  const fs::path out = dir.path() / "out", victim = dir.path() / "victim.txt";
  write_bytes(victim, "keep");
  fs::create_directories(out);
  for (int n = 0; n < 200; ++n)
    fs::create_symlink(victim, out / fmt::format(".scrivane-export-{}-{}.tmp", ::getpid(), n));
  const auto planted = names_in(out);

  for (int n = 0; n < 20; ++n) {
    auto written = write_export_file(out / "book.txt", [&](const PendingExport& p) {
      return write_pending(p, fmt::format("round {}", n));
    });
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(read_file_bytes((out / "book.txt").string()), fmt::format("round {}", n));
  }
  EXPECT_EQ(read_file_bytes(victim.string()), "keep");
  auto after = names_in(out);
  after.erase("book.txt");
  EXPECT_EQ(after, planted);  // no temporary left, no planted link touched

  const UniqueFd folder(::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto a = begin_export(folder.get(), out), b = begin_export(folder.get(), out);
  ASSERT_TRUE(a && b);
  const std::regex form(fmt::format(R"(\.scrivane-export-{}-[0-9a-f]{{16}}\.tmp)", ::getpid()));
  EXPECT_TRUE(std::regex_match(a->temp, form)) << a->temp;
  EXPECT_NE(a->temp, b->temp);
}

TEST(ExportTemp, TheSweepRemovesOnlyExactNamesOfProcessesThatAreGone) {
  test::TempDir dir;
  const fs::path out = dir.path();
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string hex = "0123456789abcdef";
  auto named = [](auto pid, std::string_view rest) { return fmt::format(".scrivane-export-{}-{}.tmp", pid, rest); };
  const std::pair<std::string, bool> files[] = {
      {named(dead, hex), true},               // a killed export's
      {named(::getppid(), hex), false},       // a live process's
      {named(::getpid(), hex), false},        // this process's own
      {named(fmt::format("0{}", dead), hex), false},  // the pid spelt another way
      {named(4000000, "mythesis"), false},
      {named(dead, "0123456789abcde"), false},
      {named(dead, "0123456789abcdef0"), false},
      {named(dead, "0123456789ABCDEF"), false},
      {named(dead, "0123456789abc\ndef"), false},
      {named(dead, "6"), false},              // no name this program makes
      {named(dead, hex) + "\n", false},
      {".scrivane-export-notes.tmp", false},
  };
  for (const auto& [name, gone] : files) write_bytes(out / name, "x");
  // A link or a folder under a name of the program's own is no leftover of it.
  write_bytes(dir.path() / "victim", "keep");
  const std::string link = named(dead, "fedcba9876543210"), folder = named(dead, "aaaaaaaaaaaaaaaa");
  fs::create_symlink(dir.path() / "victim", out / link);
  fs::create_directories(out / folder);

  const UniqueFd held(::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  sweep_export_leftovers(held.get());
  for (const auto& [name, gone] : files) EXPECT_EQ(fs::exists(out / name), !gone) << name;
  EXPECT_TRUE(fs::is_symlink(out / link));
  EXPECT_TRUE(fs::is_directory(out / folder));
  EXPECT_EQ(read_file_bytes((dir.path() / "victim").string()), "keep");
}

}  // namespace
}  // namespace scrivane
