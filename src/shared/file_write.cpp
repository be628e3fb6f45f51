#include "shared/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "shared/io_error.h"

namespace scrivane {

namespace fs = std::filesystem;

Result<void> write_file_replacing(const fs::path& path, std::string_view bytes) {
  // Two writers of one target in this process never share a temporary name.
  static std::atomic<unsigned> counter{0};
  // The temporary name is guessable, so it is only ever created new and never
  // through a link: a file or link planted there makes the next name be tried.
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = path;
    tmp += fmt::format(".{}-{}.tmp", ::getpid(), counter++);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    if (is_no_space(error)) return fail(no_space_error(tmp, bytes.size(), error));
    return fail(AppError::io(fmt::format("{}: 无法创建文件", tmp.string()), error));
  }
  std::error_code ec;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      auto full = disk_full_error(tmp, error, bytes.size());  // before the part written goes
      fs::remove(tmp, ec);
      if (full) return fail(std::move(*full));
      return fail(AppError::io(fmt::format("{}: 写入失败", tmp.string()), error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    auto full = disk_full_error(tmp, error, bytes.size());
    fs::remove(tmp, ec);
    if (full) return fail(std::move(*full));
    return fail(AppError::io(fmt::format("{}: 写入失败", tmp.string()), error));
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    const auto message = fmt::format("{}: {}", path.string(), ec.message());
    const int error = ec.value();
    fs::remove(tmp, ec);
    return fail(AppError::io(message, error));
  }
  return {};
}

}  // namespace scrivane
