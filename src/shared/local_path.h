// Paths on the user's own disk that the program is asked to read or write
// (configuration files of AI assistants and the like), and the string rules
// for Windows-form paths that stored data and peers may carry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include "shared/error.h"
#include "shared/lifetime.h"

namespace scrivane {

// The text without surrounding whitespace and double quotes (a path pasted
// with "copy as path" quotes becomes a plain path).
std::string_view trim_quoted_arg(std::string_view text SCRIVANE_LIFETIMEBOUND);

// "\\?\C:\x" or "\??\C:\x" without the verbatim prefix; UNC and device
// forms ("\\?\UNC\…", "\\?\GLOBALROOT…") and everything else unchanged.
std::string_view strip_verbatim_prefix(std::string_view path SCRIVANE_LIFETIMEBOUND);

// Whether the text is a verbatim drive path: "\\?\" + letter + ":" + "\".
bool is_drive_abs_path(std::string_view path);

// The whole file when it can be read and is valid UTF-8, else nothing.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// How an export refuses a folder that is not there.
enum class MissingExportFolder {
  Invalid,  // InvalidInput "导出位置不是一个已存在的文件夹"
  Named,    // NotFound "导出位置「{folder}」不存在或不是文件夹"
};

// The folder a user chose for an export, trimmed; InvalidInput "未选择导出位置"
// when blank, "导出位置必须是绝对路径" when relative, and as `missing` says
// when it is not an existing folder.
Result<std::filesystem::path> check_export_folder(std::string_view folder,
                                                  MissingExportFolder missing = MissingExportFolder::Invalid);

struct LocalPathCheck {
  enum class Outcome { Accepted, Network, TooManyLinks };
  Outcome outcome = Outcome::Accepted;
  // The refusal text, naming the path by its label; empty when accepted.
  std::string message;
  bool accepted() const { return outcome == Outcome::Accepted; }
};

// Whether `path`, its symbolic links followed, stays on a local disk. Links
// are followed one at a time (at most 32) with ".." taken the way the kernel
// takes it; the directory of every link met and the final location must not
// lie on a network file system. Parts that do not exist yet are accepted.
LocalPathCheck check_local_path(const std::filesystem::path& path, std::string_view label);

// Whether one file or folder name is unusable on Windows: empty; ending in
// "." or " "; holding " * < > ? |, U+0000..U+001F or U+007F..U+009F; or a
// stem (before the first ".") that is CON, PRN, AUX, NUL, COM1..9 or
// LPT1..9 in any case. "/", "\" and ":" are the caller's to test. Names that
// end up on Windows (a draft folder copied there) are checked this way on
// every platform.
bool is_invalid_windows_file_name(std::string_view name);

// Whether a path argument names a network share or a device: after
// trim_quoted_arg and with "/" read as "\", it starts with "\\" (also
// "\\?\" and "\\.\") or "\??\".
bool is_network_or_device_path(std::string_view path);

// Whether a mount type (as in /proc/self/mountinfo) is a network file system.
bool is_network_fs_type(std::string_view fs_type);

// The type of the mount holding `path` (absolute and canonical) according
// to the text of a mountinfo file; the last mount of the longest matching
// mount point wins.
std::optional<std::string> mount_fs_type(std::string_view mountinfo, const std::filesystem::path& path);

}  // namespace scrivane
