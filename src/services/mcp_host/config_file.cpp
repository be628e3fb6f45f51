#include "services/mcp_host/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "shared/file_read.h"
#include "shared/file_write.h"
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
  return scrivane::write_private_file(path, bytes, mode, /*sync_folder=*/true);
}

}  // namespace scrivane::mcp_host
