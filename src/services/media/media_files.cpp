#include "services/media/media_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "shared/media_path.h"

namespace scrivane::media {
namespace fs = std::filesystem;

namespace {
constexpr int kMaxNumbered = 10000;

AppError errno_error(const fs::path& path, int err) {
  return AppError::io(fmt::format("{}: {}", path.string(), std::strerror(err)), err);
}
}  // namespace

std::string shot_video_folder(std::int64_t project_id, std::int64_t chapter_id) {
  return fmt::format("storyboard_videos/{}/{}", project_id, chapter_id);
}

Result<ClaimedFile> claim_media_file(const fs::path& data_dir, std::string_view folder_rel, std::string_view stem,
                                     std::string_view tail) {
  const fs::path folder = TRY(resolve_media_path(data_dir, folder_rel));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(AppError::io(fmt::format("{}: {}", folder.string(), ec.message()), ec.value()));
  for (int n = 1; n <= kMaxNumbered; ++n) {
    const std::string name = n == 1 ? fmt::format("{}{}", stem, tail) : fmt::format("{}_{}{}", stem, n, tail);
    const std::string rel = fmt::format("{}/{}", folder_rel, name);
    const fs::path abs = TRY(resolve_media_path(data_dir, rel));
    const int fd = ::open(abs.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return ClaimedFile{rel, abs};
    }
    if (errno != EEXIST) return fail(errno_error(abs, errno));
  }
  return fail(AppError::custom("同名文件过多，无法分配新的视频文件名"));
}

Result<void> settle_into(const fs::path& temp, const ClaimedFile& claimed) {
  if (::rename(temp.c_str(), claimed.abs.c_str()) != 0) {
    const int err = errno;
    remove_quietly(temp);
    remove_quietly(claimed.abs);
    return fail(errno_error(claimed.abs, err));
  }
  return {};
}

Result<fs::path> make_temp_beside(const fs::path& near) {
  std::error_code ec;
  fs::create_directories(near.parent_path(), ec);
  if (ec) return fail(AppError::io(fmt::format("{}: {}", near.parent_path().string(), ec.message()), ec.value()));
  std::string pattern = (near.parent_path() / (near.filename().string() + ".part-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail(errno_error(pattern, errno));
  ::close(fd);
  return fs::path(pattern);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace scrivane::media
