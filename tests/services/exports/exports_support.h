// Set-up shared by the export tests: a started back end, files written into
// a temporary folder, GBK bytes made by iconv, and the golden files.
#pragma once

#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/app_fixture.h"

namespace scrivane::test {

inline std::string to_gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size(), out_left = out.size();
  char* o = out.data();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// Compares with tests/services/exports/golden/{name}; SCRIVANE_UPDATE_GOLDEN=1
// rewrites the file instead.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const auto file = std::filesystem::path(SCRIVANE_EXPORTS_GOLDEN_DIR) / name;
  if (std::getenv("SCRIVANE_UPDATE_GOLDEN")) {
    write_bytes(file, actual);
    return;
  }
  const std::string expected = read_file_bytes(file.string());
  ASSERT_FALSE(expected.empty()) << file;
  EXPECT_TRUE(expected == actual) << name << " differs from the golden file; actual:\n" << actual;
}

class ExportsTest : public AppTest {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    auto p = files_.path() / name;
    write_bytes(p, bytes);
    return p;
  }
  std::string path_of(const std::string& name) { return (files_.path() / name).string(); }
  TempDir files_;
};

}  // namespace scrivane::test
