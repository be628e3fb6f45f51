/*
 * Decides whether a path stays on a local disk, and applies text rules to Windows-form paths and
 * names. check_local_path walks a path component by component and expands links itself; at each
 * link's directory and at the end it asks on_network_fs, which goes by the statfs type number and,
 * for FUSE, by the mount type in /proc/self/mountinfo. The Windows rules look at text alone, while
 * check_export_folder and read_text_file do ask the file system.
 */
#include "shared/local_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <deque>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "shared/text.h"
#include "shared/lifetime.h"

namespace fs = std::filesystem;

namespace scrivane {
namespace {

// The 32nd link met is refused, so at most 31 are followed. This is what ends the walk when links
// form a loop.
constexpr int MAX_LINK_WALKS = 32;

// f_type values of network file systems (linux/magic.h and the fs sources).
constexpr std::array<unsigned long, 10> NETWORK_MAGICS = {
    0x6969,      // nfs
    0x517B,      // smbfs
    0xFF534D42,  // cifs
    0xFE534D42,  // smb2/smb3
    0x01021997,  // 9p
    0x5346414F,  // afs (kafs)
    0x6B414653,  // afs
    0x00C36400,  // ceph
    0x73757245,  // coda
    0x564C,      // ncpfs
};
constexpr unsigned long FUSE_MAGIC = 0x65735546;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Undoes the octal escapes (\040 and the like) of a mountinfo field.
std::string unescape_mount_field(std::string_view s) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      // "\040" gives 0*64 + 4*8 + 0 = 32, a space. A backslash without three octal digits after it
      // is kept as it stands.
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Compares whole components, not characters, so "/mnt/a" is a prefix of "/mnt/a/b" but not of
// "/mnt/ab".
bool path_has_prefix(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (q->empty()) continue;
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// The nearest ancestor of `path` (itself included) that statfs can read.
std::optional<std::pair<fs::path, struct statfs>> nearest_statfs(fs::path path) {
  for (;;) {
    struct statfs st;
    if (::statfs(path.c_str(), &st) == 0) return std::make_pair(path, st);
    // Ends the climb at the root, whose parent is itself and would loop forever.
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

std::string read_mountinfo() {
  std::ifstream in("/proc/self/mountinfo");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool on_network_fs(const fs::path& path) {
  auto found = nearest_statfs(path);
  if (!found) return false;
  // Masking to 32 bits lets a sign-extended f_type, possible for values with the top bit set such
  // as cifs, still equal its table entry.
  const auto type = static_cast<unsigned long>(found->second.f_type) & 0xFFFFFFFFul;
  if (std::find(NETWORK_MAGICS.begin(), NETWORK_MAGICS.end(), type) != NETWORK_MAGICS.end()) return true;
  if (type != FUSE_MAGIC) return false;
  // A FUSE mount may be local (ntfs-3g) or remote (sshfs): its subtype tells.
  std::error_code ec;
  // mountinfo lists resolved mount points, so links have to be gone before the prefix comparison.
  // The nearest existing ancestor is used because canonical fails on a path that does not exist.
  fs::path canon = fs::canonical(found->first, ec);
  if (ec) return false;
  auto fs_type = mount_fs_type(read_mountinfo(), canon);
  return fs_type && is_network_fs_type(*fs_type);
}

std::string network_message(std::string_view label) {
  return fmt::format(
      "{} 经符号链接 / 联接点指向网络位置（UNC / 设备路径 / 映射的网络驱动器），请先把文件放到本机磁盘", label);
}

}  // namespace

Result<std::filesystem::path> check_export_folder(std::string_view folder, MissingExportFolder missing) {
  const std::string_view text = text::trim_whitespace(folder);
  if (text.empty()) return fail(AppError::invalid_input("未选择导出位置"));
  std::filesystem::path dest{std::string(text)};
  if (!dest.is_absolute()) return fail(AppError::invalid_input("导出位置必须是绝对路径"));
  std::error_code ec;
  // With an error_code this returns false instead of throwing, so a folder that cannot be examined
  // is refused in the same way as a missing one.
  if (std::filesystem::is_directory(dest, ec)) return dest;
  if (missing == MissingExportFolder::Named)
    return fail(AppError::not_found(fmt::format("导出位置「{}」不存在或不是文件夹", text)));
  return fail(AppError::invalid_input("导出位置不是一个已存在的文件夹"));
}

std::string_view trim_quoted_arg(std::string_view text SCRIVANE_LIFETIMEBOUND) {
  std::string_view s = text::trim_whitespace(text);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  // The second trim removes blanks that stood inside the quotes: " C:\x " with its quotes becomes
  // C:\x. The result still views the caller's text.
  return text::trim_whitespace(s);
}

bool is_invalid_windows_file_name(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F || std::string_view("\"*<>?|").find(name[i]) != std::string_view::npos) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  // Without a dot, find gives npos and the whole name is the stem. "nul.tar.gz" is cut at the
  // first dot and upper-cased to "NUL", so an extension does not rescue a reserved name.
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // The length test comes first so that stem[3] exists; it also lets "COM10" through, while "COM1"
  // is caught and "COM0" is not.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

bool is_network_or_device_path(std::string_view path) {
  std::string p(trim_quoted_arg(path));
  std::replace(p.begin(), p.end(), '/', '\\');
  return p.starts_with("\\\\") || p.starts_with("\\??\\");
}

std::string_view strip_verbatim_prefix(std::string_view path SCRIVANE_LIFETIMEBOUND) {
  for (std::string_view prefix : {std::string_view("\\\\?\\"), std::string_view("\\??\\")}) {
    if (path.starts_with(prefix)) {
      std::string_view rest = path.substr(prefix.size());
      // The colon tells a drive from other forms: "\\?\C:\x" leaves "C:\x", whereas "\\?\UNC\s"
      // has 'N' in that place and is returned with its prefix.
      if (rest.size() >= 2 && rest[1] == ':') return rest;
      return path;
    }
  }
  return path;
}

bool is_drive_abs_path(std::string_view path) {
  // Seven characters are the least that fit: four of prefix, then letter, colon and backslash at
  // 4, 5 and 6.
  return path.size() >= 7 && path.starts_with("\\\\?\\") && is_letter(path[4]) && path[5] == ':' &&
         path[6] == '\\';
}

std::optional<std::string> read_text_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string s;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal has transferred nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < len;) {
    UChar32 c;
    // U8_NEXT moves i past one code point and sets c negative on an ill-formed sequence. An empty
    // file skips the loop and yields an empty string, which is distinct from nullopt.
    U8_NEXT(p, i, len, c);
    if (c < 0) return std::nullopt;
  }
  return s;
}

LocalPathCheck check_local_path(const fs::path& path, std::string_view label) {
  using Outcome = LocalPathCheck::Outcome;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;

  // `done` holds only real directories (or names that do not exist yet), so
  // ".." on it is what the kernel would do; links met are expanded in place.
  const fs::path relative = absolute.relative_path();
  std::deque<fs::path> pending(relative.begin(), relative.end());
  fs::path done = absolute.root_path();
  if (done.empty()) done = "/";
  int walks = 0;
  while (!pending.empty()) {
    fs::path comp = std::move(pending.front());
    pending.pop_front();
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // The parent of the root is the root, so surplus ".." components stay there.
      done = done.parent_path();
      continue;
    }
    fs::path next = done / comp;
    struct stat st;
    // A name that lstat cannot find is taken as a plain component, which lets a path to a file not
    // yet created pass through.
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = std::move(next);
      continue;
    }
    // Tested before the link is read, so a link stored on a network share is refused even if its
    // target is local.
    if (on_network_fs(done)) return {Outcome::Network, network_message(label)};
    if (++walks >= MAX_LINK_WALKS)
      return {Outcome::TooManyLinks, fmt::format("{} 经过的符号链接层数过多（可能成环）", label)};
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return {};
    // An absolute target restarts from the root; a relative one continues from done, the directory
    // that holds the link.
    if (target.is_absolute()) done = target.root_path();
    fs::path rel = target.relative_path();
    // The target goes ahead of what is still pending. For /a/l/b with l pointing to ../c, done is
    // /a and pending becomes .., c, b, which ends at /c/b.
    pending.insert(pending.begin(), rel.begin(), rel.end());
  }
  if (on_network_fs(done)) return {Outcome::Network, network_message(label)};
  return {};
}

bool is_network_fs_type(std::string_view fs_type) {
  constexpr std::array<std::string_view, 16> network = {
      "nfs",       "nfs4",       "cifs",         "smb3",          "smbfs",           "9p",
      "afs",       "ceph",       "coda",         "ncpfs",         "fuse.sshfs",      "fuse.rclone",
      "fuse.s3fs", "fuse.curlftpfs", "fuse.gvfsd-fuse", "fuse.glusterfs",
  };
  return std::find(network.begin(), network.end(), fs_type) != network.end();
}

std::optional<std::string> mount_fs_type(std::string_view mountinfo, const fs::path& path) {
  std::optional<std::string> best;
  std::size_t best_depth = 0;
  std::size_t start = 0;
  while (start < mountinfo.size()) {
    std::size_t end = mountinfo.find('\n', start);
    if (end == std::string_view::npos) end = mountinfo.size();
    std::string_view line = mountinfo.substr(start, end - start);
    start = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < line.size();) {
      std::size_t j = line.find(' ', i);
      if (j == std::string_view::npos) j = line.size();
      if (j > i) fields.push_back(line.substr(i, j - i));
      i = j + 1;
    }
    // Six fixed fields come before the optional ones, of which there may be none, so the "-" is
    // searched for from index 6.
    if (fields.size() < 7) continue;
    auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (dash == fields.end() || dash + 1 == fields.end()) continue;
    // Unescaped only after the split, since an escaped space must not divide the field.
    fs::path mount_point = unescape_mount_field(fields[4]);
    if (!path_has_prefix(path, mount_point)) continue;
    std::size_t depth = static_cast<std::size_t>(std::distance(mount_point.begin(), mount_point.end()));
    // Depth counts components, the root included: "/" is 1 and "/mnt/a" is 3. The >= lets a later
    // line win a tie, as a later mount on the same point covers the earlier one.
    if (!best || depth >= best_depth) {
      best = std::string(*(dash + 1));
      best_depth = depth;
    }
  }
  return best;
}

}  // namespace scrivane
