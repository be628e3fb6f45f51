#include "services/mcp_host/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "shared/file_read.h"
#include "shared/io_error.h"

namespace scrivane::mcp_host {

namespace fs = std::filesystem;

namespace {

// Assistants' files are small; a larger one is not theirs to keep.
constexpr std::uint64_t kConfigFileMax = 16u << 20;

}  // namespace

Result<std::optional<std::string>> read_config(const fs::path& path) {
  auto text = read_regular_file(path, kConfigFileMax);
  if (text) return std::optional<std::string>(std::move(*text));
  const auto& f = text.error();
  if (f.kind == FileReadFailure::Kind::Open && f.os_error == ENOENT) return std::optional<std::string>{};
  switch (f.kind) {
    case FileReadFailure::Kind::Open:
    case FileReadFailure::Kind::Read:
      return fail(io_error(path.native(), f.os_error));
    case FileReadFailure::Kind::Directory:
      return fail(io_error(path.native(), EISDIR));
    case FileReadFailure::Kind::TooLarge:
      return fail(io_error(path.native(), EFBIG));
    case FileReadFailure::Kind::NotRegular:
      break;
  }
  return fail(io_error(path.native(), EINVAL));
}

bool blank_config(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

Result<void> write_config_file(fs::path path, std::string_view bytes, bool holds_token) {
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    auto target = fs::canonical(path, ec);
    if (!ec) path = target;
  }
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(io_error(path.parent_path().native(), ec));
  }
  mode_t mode = 0600;
  struct stat st{};
  if (!holds_token && ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const fs::path tmp = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), ::getpid());
  ::unlink(tmp.c_str());  // a leftover of an earlier run with this pid
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(io_error(tmp.native(), errno));
  auto failed = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(io_error(tmp.native(), err));
  };
  if (::fchmod(fd, mode) != 0) return failed(errno);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failed(errno);
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return fail(io_error(tmp.native(), errno));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(io_error(path.native(), err));
  }
  if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace scrivane::mcp_host
