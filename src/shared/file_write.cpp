/*
 * Writes whole files in two ways: through a temporary name that a rename puts in place, or
 * directly under a final name that must not exist yet. Both end in write_all, and copies reach it
 * through copy_all. These two helpers pass plain errno values up, and the path-level functions
 * turn them into errors and remove the partial file. An errno has to be saved before any cleanup
 * call, which could change it.
 */
#include "shared/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

#include "shared/file_fence.h"
#include "shared/io_error.h"

namespace scrivane {

namespace fs = std::filesystem;

namespace {

// Falls through to the plain io_error when no folder is set or when disk_full_error gives no
// result for this failure.
AppError new_file_error(const fs::path& path, int err, std::uint64_t needed, const NewFileOptions& options) {
  if (options.full_disk_folder)
    if (auto full = disk_full_error(path, err, needed, *options.full_disk_folder)) return std::move(*full);
  return io_error(path.native(), err);
}

// Creates `path` exclusively and lets `fill` write it (an errno or 0); a
// failure removes the file.
Result<void> fill_new_file(const fs::path& path, std::uint64_t needed, const NewFileOptions& options,
                           const std::function<int(int)>& fill) {
  const FreeSpaceBefore room(path.parent_path());
  // O_EXCL makes an existing name fail here, before the unlink below can be reached, so only a
  // file this call created is ever removed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(options.mode));
  if (fd < 0) return fail(new_file_error(path, errno, needed, options));
  int err = fill(fd);
  if (err == 0 && options.sync && ::fsync(fd) != 0) err = errno;
  // close() can be the first to report a delayed write error, so it counts as a failure, but an
  // earlier error is kept as the cause.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return {};
  AppError error = new_file_error(path, err, needed, options);  // before the part written goes
  ::unlink(path.c_str());
  return fail(std::move(error));
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 sets no errno and would repeat forever, hence EIO.
    if (w <= 0) return w < 0 ? errno : EIO;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int copy_all(int in, int out, bool* read_failed) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Set after each completed read, so when write_all fails below it is already false and the
    // caller can blame the destination.
    if (read_failed) *read_failed = n < 0;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (const int err = write_all(out, buf, static_cast<std::size_t>(n)); err != 0) return err;
  }
}

Result<void> write_file_replacing(const fs::path& path, std::string_view bytes) {
  // An unguessable temporary name, only ever created new and never through
  // a link: nothing planted beside the target stands in the way.
  fs::path tmp;
  int fd = -1;
  // Only a name already taken (EEXIST) earns another try, up to 8; other errors would recur with a
  // new name. errno still holds the last open's failure after the loop.
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    tmp = path;
    tmp += fmt::format(".{}.tmp", unguessable_name_part());
    // The umask narrows 0666, e.g. 022 gives 0644. The rename brings in this new file, so the mode
    // of the one replaced isn't carried over.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    if (is_no_space(error)) return fail(no_space_error(tmp, bytes.size(), error));
    return fail(AppError::io(fmt::format("{}: 无法创建文件", tmp.string()), error));
  }
  std::error_code ec;
  const FreeSpaceBefore room(path.parent_path());
  int error = write_all(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    auto full = disk_full_error(tmp, error, bytes.size());  // before the part written goes
    fs::remove(tmp, ec);
    if (full) return fail(std::move(*full));
    return fail(AppError::io(fmt::format("{}: 写入失败", tmp.string()), error));
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    // Message and code are taken now because the remove below reuses ec.
    const auto message = fmt::format("{}: {}", path.string(), ec.message());
    const int rename_error = ec.value();
    fs::remove(tmp, ec);
    return fail(AppError::io(message, rename_error));
  }
  return {};
}

Result<void> write_private_file(const fs::path& path, std::string_view bytes, unsigned mode, bool sync_folder) {
  const fs::path tmp = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), ::getpid());
  ::unlink(tmp.c_str());  // a leftover of an earlier run with this pid
  // Stays 0600 until fchmod, so nobody else can open it in between. With mode 0644 and umask 077,
  // fchmod still yields 0644.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(io_error(tmp.native(), errno));
  // A failed fchmod skips the write, so no bytes ever land in a file with the wrong mode.
  int err = ::fchmod(fd, static_cast<mode_t>(mode)) != 0 ? errno : write_all(fd, bytes.data(), bytes.size());
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return fail(io_error(tmp.native(), err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return fail(io_error(path.native(), err));
  }
  if (!sync_folder) return {};
  // The rename has already taken effect here, so a folder that can't be opened doesn't turn the
  // call into a failure.
  if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> write_new_file(const fs::path& path, std::string_view bytes, const NewFileOptions& options) {
  return fill_new_file(path, bytes.size(), options, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); });
}

Result<void> copy_to_new_file(const fs::path& src, const fs::path& dest, const NewFileOptions& options) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(new_file_error(dest, errno, 0, options));
  struct stat st{};
  // Serves only the error text about space; 0 when the size is unknown. The copy itself runs until
  // read() reports the end, whatever this number says.
  const std::uint64_t needed = ::fstat(in, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  auto copied = fill_new_file(dest, needed, options, [in](int fd) { return copy_all(in, fd); });
  ::close(in);
  return copied;
}

}  // namespace scrivane
