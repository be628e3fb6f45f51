// The error of a failed file or system call, written one way everywhere:
// "what: reason", where `what` names the file or the action and the reason is
// the system's text for the error number. A write that failed for want of
// space says so instead, in words a user acts on: "磁盘空间不足：" with the
// folder and what the write needed; the raw path and reason go to the log.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "shared/error.h"

namespace scrivane {

// Whether " (os error N)" follows the reason.
enum class OsErrorNumber : bool { Omit, Append };

// A disk-full number (ENOSPC, EDQUOT) gives no_space_error with `what` taken
// as the file's path. A path through a held descriptor (/proc/self/fd/N…),
// here and below, is named by the path the descriptor stands for.
AppError io_error(std::string_view what, const std::error_code& ec,
                  OsErrorNumber number = OsErrorNumber::Omit);
// `err` is an errno value.
AppError io_error(std::string_view what, int err, OsErrorNumber number = OsErrorNumber::Omit);
// The reason alone, with its number: for a failure inside a path the caller
// does not name.
AppError io_error(const std::error_code& ec);

// ENOSPC or EDQUOT.
bool is_no_space(int err);
// Io "磁盘空间不足：{folder} …" with the bytes `needed` when known and what is
// left there; logs `file` and the reason of `err`. The folder named is
// `shown` when given (the user's folder of a file written in a hidden one),
// else the file's own.
AppError no_space_error(const std::filesystem::path& file, std::optional<std::uint64_t> needed = std::nullopt,
                        int err = ENOSPC, const std::filesystem::path& shown = {});
// For a write to `file` of `needed` more bytes that failed with `err`: the
// disk-full error when the number says so, or when it is EIO while less
// than `needed` is free there (what some file systems answer when full);
// none otherwise, for the caller's own error.
std::optional<AppError> disk_full_error(const std::filesystem::path& file, int err,
                                        std::optional<std::uint64_t> needed = std::nullopt,
                                        const std::filesystem::path& shown = {});

// While it lives, a disk-full error on this thread about `folder` tells the
// free space measured when it was made, before the write began: what a
// failed write left says nothing of the room the user has to make.
class FreeSpaceBefore;
// The free space that a live FreeSpaceBefore of this thread measured for
// `folder`; none without one.
std::optional<std::uint64_t> free_space_before(const std::filesystem::path& folder);

class FreeSpaceBefore {
 public:
  explicit FreeSpaceBefore(const std::filesystem::path& folder);
  ~FreeSpaceBefore();
  FreeSpaceBefore(const FreeSpaceBefore&) = delete;
  FreeSpaceBefore& operator=(const FreeSpaceBefore&) = delete;

 private:
  FreeSpaceBefore* outer_;
  std::filesystem::path folder_;
  std::optional<std::uint64_t> free_;
  friend std::optional<std::uint64_t> free_space_before(const std::filesystem::path& folder);
};

// The path a held descriptor's path (/proc/self/fd/N, or a name in the
// folder it holds) stands for; any other path itself.
std::filesystem::path held_path_target(const std::filesystem::path& path);

// A failed copy of `src` to `dest` (std::filesystem::copy_file's error): the
// disk-full error with the bytes of `src` when the copy ran out of room, else
// the io_error of `dest`.
AppError copy_error(const std::filesystem::path& src, const std::filesystem::path& dest, const std::error_code& ec);

}  // namespace scrivane
