#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace scrivane::test {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string read_file_bytes(const std::string& path);
// Writes the bytes as the whole file, its missing folders made first.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace scrivane::test
