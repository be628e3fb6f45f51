#include "shared/file_write.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

#include <fmt/format.h>

namespace scrivane {

namespace fs = std::filesystem;

Result<void> write_file_replacing(const fs::path& path, std::string_view bytes) {
  // Two writers of one target in this process never share a temporary name.
  static std::atomic<unsigned> counter{0};
  fs::path tmp = path;
  tmp += fmt::format(".{}-{}.tmp", ::getpid(), counter++);
  std::error_code ec;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(AppError::io(fmt::format("{}: 无法创建文件", tmp.string()), errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      const int error = errno;
      out.close();
      fs::remove(tmp, ec);
      return fail(AppError::io(fmt::format("{}: 写入失败", tmp.string()), error));
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    const auto message = fmt::format("{}: {}", path.string(), ec.message());
    const int error = ec.value();
    fs::remove(tmp, ec);
    return fail(AppError::io(message, error));
  }
  return {};
}

}  // namespace scrivane
