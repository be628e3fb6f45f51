/*
 * Turns a path into a checked descriptor, then into bytes, then into an error for the user, one
 * layer per function. A successful open_regular_file leaves the descriptor to its caller;
 * read_regular_file closes it on each way out. The size is tested before reading and again on the
 * bytes received, so the first fstat need not stay true.
 */
#include "shared/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace scrivane {

std::expected<int, FileReadFailure> open_regular_file(const std::filesystem::path& path) {
  using Kind = FileReadFailure::Kind;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(FileReadFailure{Kind::Open, errno});
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(FileReadFailure{Kind::Open, err});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(FileReadFailure{S_ISDIR(st.st_mode) ? Kind::Directory : Kind::NotRegular});
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, FileReadFailure> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
  using Kind = FileReadFailure::Kind;
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  struct stat st {};
  ::fstat(fd, &st);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) {
    ::close(fd);
    return std::unexpected(FileReadFailure{Kind::TooLarge, 0, size});
  }
  std::string bytes;
  // One byte more than the cap shows a file that grew since fstat.
  bytes.resize(static_cast<std::size_t>(std::min(max_bytes + 1, size + 1)));
  std::size_t got = 0;
  while (true) {
    // A full buffer doesn't prove the end of the file, only a read of 0 does. With size 10 and cap
    // 100 the buffer starts at 11, so an unchanged file ends without growing it; if all 11 fill,
    // it becomes min(101, 4118) = 101, and a 101st byte means too large.
    if (got == bytes.size()) {
      if (got > max_bytes) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes + 1, got * 2 + 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(FileReadFailure{Kind::Read, err});
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > max_bytes) return std::unexpected(FileReadFailure{Kind::TooLarge, 0, got});
  bytes.resize(got);
  return bytes;
}

Result<std::string> read_data_url_file(const std::filesystem::path& path) {
  using Kind = FileReadFailure::Kind;
  auto bytes = read_regular_file(path, kDataUrlFileMax);
  if (bytes) return std::move(*bytes);
  const FileReadFailure& why = bytes.error();
  if (why.kind == Kind::TooLarge) return fail(AppError::invalid_input("图片过大（超过 20MB）"));
  // These two kinds carry os_error 0, which strerror would describe as success, so each gets an
  // errno that fits.
  const int err = why.kind == Kind::Directory ? EISDIR : why.kind == Kind::NotRegular ? EINVAL : why.os_error;
  return fail(AppError::io(fmt::format("{}: {} (os error {})", path.string(), std::strerror(err), err), err));
}

}  // namespace scrivane
