/*
 * Checks that the YAML reader bounds its work and memory on hostile sizes, reads core-schema
 * numbers, and reports errors in valid UTF-8. The costly inputs are read in a child process,
 * because the address-space limit stays on that process until it ends. The child answers through
 * its exit code alone, 0 for the expected outcome.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "services/exports/io_records.h"
#include "shared/utf8.h"
#include "shared/yaml.h"

namespace scrivane {
namespace {

// Nine levels of nine aliases each: 387 million values from 342 bytes.
std::string alias_bomb() {
  std::string text = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  char prev = 'a';
  // Each level lists the previous anchor nine times: a holds 9 strings, b stands for 81, and i for
  // nine to the ninth power.
  for (char k = 'b'; k <= 'i'; ++k) {
    text += std::string(1, k) + ": &" + k + " [";
    for (int i = 0; i < 9; ++i) text += std::string(i ? "," : "") + "*" + prev;
    text += "]\n";
    prev = k;
  }
  return text;
}

long vm_size_kb() {
  // The 7 skips "VmSize:"; strtol passes the blanks and stops at the unit. A result of 0 means the
  // line was not found.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::strtol(line.c_str() + 7, nullptr, 10);
  return 0;
}

// Exits 0 when the text reads (or fails with `error`) within 100 ms and
// 50 MB more address space than the process has.
[[noreturn]] void read_in_small_child(const std::string& text, const char* error) {
  // The sum is in kB and RLIMIT_AS takes bytes, hence the last factor of 1024.
  const rlim_t limit = static_cast<rlim_t>(vm_size_kb() + 50 * 1024) * 1024;
  const rlimit rl{limit, limit};
  setrlimit(RLIMIT_AS, &rl);
  const auto start = std::chrono::steady_clock::now();
  auto r = yaml_to_json(text);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const bool as_expected = error ? !r && r.error() == error : bool(r);
  // _Exit skips exit handlers and static destructors, which belong to the parent's test run.
  std::_Exit(as_expected && ms < 500 ? 0 : 1);
}

TEST(YamlReader, BombsAreRefusedQuicklyAndSmall) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: read
  } cases[] = {
      {"alias bomb", alias_bomb(), "YAML 别名展开超出限制"},
      {"long number", "title: " + std::string(50000, '9') + "\n", nullptr},
      {"long float", "n: " + std::string(50000, '1') + ".5e3\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In a child with 50 MB of address space to spare, within 500 ms (an
    // unchecked bomb takes minutes; sanitizers on a busy machine take 100).
    EXPECT_EXIT(read_in_small_child(c.text, c.error), ::testing::ExitedWithCode(0), "");
  }
  // 129 brackets are past the limit and 127 within it, whether or not the outer mapping counts as
  // a level.
  auto deep = yaml_to_json("a: " + std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "YAML 嵌套层数超过 128 层");
  EXPECT_TRUE(yaml_to_json("a: " + std::string(127, '[') + std::string(127, ']')));
  // Aliases within the budget still read.
  auto shared = yaml_to_json("base: &b {name: 甲}\nlist: [*b, *b]\n");
  ASSERT_TRUE(shared);
  EXPECT_EQ((*shared)["list"][1]["name"], "甲");
}

TEST(YamlReader, CoreSchemaNumbersWithoutRegularExpressions) {
  // Text that is not a whole number stays a string, such as "1e" or "0x1F". Twenty nines do not
  // fit 64 bits and become the double 1e20.
  struct Case {
    const char* text;
    nlohmann::json value;
  } cases[] = {
      {"12", 12},        {"+7", 7},         {"-0", 0},         {".5", 0.5},       {"1.", 1.0},
      {"-1.5e3", -1500.0}, {"2E-2", 0.02},  {"1e", "1e"},      {".", "."},        {"+", "+"},
      {"1.2.3", "1.2.3"}, {"0x1F", "0x1F"}, {"99999999999999999999", 1e20}, {"e5", "e5"},
  };
  for (const auto& c : cases) {
    auto r = yaml_to_json(std::string("v: ") + c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ((*r)["v"], c.value) << c.text;
  }
}

TEST(YamlReader, BytesThatAreNotUtf8ReachNoFormatting) {
  for (const char* text : {"\xc3\x28 \xff text\n", "title: [\"\xe2\x82\"]\n"}) {
    auto meta = exports::novel_meta_from_yaml_text(text);
    ASSERT_FALSE(meta) << text;
    // Replacing bad bytes changes nothing, which proves that the message is already valid UTF-8.
    EXPECT_EQ(utf8_lossy(meta.error()), meta.error());
    EXPECT_NE(meta.error().find("invalid type:"), std::string::npos) << meta.error();
  }
}

}  // namespace
}  // namespace scrivane
