/*
 * Reads and replaces a configuration file relative to an open folder descriptor instead of
 * resolving its path anew at each step. hold_config comes first: it opens the folder, follows a
 * link at the name once and has the judge pass the real path. The HeldConfig it returns then goes
 * to read_config and write_config_file, which use only its descriptor and name and keep its real
 * path for error messages. A hold without a descriptor reads as an absent file and cannot be
 * written.
 */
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

AppError changed_meanwhile(const fs::path& path) {
  return AppError::custom(
      fmt::format("{} 在检查期间被换成了别的文件或链接，为免写到别处未作改动，请重试", path.string()));
}

// An inode number is unique only within its device, so both have to match.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder of a link's target, held open once it is seen to hold that
// very file under that name.
Result<HeldConfig> hold_link_target(const fs::path& path, int target, const ConfigJudge& judge) {
  // The path comes from the opened target, not from the link's text, so the judge sees where the
  // link really led.
  const auto real = fd_real_path(target);
  if (!real) return fail(changed_meanwhile(path));
  TRY(judge(*real));
  struct stat linked {}, named {};
  UniqueFd dir(::open(real->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The folder is opened by name after the target was, so either may have moved in between. The
  // folder must still have the expected real path, and the name in it must be the inode already
  // opened. A link now at that name has an inode of its own and fails the comparison.
  if (!dir || ::fstat(target, &linked) != 0 || fd_real_path(dir.get()) != real->parent_path() ||
      ::fstatat(dir.get(), real->filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(linked, named))
    return fail(changed_meanwhile(path));
  return HeldConfig{std::move(dir), real->filename().string(), *real};
}

}  // namespace

Result<std::optional<std::string>> read_config(const fs::path& path) {
  auto text = read_regular_file(path, kConfigFileMax);
  if (text) return std::optional<std::string>(std::move(*text));
  const auto& f = text.error();
  // Only ENOENT means absent. A file that exists but cannot be opened stays an error, so it is not
  // mistaken for a missing one.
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

Result<HeldConfig> hold_config(const fs::path& path, const ConfigJudge& judge, bool make_folder) {
  const fs::path folder = path.parent_path();
  const std::string name = path.filename().string();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir && errno == ENOENT && make_folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(io_error(folder.native(), ec));
    dir = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!dir) {
    // Without make_folder a missing folder is no error: the hold has no descriptor, its path is
    // the one passed in, and the judge is not asked.
    if (!make_folder && (errno == ENOENT || errno == ENOTDIR)) return HeldConfig{UniqueFd(), name, path};
    return fail(io_error(folder.native(), errno));
  }
  const auto real_dir = fd_real_path(dir.get());
  if (!real_dir) return fail(changed_meanwhile(path));
  struct stat at {};
  // A failed fstatat, as for a file not yet made, falls through to the plain case below.
  if (::fstatat(dir.get(), name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(at.st_mode)) {
    // O_PATH needs no read permission on the target and does not wait on a FIFO; the descriptor
    // serves only to identify the file.
    const UniqueFd target(::openat(dir.get(), name.c_str(), O_PATH | O_CLOEXEC));
    if (target) return hold_link_target(path, target.get(), judge);
    // A link to nothing is replaced by the file, as if none were there.
    if (errno != ENOENT) return fail(io_error(path.native(), errno));
  }
  // Built on the opened folder's real path, so links among the parent folders are resolved before
  // the judge decides.
  const fs::path real = *real_dir / name;
  TRY(judge(real));
  return HeldConfig{std::move(dir), name, real};
}

Result<std::optional<std::string>> read_config(const HeldConfig& file) {
  if (!file.dir) return std::optional<std::string>{};
  // O_NONBLOCK keeps a FIFO at this name from blocking the open until a writer comes; the type
  // check below then refuses it.
  const UniqueFd fd(::openat(file.dir.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>{};
    if (errno == ELOOP) return fail(changed_meanwhile(file.real));  // a link put there since the hold
    return fail(io_error(file.real.native(), errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(io_error(file.real.native(), errno));
  if (S_ISDIR(st.st_mode)) return fail(io_error(file.real.native(), EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(io_error(file.real.native(), EINVAL));
  if (static_cast<std::uint64_t>(st.st_size) > kConfigFileMax) return fail(io_error(file.real.native(), EFBIG));
  // Reads through the descriptor just checked, not the name, and applies the cap again because the
  // file may have grown since fstat.
  auto text = read_regular_file(held_path(fd.get()), kConfigFileMax);
  if (!text) return fail(io_error(file.real.native(), text.error().os_error ? text.error().os_error : EFBIG));
  return std::optional<std::string>(std::move(*text));
}

// Empty text counts as blank too.
bool blank_config(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

Result<void> write_config_file(const HeldConfig& file, std::string_view bytes, bool holds_token) {
  if (!file.dir) return fail(io_error(file.real.native(), ENOENT));
  const int dir = file.dir.get();
  mode_t mode = 0600;
  struct stat st {};
  // A 0644 file stays 0644 when the new text holds no token and becomes 0600 when it does.
  if (!holds_token && ::fstatat(dir, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;
  // Only ever made new: nothing planted at the name is followed. A
  // leftover of an earlier run with this pid goes first.
  const std::string temp = fmt::format(".{}.{}.tmp", file.name, ::getpid());
  ::unlinkat(dir, temp.c_str(), 0);
  const UniqueFd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(io_error(file.real.native(), errno));
  // The mode is set before any byte is written. fchmod is also not subject to the umask, which may
  // have narrowed the mode given to openat.
  int err = ::fchmod(fd.get(), mode) != 0 ? errno : write_all(fd.get(), bytes.data(), bytes.size());
  // Synced before the rename, so that a crash cannot leave the name on a file whose bytes never
  // reached the disk.
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (err == 0 && ::renameat(dir, temp.c_str(), dir, file.name.c_str()) != 0) err = errno;
  // Whichever step failed, the target is still the old file; only the temporary one is removed.
  if (err != 0) {
    ::unlinkat(dir, temp.c_str(), 0);
    return fail(io_error(file.real.native(), err));
  }
  ::fsync(dir);
  return {};
}

}  // namespace scrivane::mcp_host
