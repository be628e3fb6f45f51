// Files that a path from outside names (a file the user picked, a package,
// the video editor's drafts): a FIFO would block open() and a device would
// stream without end, so the file is opened without blocking, must be a
// regular file by fstat of that very descriptor, and is read up to a cap.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "shared/error.h"

namespace scrivane {

struct FileReadFailure {
  enum class Kind : std::uint8_t {
    Open,        // open() or fstat() failed: os_error
    Directory,   // a folder
    NotRegular,  // a FIFO, device, socket
    TooLarge,    // size: its size (or what was read) beyond the cap
    Read,        // read() failed: os_error
  };
  Kind kind;
  int os_error = 0;
  std::uint64_t size = 0;
};

// A descriptor (close-on-exec, blocking again) of the regular file at `path`.
std::expected<int, FileReadFailure> open_regular_file(const std::filesystem::path& path);

// The whole regular file, refused when larger than `max_bytes` (also when it
// grows past them while it is read).
std::expected<std::string, FileReadFailure> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes);

// A picture becomes a data URL (for the page or an image service) only up to
// 20 MiB: the Base64 text of one stays under 27 MiB, whatever a package or a
// stored path put in its place.
inline constexpr std::uint64_t kDataUrlFileMax = 20'971'520;

// The whole regular file for a data URL: InvalidInput "图片过大（超过 20MB）"
// beyond kDataUrlFileMax (exactly that many bytes are read), otherwise an Io
// error naming the path when it cannot be opened or read.
Result<std::string> read_data_url_file(const std::filesystem::path& path);

}  // namespace scrivane
