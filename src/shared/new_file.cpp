/*
 * Finds a free name for a new file in a media folder by trying name_for(1), name_for(2) and so on
 * until an exclusive create or a hard link succeeds. The two orders of work differ:
 * write_new_media_file and copy_to_new_media_file claim an empty file and then fill it, so it can
 * be seen incomplete, while copy_in_new_media_file completes a temporary file first and names it
 * last. Folder and candidate paths both pass through resolve_media_path.
 */
#include "shared/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "shared/file_write.h"
#include "shared/io_error.h"
#include "shared/media_path.h"

namespace scrivane {
namespace fs = std::filesystem;

namespace {
constexpr int kMaxNumbered = 10000;

// Claims a name and opens it for writing; `fill` writes the content and
// answers an errno or 0. On a failure the file is removed.
Result<std::string> fill_new_media_file(const fs::path& data_dir, std::string_view folder_rel,
                                        const std::function<std::string(int)>& name_for,
                                        const std::function<int(int)>& fill, std::string_view kind) {
  const ClaimedFile claimed = TRY(claim_new_media_file(data_dir, folder_rel, name_for, kind));
  // No O_CREAT: the claim already made the file, so if it has vanished since, this fails with
  // ENOENT instead of making it again.
  const int fd = ::open(claimed.abs.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  int err = fd < 0 ? errno : fill(fd);
  // close can report a delayed write error, so it counts as a failure too, but an earlier error
  // stays the reported cause.
  if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(claimed.abs.c_str());
    return fail(io_error(claimed.abs.native(), err));
  }
  return claimed.rel;
}
}  // namespace

std::string numbered_file_name(std::string_view stem, std::string_view tail, int n) {
  // Stem "a" with tail ".png" gives "a.png" for 1 and "a_2.png" for 2.
  return n == 1 ? fmt::format("{}{}", stem, tail) : fmt::format("{}_{}{}", stem, n, tail);
}

Result<ClaimedFile> claim_new_media_file(const fs::path& data_dir, std::string_view folder_rel,
                                         const std::function<std::string(int)>& name_for, std::string_view kind) {
  const fs::path folder = TRY(resolve_media_path(data_dir, folder_rel));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error(folder.string(), ec));
  for (int n = 1; n <= kMaxNumbered; ++n) {
    const std::string rel = fmt::format("{}/{}", folder_rel, name_for(n));
    // Checked for each candidate because the text from name_for is part of the path; a refusal
    // ends the search instead of moving on to the next number.
    const fs::path abs = TRY(resolve_media_path(data_dir, rel));
    // O_EXCL makes the test and the creation one step, so of two jobs trying the same name one
    // gets it and the other sees EEXIST and takes the next number.
    const int fd = ::open(abs.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return ClaimedFile{rel, abs};
    }
    if (errno != EEXIST) return fail(io_error(abs.native(), errno));
  }
  return fail(AppError::custom(fmt::format("同名文件过多，无法分配新的{}名", kind)));
}

Result<std::string> write_new_media_file(const fs::path& data_dir, std::string_view folder_rel,
                                         const std::function<std::string(int)>& name_for, std::string_view bytes,
                                         std::string_view kind) {
  return fill_new_media_file(
      data_dir, folder_rel, name_for, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); }, kind);
}

Result<std::string> copy_to_new_media_file(const fs::path& data_dir, std::string_view folder_rel,
                                           const std::function<std::string(int)>& name_for, const fs::path& src,
                                           std::string_view kind) {
  // Opened before a name is claimed, so an unreadable source leaves no empty file behind.
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(io_error(src.native(), errno));
  auto copied =
      fill_new_media_file(data_dir, folder_rel, name_for, [in](int fd) { return copy_all(in, fd); }, kind);
  ::close(in);
  return copied;
}

Result<std::string> copy_in_new_media_file(const fs::path& data_dir, std::string_view folder_rel,
                                           const std::function<std::string(int)>& name_for, const fs::path& src,
                                           std::string_view kind) {
  const fs::path folder = TRY(resolve_media_path(data_dir, folder_rel));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error(folder.string(), ec));
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(io_error(src.native(), errno));
  // The temporary file lies in the target folder because link and rename cannot cross file
  // systems. mkostemp replaces the X's in place, so temp then holds the real name.
  std::string temp = (folder / ".incoming_XXXXXX").string();
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return fail(io_error(temp, err));
  }
  bool read_failed = false;
  int err = copy_all(in, out, &read_failed);
  const std::string failed_on = read_failed ? src.native() : temp;
  ::close(in);
  // Flushed before the file gets its final name, so that the name does not reach the disk ahead of
  // the content.
  if (err == 0 && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return fail(io_error(failed_on, err));
  }
  for (int n = 1; n <= kMaxNumbered; ++n) {
    const std::string rel = fmt::format("{}/{}", folder_rel, name_for(n));
    // No TRY here: temp has to be unlinked before the error is returned.
    auto abs = resolve_media_path(data_dir, rel);
    if (!abs) {
      ::unlink(temp.c_str());
      return fail(std::move(abs).error());
    }
    if (::link(temp.c_str(), abs->c_str()) == 0) {
      ::unlink(temp.c_str());
      return rel;
    }
    err = errno;
    if (err == EEXIST) continue;
    // These codes mean that the link was refused, not that the name is taken. The name is then
    // claimed with an empty file, which the rename replaces in one step.
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS) {
      const int fd = ::open(abs->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      err = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
      if (err == 0 && ::rename(temp.c_str(), abs->c_str()) == 0) return rel;
      // err is still 0 here only when the rename failed; the empty claimed file goes now, temp
      // just below.
      if (err == 0) {
        err = errno;
        ::unlink(abs->c_str());
      }
    }
    ::unlink(temp.c_str());
    return fail(io_error(abs->native(), err));
  }
  ::unlink(temp.c_str());
  return fail(AppError::custom(fmt::format("同名文件过多，无法分配新的{}名", kind)));
}

Result<fs::path> make_unique_dir(const fs::path& parent, std::string_view prefix) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(io_error(parent.string(), ec));
  std::string pattern = (parent / fmt::format("{}_XXXXXX", prefix)).string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(io_error(pattern, errno));
  return fs::path(pattern);
}

}  // namespace scrivane
