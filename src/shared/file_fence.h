// The fence that every file a door reads or writes for an outside caller
// passes: the user's keys and the system's own folders stay out of reach
// whatever path, link or race leads there. A file is opened once and checked
// as opened (its descriptor's type, link count and real path), then read only
// through that descriptor; an export's folder is opened once, and its file
// is made, checked and placed inside that folder's descriptor.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.h"

namespace scrivane {

// Top-level folders of the system's own programs, settings and state: no
// door reads or writes below them, nor directly in "/", except inside a
// home folder that lies there (/root, /var/lib/u).
inline constexpr std::string_view kSystemFolders[] = {"bin", "boot", "dev",  "etc", "lib", "lib32", "lib64", "libx32",
                                                      "opt", "proc", "root", "run", "sbin", "sys",  "usr",   "var"};

// Whether `path` lies in `dir` or is it, component by component.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& dir);

// Whether the folder `folder` (absolute) is "/" or lies in a system folder
// and in none of `homes`.
bool is_system_folder(const std::filesystem::path& folder, std::span<const std::filesystem::path> homes);

// Where no door reads or writes a file, whatever its type: a hidden entry
// below a home folder (~/.ssh, ~/.docker, ~/.config, any ".name") and
// anything below a system folder. `path` is absolute.
bool is_private_path(const std::filesystem::path& path, std::span<const std::filesystem::path> homes);

bool has_allowed_extension(std::string_view path, std::span<const std::string_view> extensions);
// "png / jpg", as the refusals list them.
std::string join_extensions(std::span<const std::string_view> extensions);
bool is_network_fs_magic(std::int64_t f_type);

// A refusal of the fence: `denied` for a place no caller may reach, else a
// faulty argument. The message starts with the argument's name.
struct FenceRefusal {
  bool denied = false;
  std::string message;
};
template <class T>
using Fenced = std::expected<T, FenceRefusal>;

// What the checks consult besides the file itself.
struct LocalFileContext {
  // The application's own folders (data, logs, cache, configuration): no
  // file argument may read or write inside them.
  std::vector<std::filesystem::path> protected_dirs;
  // statfs f_type of the file system holding the open descriptor `fd`
  // (whose real path is `real`); none when unknown.
  std::function<std::optional<std::int64_t>(int fd, const std::filesystem::path& real)> fs_type;
  // The home folder, as named and as its real path: hidden entries below it
  // hold the user's keys and credentials.
  std::vector<std::filesystem::path> homes;
};
// The context of a program whose data folder is `data_dir` (none: empty).
LocalFileContext local_file_context(const std::filesystem::path& data_dir);

// Denied when the path as given, or its real path, is private.
Fenced<void> refuse_private_path(const std::filesystem::path& given, const std::filesystem::path& real,
                                 std::string_view name, const LocalFileContext& context);
// Denied for a regular file with more than one name: another name of the
// same bytes may lie where no door reads or writes (a hard link into
// ~/.ssh), and no check of this path can see it. `reading`: the file is to
// be read, else overwritten.
Fenced<void> refuse_hard_linked(std::uint64_t link_count, std::string_view name, bool reading);

// A descriptor closed with its owner.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// "/proc/self/fd/N": a path that opens the very file or folder the
// descriptor holds, whatever lies at its name by now.
std::filesystem::path held_path(int fd);
// The real path of what the descriptor holds; none when it has none.
std::optional<std::filesystem::path> fd_real_path(int fd);

// A local file opened and checked; read it only through `fd` (or held()).
struct FencedFile {
  UniqueFd fd;
  std::filesystem::path real;
  std::uint64_t size = 0;
  std::filesystem::path held() const { return held_path(fd.get()); }
};

// The file at `path` (absolute, trimmed), argument `name`: its extension
// one of `extensions`, opened once without blocking, and as opened a
// regular file with one name, at most `limit` bytes, its real path neither
// private nor in a protected folder nor on a network file system, with an
// allowed extension too.
Fenced<FencedFile> open_fenced_file(const std::string& path, std::string_view name,
                                    std::span<const std::string_view> extensions, std::uint64_t limit,
                                    const LocalFileContext& context);

// Whether the folder's file system may know one file by two names that
// differ in more than case (short names, folding): FAT, exFAT, NTFS, FUSE,
// or a case-folding folder.
bool folder_may_alias_names(int dir);

// 16 lowercase hex digits from the system's random source: a temporary
// name nobody can plant anything at in advance.
std::string unguessable_name_part();

// --- writing into a folder the user chose ---

// The hidden name an export has while it is written: only names with this
// prefix are ever removed as leftovers of a killed export.
inline constexpr std::string_view kExportTempPrefix = ".scrivane-export-";

// A file being written in a held folder under a hidden name of its own; its
// final name appears only once it is complete. Dropped before it is placed,
// it goes again.
struct PendingExport {
  int dir = -1;  // the folder's descriptor, held by the caller
  std::string temp;  // empty once placed
  UniqueFd fd;
  struct stat made {};

  PendingExport() = default;
  PendingExport(PendingExport&& o) noexcept;
  PendingExport& operator=(PendingExport&& o) noexcept;
  ~PendingExport();
  std::filesystem::path held() const { return held_path(fd.get()); }
};

// Removes what killed exports of this program left in the folder: regular
// files under kExportTempPrefix whose process is gone.
void sweep_export_leftovers(int dir);

// A new pending file in the folder `dir` (its leftovers swept first);
// errors name `shown`, the folder as the user knows it.
Result<PendingExport> begin_export(int dir, const std::filesystem::path& shown);
// The complete file takes `name`: over an existing file only with
// `overwrite`, then with the replaced file's mode; else EEXIST. `shown` is
// the final path for errors. The pending file is gone either way on success.
Result<void> place_export(PendingExport& pending, std::string_view name, bool overwrite,
                          const std::filesystem::path& shown);
// After a failure: the pending file goes, if it is still the one made.
void discard_export(const PendingExport& pending);

// `bytes` written into the pending file; a full disk says what was needed.
Result<void> write_pending(const PendingExport& pending, std::string_view bytes);
// A copy of the file `src` written into the pending file; a failure names
// `src` when it was the read, else `shown` (the destination).
Result<void> copy_into_pending(const std::filesystem::path& src, const PendingExport& pending,
                               const std::filesystem::path& shown);

// The whole export of one file to `dest` (absolute), replacing an existing
// file: `fill` writes the pending file, and only a complete file takes the
// name.
Result<void> write_export_file(const std::filesystem::path& dest,
                               const std::function<Result<void>(const PendingExport&)>& fill);
// write_export_file of a copy of `src`.
Result<void> copy_export_file(const std::filesystem::path& src, const std::filesystem::path& dest);

}  // namespace scrivane
