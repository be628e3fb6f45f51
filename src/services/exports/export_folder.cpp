#include "services/exports/export_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "shared/io_error.h"
#include "shared/text.h"

namespace scrivane::exports {
namespace fs = std::filesystem;

std::string sanitize_work_folder_name(std::string_view title) { return sanitize_file_name(title, "未命名作品"); }

namespace {

constexpr int kMaxExportDirs = 99;

fs::path candidate_dir(const fs::path& dest, std::string_view base, int n) {
  return dest / (n == 1 ? std::string(base) : fmt::format("{}_{}", base, n));
}

AppError too_many_export_dirs() { return AppError::custom("导出位置里同名的导出文件夹太多，请换个位置"); }

}  // namespace

Result<fs::path> make_unique_export_dir(const fs::path& dest, std::string_view base) {
  for (int n = 1; n <= kMaxExportDirs; ++n) {
    const fs::path candidate = candidate_dir(dest, base, n);
    if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return fail(io_error(candidate.native(), errno));
  }
  return fail(too_many_export_dirs());
}

Result<void> check_export_dir_name_free(const fs::path& dest, std::string_view base) {
  for (int n = 1; n <= kMaxExportDirs; ++n) {
    struct stat st {};
    // Anything but "exists" is left to the writes, which name the error.
    if (::lstat(candidate_dir(dest, base, n).c_str(), &st) != 0) return {};
  }
  return fail(too_many_export_dirs());
}

Result<fs::path> make_temp_export_dir(const fs::path& dest, std::string_view base) {
  // Made like the final folder (0755 under the umask), as the rename keeps it.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = dest / fmt::format(".{}.{:08x}", base, random());
    if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return fail(io_error(candidate.native(), errno));
  }
  return fail(too_many_export_dirs());
}

Result<fs::path> rename_into_unique_export_dir(const fs::path& temp, const fs::path& dest, std::string_view base) {
  for (int n = 1; n <= kMaxExportDirs; ++n) {
    const fs::path candidate = candidate_dir(dest, base, n);
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    if (errno != EINVAL) return fail(io_error(candidate.native(), errno));
    // A file system without no-replace renames: claim the name as an empty
    // folder first, which a rename may then replace.
    if (::mkdir(candidate.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      return fail(io_error(candidate.native(), errno));
    }
    if (::rename(temp.c_str(), candidate.c_str()) == 0) return candidate;
    const int err = errno;
    ::rmdir(candidate.c_str());
    return fail(io_error(candidate.native(), err));
  }
  return fail(too_many_export_dirs());
}

std::string escape_markdown_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out.push_back(' ');
    else if (c == '|') out += "\\|";
    else out.push_back(c);
  }
  return std::string(text::trim_whitespace(out));
}

}  // namespace scrivane::exports
