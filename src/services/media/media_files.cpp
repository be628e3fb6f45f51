/*
 * Gives finished media a file of its own in steps that callers combine: claim a result name, fill
 * it directly or through a temporary file beside it, and remove what a failure leaves behind.
 */
#include "services/media/media_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "shared/io_error.h"
#include "shared/media_path.h"

namespace scrivane::media {
namespace fs = std::filesystem;

std::string shot_video_folder(std::int64_t project_id, std::int64_t chapter_id) {
  return fmt::format("storyboard_videos/{}/{}", project_id, chapter_id);
}

Result<ClaimedFile> claim_media_file(const fs::path& data_dir, std::string_view folder_rel, std::string_view stem,
                                     std::string_view tail) {
  return claim_new_media_file(data_dir, folder_rel, [&](int n) { return numbered_file_name(stem, tail, n); }, "视频文件");
}

Result<void> settle_into(const fs::path& temp, const ClaimedFile& claimed) {
  // The rename replaces the claimed file in one step, which works only within one filesystem.
  if (::rename(temp.c_str(), claimed.abs.c_str()) != 0) {
    // Saved first, because the removals below may overwrite errno.
    const int err = errno;
    remove_quietly(temp);
    remove_quietly(claimed.abs);
    return fail(io_error(claimed.abs.native(), err));
  }
  return {};
}

Result<fs::path> make_temp_beside(const fs::path& near) {
  std::error_code ec;
  fs::create_directories(near.parent_path(), ec);
  if (ec) return fail(io_error(near.parent_path().string(), ec));
  // mkstemp needs the six X at the end and writes the real name into this string, which therefore
  // also serves as the result.
  std::string pattern = (near.parent_path() / (near.filename().string() + ".part-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail(io_error(pattern, errno));
  ::close(fd);
  return fs::path(pattern);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace scrivane::media
