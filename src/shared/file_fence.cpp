/*
 * Decides which local files may be read for a caller, and writes exports so that the final name
 * appears only after the content has been written. Reading goes through open_fenced_file: checks
 * of the typed path, one open, then checks of the opened file and its real path. Writing goes
 * through write_export_file: begin_export makes a hidden temporary file, a callback fills it, and
 * place_export gives it its final name. A PendingExport removes its temporary file when dropped;
 * it only borrows the folder's descriptor, which must stay open as long as it lives.
 */
#include "shared/file_fence.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "shared/file_write.h"
#include "shared/io_error.h"
#include "shared/local_path.h"
#include "shared/text.h"

namespace scrivane {
namespace fs = std::filesystem;
namespace {

fs::path xdg_dir(const char* variable, const char* fallback) {
  // A relative value is ignored, as the XDG rules ask. With neither the variable nor HOME set the
  // result is empty, and callers must test for that.
  if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v);
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) / fallback : fs::path();
}

std::optional<std::int64_t> fd_fs_type(int fd, const fs::path&) {
  struct statfs st {};
  if (::fstatfs(fd, &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.f_type);
}

// For faults of the file itself, such as a wrong type, a missing file or one too large. denied
// sets the flag instead, for places and links that are off limits.
std::unexpected<FenceRefusal> refused(std::string message) {
  return std::unexpected(FenceRefusal{false, std::move(message)});
}
std::unexpected<FenceRefusal> denied(std::string message) {
  return std::unexpected(FenceRefusal{true, std::move(message)});
}

// Must equal the width that unguessable_name_part prints, or leftovers would no longer be
// recognised and swept.
constexpr std::size_t kTempRandomDigits = 16;

// The pid in a leftover's name ".scrivane-export-{pid}-{16 hex digits}.tmp",
// exactly as begin_export makes it: any other name is the user's.
std::optional<pid_t> leftover_pid(std::string_view name) {
  if (!name.starts_with(kExportTempPrefix) || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(kExportTempPrefix.size());
  name.remove_suffix(4);
  const auto dash = name.find('-');
  // After trimming, "4321-" and the random digits remain. A pid is printed without leading zeros,
  // so a name starting with 0 was not made here.
  if (dash == std::string_view::npos || dash == 0 || name.front() == '0') return std::nullopt;
  const std::string_view digits = name.substr(0, dash), random = name.substr(dash + 1);
  if (random.size() != kTempRandomDigits ||
      !std::ranges::all_of(random, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The number has to use up all the digits: "12x" stops early and is rejected, and a value too
  // large for pid_t sets ec.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

// Compares whole components, so "/data/ab" is not inside "/data/a", while a folder is inside
// itself. Nothing is normalised here: callers resolve ".." and links first. An empty dir contains
// every path, which is why callers filter empty ones out.
bool path_inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

bool is_system_folder(const fs::path& folder, std::span<const fs::path> homes) {
  const fs::path p = folder.lexically_normal();
  // Homes are tested first, so a home that lies beneath a listed folder stays usable. A home of
  // "/" is skipped, since it would exempt the whole disk.
  for (const auto& home : homes)
    if (home.has_relative_path() && path_inside(p, home.lexically_normal())) return false;
  const fs::path inside = p.relative_path();
  if (inside.empty()) return true;  // the root itself
  // Only the first component counts: "/etc/ssl/x" is looked up as "etc".
  return std::ranges::find(kSystemFolders, inside.begin()->string()) != std::end(kSystemFolders);
}

bool is_private_path(const fs::path& path, std::span<const fs::path> homes) {
  const fs::path p = path.lexically_normal();
  if (is_system_folder(p, homes)) return true;
  for (const auto& home : homes) {
    if (home.empty() || !path_inside(p, home)) continue;
    // Only names below the home are examined: with home /home/a, "/home/a/.ssh/id" is private
    // because of ".ssh", while a hidden folder above the home does not matter. The home itself
    // gives ".", which the length test lets through.
    const fs::path below = p.lexically_relative(home.lexically_normal());
    for (const auto& part : below)
      if (const std::string s = part.string(); s.size() > 1 && s.front() == '.' && s != "..") return true;
  }
  return false;
}

std::string join_extensions(std::span<const std::string_view> extensions) {
  std::string out;
  for (auto e : extensions) out += (out.empty() ? "" : " / ") + std::string(e);
  return out;
}

bool has_allowed_extension(std::string_view path, std::span<const std::string_view> extensions) {
  const std::string file = fs::path(std::string(path)).filename().string();
  const auto dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  // Only the part after the last dot counts, in lower case: "a.tar.PNG" gives "png". Entries in
  // the list must therefore be lower case and without a dot.
  const std::string ext = text::ascii_lower(file.substr(dot + 1));
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

bool is_network_fs_magic(std::int64_t f_type) {
  constexpr std::uint32_t kNetwork[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9P
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x00C36400,  // Ceph
  };
  // Where f_type is a signed 32-bit number, 0xFF534D42 arrives negative; keeping the low 32 bits
  // restores the listed value.
  const auto t = static_cast<std::uint32_t>(f_type);
  return std::find(std::begin(kNetwork), std::end(kNetwork), t) != std::end(kNetwork);
}

LocalFileContext local_file_context(const fs::path& data_dir) {
  LocalFileContext c;
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    c.homes.emplace_back(fs::path(home).lexically_normal());
    std::error_code ec;
    // When HOME passes through a link, both spellings are kept, because the typed path may use one
    // and the real path the other.
    if (auto real = fs::canonical(home, ec); !ec && real != c.homes.front()) c.homes.push_back(real);
  }
  // Stored as given; open_fenced_file resolves links at each check, so a folder created later is
  // covered too.
  if (!data_dir.empty()) c.protected_dirs.push_back(data_dir);  // its logs/ inside
  for (const auto& base : {xdg_dir("XDG_CACHE_HOME", ".cache"), xdg_dir("XDG_CONFIG_HOME", ".config")})
    if (!base.empty()) c.protected_dirs.push_back(base / "com.scrivane.app");
  c.fs_type = fd_fs_type;
  return c;
}

Fenced<void> refuse_private_path(const fs::path& given, const fs::path& real, std::string_view name,
                                 const LocalFileContext& context) {
  // Either path is enough to deny: a plain-looking link may lead into a hidden folder.
  // open_fenced_file calls this once before opening with the typed path twice, and again with the
  // real one.
  if (is_private_path(given, context.homes) || is_private_path(real, context.homes))
    return denied(fmt::format(
        "{} 指向主目录下的隐藏文件夹或文件（如 ~/.ssh、~/.config、~/.docker）或系统目录（如 /etc、/usr、/var、/run、/proc、/sys、/dev、/root），"
        "那里存放密钥与凭据，助手不能读写；请把文件放到主目录下的普通文件夹（如 ~/Documents）",
        name));
  return {};
}

Fenced<void> refuse_hard_linked(std::uint64_t link_count, std::string_view name, bool reading) {
  // No path check can reveal a file's other names; the link count does. A count of 2 means that
  // one more name exists somewhere.
  if (link_count <= 1) return {};
  return denied(fmt::format(
      "{} 指向的文件还有别的硬链接（同一份内容同时挂在其它路径下，可能连着存放密钥的文件），助手不能{}；"
      "请先把文件复制一份{}",
      name, reading ? "经由它读取" : "覆盖它", reading ? "，再传副本的路径" : "替换它，或换一个文件名"));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // The old descriptor moves into o and is closed when o is destroyed, which for a temporary is at
  // the end of the statement.
  std::swap(fd_, o.fd_);
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Tells whether two different spellings may name the same file in this folder, first by file
// system type, then by the folder's own casefold flag. If neither query works, the answer is
// false.
bool folder_may_alias_names(int dir) {
  constexpr std::uint32_t kAliasing[] = {
      0x4d44,      // FAT
      0x2011BAB0,  // exFAT
      0x5346544e,  // NTFS (ntfs)
      0x7366746e,  // NTFS (ntfs3)
      0x65735546,  // FUSE (ntfs-3g and the like)
  };
  struct statfs st {};
  if (::fstatfs(dir, &st) == 0 && std::ranges::find(kAliasing, static_cast<std::uint32_t>(st.f_type)) != std::end(kAliasing))
    return true;
  int flags = 0;
  return ::ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

std::string unguessable_name_part() {
  std::random_device random;
  // The cast comes before the shift, as shifting a 32-bit value by 32 is undefined. Zero padding
  // keeps the length at 16 even for small values.
  const std::uint64_t bits = (std::uint64_t{random()} << 32) | random();
  return fmt::format("{:016x}", bits);
}

// The path reaches the open file itself even after a rename, but only within this process and
// while fd stays open.
fs::path held_path(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

std::optional<fs::path> fd_real_path(int fd) {
  std::array<char, PATH_MAX> buf{};
  const ssize_t n = ::readlink(held_path(fd).c_str(), buf.data(), buf.size() - 1);
  // readlink adds no terminator, so n sets the length. Pipes and sockets give text such as
  // "pipe:[7]", which is not a path.
  if (n <= 0 || buf[0] != '/') return std::nullopt;
  return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
}

Fenced<FencedFile> open_fenced_file(const std::string& path, std::string_view name,
                                    std::span<const std::string_view> extensions, std::uint64_t limit,
                                    const LocalFileContext& context) {
  const std::string allowed = join_extensions(extensions);
  if (!has_allowed_extension(path, extensions))
    return refused(fmt::format("{} 的文件类型不支持（只接受 {}）", name, allowed));
  if (auto r = refuse_private_path(path, path, name, context); !r) return std::unexpected(r.error());
  // A network location becomes a denial; the other failures of this check are plain refusals.
  if (auto links = check_local_path(path, name); !links.accepted())
    return std::unexpected(FenceRefusal{links.outcome == LocalPathCheck::Outcome::Network, links.message});

  // One open; every check below is of what it opened. O_NONBLOCK: a FIFO
  // put there must not hang the call before fstat refuses it.
  FencedFile out;
  out.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!out.fd) {
    // ENOTDIR means that a parent in the path is a file, so the target cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return refused(fmt::format("{} 指向的文件不存在", name));
    return refused(fmt::format("{} 无法读取：{}", name, std::strerror(errno)));
  }
  struct stat st {};
  if (::fstat(out.fd.get(), &st) != 0) return refused(fmt::format("{} 无法读取：{}", name, std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) return refused(fmt::format("{} 指向的是文件夹，请传具体文件", name));
  if (!S_ISREG(st.st_mode)) return refused(fmt::format("{} 指向的不是普通文件", name));
  if (auto r = refuse_hard_linked(st.st_nlink, name, true); !r) return std::unexpected(r.error());
  out.size = static_cast<std::uint64_t>(st.st_size);
  // A file of exactly limit bytes passes. With a limit of 10485760, a file of 12582912 bytes is
  // reported as 12.00 MB against 10 MB.
  if (out.size > limit)
    return refused(fmt::format("{} 文件过大（{} 字节 ≈ {:.2f} MB，上限 {} 字节 = {} MB）", name, out.size,
                               static_cast<double>(out.size) / 1048576.0, limit, limit / 1048576));
  const auto real = fd_real_path(out.fd.get());
  if (!real) return refused(fmt::format("{} 无法解析真实路径：{}", name, std::strerror(errno ? errno : ENOENT)));
  out.real = *real;
  if (auto r = refuse_private_path(path, out.real, name, context); !r) return std::unexpected(r.error());
  if (context.fs_type) {
    const auto type = context.fs_type(out.fd.get(), out.real);
    if (type && is_network_fs_magic(*type))
      return denied(fmt::format("{} 实际指向网络位置（映射的网络驱动器或指向网络的链接），请先把文件放到本机磁盘", name));
  }
  // The program's own files (database, keys, the endpoint's token) are never
  // handed to a caller, whatever link leads there.
  for (const auto& dir : context.protected_dirs) {
    std::error_code ec;
    // out.real has its links resolved, so the protected folder must be resolved as well for the
    // components to match. A folder that does not exist cannot hold the file and is skipped.
    const fs::path real_dir = fs::canonical(dir, ec);
    if (!ec && path_inside(out.real, real_dir))
      return denied(fmt::format(
          "{} 指向应用自己的目录（应用数据 / 日志 / 缓存 / 配置目录，那里存放数据库、密钥与端点令牌），不能作为本机文件读取",
          name));
  }
  // The typed name may be a link: "a.png" leading to "keys.db" passes the first extension check
  // and is stopped here.
  if (!has_allowed_extension(out.real.string(), extensions))
    return refused(fmt::format("{} 实际指向的文件类型不支持（只接受 {}）", name, allowed));
  ::fcntl(out.fd.get(), F_SETFL, ::fcntl(out.fd.get(), F_GETFL) & ~O_NONBLOCK);
  return out;
}

void sweep_export_leftovers(int dir) {
  // closedir closes the descriptor it was given, so the listing runs on a copy and the caller's
  // dir stays open.
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return;
  }
  // Names are collected first and removed after the listing, so the folder does not change while
  // it is being read.
  std::vector<std::string> gone;
  while (const dirent* e = ::readdir(d)) {
    const auto pid = leftover_pid(e->d_name);
    // Files with this process's own pid may belong to another export still under way here.
    if (!pid || *pid == ::getpid()) continue;
    // Signal 0 only tests whether the process exists. EPERM also means it is alive, so ESRCH alone
    // marks the file as abandoned.
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;  // its export may still run
    struct stat st {};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) gone.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& name : gone) ::unlinkat(dir, name.c_str(), 0);
}

Result<PendingExport> begin_export(int dir, const fs::path& shown) {
  sweep_export_leftovers(dir);
  PendingExport out;
  out.dir = dir;
  // Unguessable, and only ever created new, never through a link: nothing
  // planted in the folder can stand in the way.
  int err = EEXIST;
  // Starting from EEXIST lets the first round run. Only a name clash leads to another try, eight
  // at most; any other error ends the loop at once.
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    out.temp = fmt::format("{}{}-{}.tmp", kExportTempPrefix, ::getpid(), unguessable_name_part());
    out.fd = UniqueFd(::openat(dir, out.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    err = out.fd ? 0 : errno;
  }
  // Records the device and inode, by which discard_export later recognises the file as its own.
  if (err == 0 && ::fstat(out.fd.get(), &out.made) != 0) err = errno;
  if (err != 0) {
    out.fd = UniqueFd();
    // An empty name marks that there is nothing to discard, so the destructor does nothing.
    out.temp.clear();
    if (is_no_space(err)) return fail(no_space_error(shown / ".", std::nullopt, err));
    // A clash of our own hidden name is no name of the user's.
    if (err == EEXIST) return fail(AppError::io(fmt::format("{}: 无法创建导出用的临时文件，请重试", shown.string()), err));
    return fail(io_error(shown.native(), err));  // the folder the user chose, not a name of ours
  }
  return out;
}

Result<void> place_export(PendingExport& pending, std::string_view name_view, bool overwrite, const fs::path& shown) {
  const std::string name(name_view);
  int err = 0;
  // The content must reach the disk before the name does; otherwise a crash could leave the final
  // name on an incomplete file.
  if (::fsync(pending.fd.get()) != 0) err = errno;
  if (err == 0 && overwrite) {
    // The replacement keeps the replaced file's mode: a private file stays private.
    struct stat old {};
    if (::fstatat(pending.dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(pending.fd.get(), old.st_mode & 07777) != 0)
      err = errno;
    // Both names lie in the same folder, so the rename replaces the old file in one step and
    // readers see either the old content or the new.
    if (err == 0 && ::renameat(pending.dir, pending.temp.c_str(), pending.dir, name.c_str()) != 0) err = errno;
  } else if (err == 0 &&
             ::renameat2(pending.dir, pending.temp.c_str(), pending.dir, name.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    // A file system without the no-replace rename: a hard link is just as
    // exclusive, and the temporary name then goes.
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
      err = ::linkat(pending.dir, pending.temp.c_str(), pending.dir, name.c_str(), 0) == 0 ? 0 : errno;
      if (err == 0) ::unlinkat(pending.dir, pending.temp.c_str(), 0);
    }
  }
  if (err != 0) {
    discard_export(pending);
    return fail(io_error(shown.native(), err));
  }
  ::fsync(pending.dir);
  // The export is finished: clearing the name keeps the destructor from looking for a temporary
  // file.
  pending.temp.clear();
  return {};
}

PendingExport::PendingExport(PendingExport&& o) noexcept
    : dir(o.dir), temp(std::move(o.temp)), fd(std::move(o.fd)), made(o.made) {
  // A moved-from string may keep its content, and then o's destructor would delete the file that
  // now belongs to this object.
  o.temp.clear();
}

PendingExport& PendingExport::operator=(PendingExport&& o) noexcept {
  // Whatever this object still held is removed first, while its old dir and name are known.
  discard_export(*this);
  dir = o.dir;
  temp = std::move(o.temp);
  o.temp.clear();
  fd = std::move(o.fd);
  made = o.made;
  return *this;
}

PendingExport::~PendingExport() { discard_export(*this); }

void discard_export(const PendingExport& pending) {
  if (pending.temp.empty()) return;
  struct stat now {};
  // The file is removed only if the name still leads to the inode made by begin_export. A second
  // call, such as the destructor's after an explicit discard, finds no entry and does nothing.
  if (::fstatat(pending.dir, pending.temp.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == pending.made.st_dev && now.st_ino == pending.made.st_ino)
    ::unlinkat(pending.dir, pending.temp.c_str(), 0);
}

Result<void> write_pending(const PendingExport& pending, std::string_view bytes) {
  const int err = write_all(pending.fd.get(), bytes.data(), bytes.size());
  if (err == 0) return {};
  if (auto full = disk_full_error(pending.held(), err, bytes.size())) return fail(std::move(*full));
  return fail(io_error(pending.held().native(), err));
}

Result<void> copy_into_pending(const fs::path& src, const PendingExport& pending, const fs::path& shown) {
  const UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return fail(io_error(src.native(), errno));
  struct stat st {};
  // Used only for the disk-full report; 0 stands for an unknown size.
  const std::uint64_t needed = ::fstat(in.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  bool read_failed = false;
  const int err = copy_all(in.get(), pending.fd.get(), &read_failed);
  if (err == 0) return {};
  // copy_all returns one error number for both sides; the flag decides whether the message names
  // the source or the destination.
  if (read_failed) return fail(io_error(src.native(), err));
  if (auto full = disk_full_error(pending.held(), err, needed)) return fail(std::move(*full));
  return fail(io_error(shown.native(), err));
}

Result<void> copy_export_file(const fs::path& src, const fs::path& dest) {
  return write_export_file(dest, [&](const PendingExport& file) { return copy_into_pending(src, file, dest); });
}

Result<void> write_export_file(const fs::path& dest, const std::function<Result<void>(const PendingExport&)>& fill) {
  // A bare file name has no parent path, so it goes into the current folder.
  const fs::path folder = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(io_error(folder.native(), errno));
  const FreeSpaceBefore room(held_path(dir.get()));
  // Declared after dir and therefore destroyed before it, so the destructor's cleanup still has an
  // open folder. TRY returns early when no temporary file could be made.
  PendingExport pending = TRY(begin_export(dir.get(), folder));
  auto filled = fill(pending);
  if (!filled) {
    discard_export(pending);
    return filled;
  }
  // Passing true means that an existing file at dest is replaced. Until this call it stays
  // untouched, so a failed fill leaves the old export intact.
  return place_export(pending, dest.filename().string(), true, dest);
}

}  // namespace scrivane
