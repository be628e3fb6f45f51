// Set-up shared by the novel import and export tests: a started back end,
// files written into a temporary folder, and GBK bytes made by iconv.
#pragma once

#include <iconv.h>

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

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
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
