// Writing whole files. A replaced file is seen by readers with its old bytes
// or its new ones, never a part: the bytes go to a temporary file beside the
// target, which is then renamed over it. A new file is created exclusively,
// never over one that exists, and removed again when its write fails.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "shared/error.h"

namespace scrivane {

// Io error when the temporary file cannot be written or renamed; the
// temporary file is removed on every failure.
Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

// The same for a file that holds a secret or belongs to the user: the
// temporary ".{name}.{pid}.tmp" is created with `mode` set outright (the
// umask could only narrow it) before the first byte goes in, and flushed to
// the disk before the rename; with `sync_folder` the folder's entry is
// flushed too. Errors name the temporary file (the rename's: the target).
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600,
                                bool sync_folder = false);

// Writes all of `size` bytes to `fd`, again after an interruption; the errno
// of a failure (EIO for a write that takes nothing), else 0.
int write_all(int fd, const char* data, std::size_t size);
// Copies the rest of `in` to `out`; the errno of a failure, else 0, with
// `read_failed` (when given) set when it was the read.
int copy_all(int in, int out, bool* read_failed = nullptr);

struct NewFileOptions {
  unsigned mode = 0644;
  bool sync = false;  // flushed to the disk before the call answers
  // Set: a write that fails for want of space says so naming this folder
  // (the user's folder of a file written in a hidden one), whatever number
  // the file system gave; unset: every failure is the io_error of the file.
  std::optional<std::filesystem::path> full_disk_folder = std::nullopt;
};

// `path` created exclusively and holding `bytes`.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                            const NewFileOptions& options = {});
// `dest` created exclusively and holding a copy of `src`; a failure on
// either side is named by `dest`.
Result<void> copy_to_new_file(const std::filesystem::path& src, const std::filesystem::path& dest,
                              const NewFileOptions& options = {});

}  // namespace scrivane
