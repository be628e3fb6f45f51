/*
 * Turns a failed system call's error number into an AppError whose text a user can read. Numbers
 * that mean a full disk lead to no_space_error, which names the folder and the room left there;
 * other failures with a name go through make, which joins it to the system's reason. Both resolve
 * descriptor paths with by_name first, so messages, log and lookups share one spelling.
 * FreeSpaceBefore objects form a stack per thread, and free_bytes searches it before measuring the
 * disk as it is now.
 */
#include "shared/io_error.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "shared/log.h"

namespace scrivane {
namespace {

constexpr std::string_view kLogTarget = "scrivane_lib::shared::io_error";

constexpr std::string_view kFdFolder = "/proc/self/fd/";

// A file written through a held descriptor ("/proc/self/fd/N", or a name in
// the folder it holds) is named by the path that descriptor stands for: the
// one the user chose. Any other path is its own name.
std::string by_name(std::string_view path) {
  if (!path.starts_with(kFdFolder)) return std::string(path);
  // Without a further slash find gives npos, which min cuts to the path's length. For
  // "/proc/self/fd/7/a.txt" end is 15, the number "7" and the tail put back at the end "/a.txt".
  const std::size_t end = std::min(path.find('/', kFdFolder.size()), path.size());
  const std::string_view number = path.substr(kFdFolder.size(), end - kFdFolder.size());
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return std::string(path);
  std::array<char, PATH_MAX> target{};
  const std::string link(path.substr(0, end));
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
  if (n <= 0 || target[0] != '/') return std::string(path);  // gone, or a pipe or socket
  return std::string(target.data(), static_cast<std::size_t>(n)) + std::string(path.substr(end));
}

AppError make(std::string_view what, const std::string& reason, int err, OsErrorNumber number) {
  const std::string named = by_name(what);
  if (number == OsErrorNumber::Append) return AppError::io(fmt::format("{}: {} (os error {})", named, reason, err), err);
  return AppError::io(fmt::format("{}: {}", named, reason), err);
}

std::string size_text(std::uint64_t n) {
  if (n < 1024) return fmt::format("{} 字节", n);
  if (n < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024.0);
  if (n < 1024ull * 1024 * 1024) return fmt::format("{:.1f} MB", static_cast<double>(n) / (1024.0 * 1024.0));
  return fmt::format("{:.2f} GB", static_cast<double>(n) / (1024.0 * 1024.0 * 1024.0));
}

// The folder a write went to: the file's own, or the nearest that exists.
std::filesystem::path folder_of(const std::filesystem::path& file) {
  std::filesystem::path dir = file.parent_path();
  // The error_code overload keeps a failed lookup from throwing; it just counts as no directory.
  // The walk stops at the root, whose parent is itself, or at an empty path for a relative name.
  std::error_code ec;
  while (!dir.empty() && !std::filesystem::is_directory(dir, ec) && dir != dir.parent_path()) dir = dir.parent_path();
  return dir;
}

std::optional<std::uint64_t> measure_free(const std::filesystem::path& dir) {
  struct statvfs st {};
  if (dir.empty() || ::statvfs(dir.c_str(), &st) != 0) return std::nullopt;
  // Blocks open to ordinary users, in units of f_frsize; widening first keeps the product from
  // overflowing where the block count is narrow.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Innermost live scope of this thread, linked outward through outer_; it owns nothing.
thread_local FreeSpaceBefore* t_free_before = nullptr;

}  // namespace

std::optional<std::uint64_t> free_space_before(const std::filesystem::path& folder) {
  // The innermost scope with an equal path answers, even when its measurement failed; free_bytes
  // then measures now.
  for (const FreeSpaceBefore* s = t_free_before; s; s = s->outer_)
    if (s->folder_ == folder) return s->free_;
  return std::nullopt;
}

namespace {

// The free space of the folder's disk: as it was before the write when a
// scope measured it then, else now.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& dir) {
  if (auto before = free_space_before(dir)) return before;
  return measure_free(dir);
}

}  // namespace

// Members initialise in declaration order, so folder_ is resolved before free_ measures it.
FreeSpaceBefore::FreeSpaceBefore(const std::filesystem::path& folder)
    : outer_(t_free_before), folder_(by_name(folder.native())), free_(measure_free(folder_)) {
  t_free_before = this;
}

// Scopes must end in reverse order on their own thread, or the list would point at a dead one.
FreeSpaceBefore::~FreeSpaceBefore() { t_free_before = outer_; }

std::filesystem::path held_path_target(const std::filesystem::path& path) { return by_name(path.native()); }

AppError io_error(std::string_view what, const std::error_code& ec, OsErrorNumber number) {
  // In another category the same number means something else, so only errno-valued codes are
  // tested for a full disk.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    if (is_no_space(ec.value())) return no_space_error(std::filesystem::path(what), std::nullopt, ec.value());
  return make(what, ec.message(), ec.value(), number);
}

AppError io_error(std::string_view what, int err, OsErrorNumber number) {
  if (is_no_space(err)) return no_space_error(std::filesystem::path(what), std::nullopt, err);
  return make(what, std::strerror(err), err, number);
}

AppError io_error(const std::error_code& ec) {
  if (is_no_space(ec.value())) return no_space_error({}, std::nullopt, ec.value());
  return AppError::io(fmt::format("{} (os error {})", ec.message(), ec.value()), ec.value());
}

bool is_no_space(int err) { return err == ENOSPC || err == EDQUOT; }

AppError no_space_error(const std::filesystem::path& written, std::optional<std::uint64_t> needed, int err,
                        const std::filesystem::path& shown) {
  const std::filesystem::path file = by_name(written.native());
  log::warn(kLogTarget, "磁盘空间不足: {}: {} (os error {})", file.string(), std::strerror(err), err);
  // `shown` is already a folder and is taken as it stands, while a file's folder is searched for.
  const auto dir = shown.empty() ? folder_of(file) : std::filesystem::path(by_name(shown.native()));
  const auto left = free_bytes(dir);
  const std::string where = dir.empty() ? std::string("目标位置") : fmt::format("「{}」", dir.string());
  std::string text = needed ? fmt::format("磁盘空间不足：{}还需要 {} 空间", where, size_text(*needed))
                            : fmt::format("磁盘空间不足：{}所在的磁盘已写满", where);
  if (left) text += fmt::format("（当前可用 {}）", size_text(*left));
  text += "，请清理磁盘或换个位置后重试";
  return AppError::io(std::move(text), err);
}

std::optional<AppError> disk_full_error(const std::filesystem::path& file, int err,
                                        std::optional<std::uint64_t> needed, const std::filesystem::path& shown) {
  if (is_no_space(err)) return no_space_error(file, needed, err, shown);
  if (err != EIO || !needed || *needed == 0) return std::nullopt;
  // With EIO and 5000 bytes needed, 4096 free counts as full, while 5000 free leaves the error to
  // the caller.
  const auto left = free_bytes(folder_of(by_name(file.native())));
  if (!left || *left >= *needed) return std::nullopt;
  return no_space_error(file, needed, err, shown);
}

AppError copy_error(const std::filesystem::path& src, const std::filesystem::path& dest, const std::error_code& ec) {
  std::error_code size_ec;
  const std::uint64_t size = std::filesystem::file_size(src, size_ec);
  // If the size of `src` can't be read, io_error still recognises a full disk by its number, just
  // without the amount needed.
  if (!size_ec)
    if (auto full = disk_full_error(dest, ec.value(), size)) return std::move(*full);
  return io_error(dest.native(), ec);
}

}  // namespace scrivane
