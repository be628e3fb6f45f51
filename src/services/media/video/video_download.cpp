/*
 * Streams a clip from a web address into a temporary file next to its destination and renames it
 * into place once the whole body is written. The size cap is applied twice, to the announced
 * length and to the bytes that really arrive. TempFile removes the partial file on every early
 * return, but the open FILE handle is not its concern, so each error path closes that by hand
 * first.
 */
#include "services/media/video/video_download.h"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "services/media/media_files.h"
#include "shared/io_error.h"
#include "shared/text.h"

namespace scrivane::media {
namespace fs = std::filesystem;

tessel::HttpClient http_client_with_timeouts() {
  tessel::HttpLimits limits;
  limits.connect = std::chrono::milliseconds(15'000);
  limits.read_idle = std::chrono::milliseconds(120'000);
  auto client = tessel::HttpClient::build(limits);
  if (client) return *client;
  return tessel::HttpClient();
}

namespace {

AppError download_failed(std::string_view why) { return AppError::custom(fmt::format("下载视频失败: {}", why)); }

bool is_web_address(std::string_view url) {
  const std::string lower = text::ascii_lower(text::trim_whitespace(url));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

std::string too_large(std::uint64_t max_bytes) {
  return fmt::format("视频超过 {} MB 上限，已放弃", max_bytes / (1024 * 1024));
}

// Owns a path on disk, not a handle: the destructor deletes the file unless keep() was called.
class TempFile {
 public:
  explicit TempFile(fs::path path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!kept_) remove_quietly(path_);
  }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

}  // namespace

Result<void> download_video_file(std::string_view url, const fs::path& dest, std::uint64_t max_bytes) {
  if (!is_web_address(url)) return fail(download_failed("视频地址不是 http/https 链接"));
  const tessel::HttpClient client = http_client_with_timeouts();
  auto response = client.send(tessel::HttpRequest::get(std::string(text::trim_whitespace(url))));
  if (!response) return fail(download_failed(tessel::describe_http_failure(response.error())));
  if (!response->is_success()) return fail(AppError::custom(fmt::format("下载视频 HTTP {}", response->status())));
  // Only an early way out that saves a pointless transfer. The header may be absent or unparsable,
  // in which case the count in the loop decides alone.
  if (auto length = response->header("Content-Length")) {
    if (auto n = text::parse_f64(*length); n && *n > static_cast<double>(max_bytes))
      return fail(download_failed(too_large(max_bytes)));
  }

  TempFile temp(TRY(make_temp_beside(dest)));
  std::FILE* out = std::fopen(temp.path().c_str(), "wb");
  if (!out) {
    if (is_no_space(errno)) return fail(no_space_error(temp.path(), std::nullopt, errno));
    return fail(AppError::io(fmt::format("{}: 无法写入", temp.path().string()), errno));
  }
  std::uint64_t total = 0;
  while (true) {
    auto chunk = response->next_chunk();
    if (!chunk) {
      std::fclose(out);
      return fail(AppError::custom(fmt::format("读取视频字节失败: {}", chunk.error().message())));
    }
    // An empty optional marks the end of the body, unlike the failed result above.
    if (!*chunk) break;
    total += (*chunk)->size();
    // Counted before writing, so the temporary file never grows past the cap; a body of exactly
    // max_bytes is accepted.
    if (total > max_bytes) {
      std::fclose(out);
      return fail(download_failed(too_large(max_bytes)));
    }
    if (std::fwrite((*chunk)->data(), 1, (*chunk)->size(), out) != (*chunk)->size()) {
      // Saved first because fclose may overwrite errno.
      const int err = errno;
      std::fclose(out);
      if (auto full = disk_full_error(temp.path(), err, (*chunk)->size())) return fail(std::move(*full));
      return fail(AppError::io(fmt::format("{}: 写入失败", temp.path().string()), err));
    }
  }
  // Closing flushes what stdio still buffers, so a full disk may show only here; ignoring the
  // result could put a truncated clip in place.
  if (std::fclose(out) != 0) {
    const int err = errno;
    if (is_no_space(err)) return fail(no_space_error(temp.path(), std::nullopt, err));
    return fail(AppError::io(fmt::format("{}: 写入失败", temp.path().string()), err));
  }
  std::error_code ec;
  // The temporary file lies beside the destination, so the rename stays within one directory and a
  // reader sees either the old file or the complete new one.
  fs::rename(temp.path(), dest, ec);
  if (ec) return fail(AppError::io(fmt::format("{}: {}", dest.string(), ec.message()), ec.value()));
  // After the rename the temporary path no longer belongs to this download, so the destructor must
  // leave it alone.
  temp.keep();
  return {};
}

}  // namespace scrivane::media
