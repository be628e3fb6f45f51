#include "services/exports/export_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "shared/io_error.h"
#include "shared/text.h"

namespace scrivane::exports {
namespace fs = std::filesystem;

std::string sanitize_work_folder_name(std::string_view title) { return text::sanitize_file_name(title, "未命名作品"); }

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

namespace {

// The lock of a folder an export is writing, taken without waiting.
bool lock_now(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool same_file(int fd, const fs::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

Result<TempExportDir> TempExportDir::make(const fs::path& dest, std::string_view base) {
  // Made like the final folder (0755 under the umask), as the rename keeps it.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = dest / fmt::format(".{}.{:08x}", base, random());
    if (::mkdir(candidate.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      return fail(io_error(candidate.native(), errno));
    }
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      ::rmdir(candidate.c_str());
      return fail(io_error(candidate.native(), err));
    }
    // Between the mkdir and the lock another export may have taken the new
    // folder for a leftover and removed it: then it is not ours any more.
    if (lock_now(fd) && same_file(fd, candidate)) return TempExportDir(candidate, fd);
    ::close(fd);
  }
  return fail(too_many_export_dirs());
}

TempExportDir::TempExportDir(TempExportDir&& other) noexcept
    : dir_(std::move(other.dir_)), fd_(std::exchange(other.fd_, -1)), keep_(other.keep_) {
  other.dir_.clear();
}

TempExportDir::~TempExportDir() {
  if (!dir_.empty() && !keep_) {
    std::error_code ignore;
    fs::remove_all(dir_, ignore);
  }
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

std::size_t remove_abandoned_temp_export_dirs(const fs::path& dest, bool (*is_ours)(std::string_view name)) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dest, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with('.') || !is_ours(name)) continue;
    const fs::path dir = it->path();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Held by a running export: not ours to touch.
    if (lock_now(fd) && same_file(fd, dir)) {
      std::error_code gone;
      fs::remove_all(dir, gone);
      if (!gone) ++removed;
    }
    ::close(fd);
  }
  return removed;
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
