/*
 * Finds a usable ffmpeg or installs one from an archive. The source comes from the settings or the
 * build, and the archive is streamed to a temporary file in the bin folder, checked against its
 * SHA-256, unpacked to a second temporary file, run once and only then renamed into place. Each
 * step relies on the one before it, and an early return lets the file guards remove what was
 * written. A process-wide lock keeps installs from overlapping, while progress events report the
 * phases to the caller's sink.
 */
#include "services/media/ffmpeg_download.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "services/media/ffmpeg.h"
#include "shared/digest.h"
#include "shared/io_error.h"
#include "shared/text.h"
#include "tessel/client.h"

// The build may name a default archive and its digest; without them only a
// configured address is fetched.
#ifndef SCRIVANE_FFMPEG_DEFAULT_URL
#define SCRIVANE_FFMPEG_DEFAULT_URL ""
#endif
#ifndef SCRIVANE_FFMPEG_DEFAULT_SHA256
#define SCRIVANE_FFMPEG_DEFAULT_SHA256 ""
#endif

namespace scrivane::media {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExeName = "ffmpeg";

void progress(EventSink& events, std::string_view phase, std::string_view message) {
  nlohmann::ordered_json payload;
  payload["phase"] = phase;
  payload["message"] = message;
  emit_quietly(events, kFfmpegProgressEvent, payload);
}

// Sends the "failed" event and builds the error in one step; the two texts may differ, the event
// being the shorter.
AppError failed(EventSink& events, std::string_view event_message, std::string error_message) {
  progress(events, "failed", event_message);
  return AppError::custom(std::move(error_message));
}

// A file that is removed unless it was kept.
class TempFile {
 public:
  explicit TempFile(fs::path path) : path_(std::move(path)) {}
  // The error code overload keeps the destructor from throwing, and a file that was never created
  // is no problem.
  ~TempFile() {
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // An empty path is the sign for the destructor to remove nothing.
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

// The process id separates running programs and the counter separates calls within one: process
// 4242 gets ".ffmpeg-archive.4242-0.tmp", then ".ffmpeg.4242-1.tmp". The caller passes the
// target's own folder, so the final rename stays within one directory.
fs::path unique_temp(const fs::path& dir, std::string_view what) {
  static std::atomic<unsigned> counter{0};
  return dir / fmt::format(".{}.{}-{}.tmp", what, ::getpid(), counter++);
}

struct Source {
  std::string url;
  std::string sha256;
};

// Lets a digest pasted in capitals or with spaces around it pass is_hex_digest, which accepts
// lower case only.
std::string lower_trimmed(std::string_view s) { return text::ascii_lower(text::trim_whitespace(s)); }

// A failed read, a missing key and a blank value all count as not set.
std::optional<std::string> setting(db::SharedDb& db, std::string_view key) {
  auto value = db::read_app_config_value(db, key);
  if (!value || !*value || text::is_blank(**value)) return std::nullopt;
  return **value;
}

// A configured address without a digest is an error and does not fall back to the build's default,
// so the user's setting is not silently replaced.
Result<Source> choose_source(db::SharedDb& db) {
  if (auto url = setting(db, kFfmpegUrlKey)) {
    auto digest = setting(db, kFfmpegSha256Key);
    if (!digest)
      return fail(AppError::custom(
          "已设置 ffmpeg_download_url，但没有设置 ffmpeg_download_sha256（压缩包的 SHA-256）；为安全起见不会下载。"
          "也可以直接安装 ffmpeg（Debian/Ubuntu：sudo apt install ffmpeg）"));
    return Source{*url, lower_trimmed(*digest)};
  }
  std::string_view url = SCRIVANE_FFMPEG_DEFAULT_URL;
  if (url.empty())
    return fail(AppError::custom(
        "未找到 ffmpeg。请安装 ffmpeg（Debian/Ubuntu：sudo apt install ffmpeg），"
        "或在 设置 配置 ffmpeg_download_url 与 ffmpeg_download_sha256 后再试"));
  return Source{std::string(url), lower_trimmed(SCRIVANE_FFMPEG_DEFAULT_SHA256)};
}

// Plain http is accepted for this machine only. The host part ends at the first "/", "?" or "#"
// and must equal a listed name or continue with a colon: "localhost:8080/a.zip" passes,
// "localhost.example" does not.
bool is_loopback_http(std::string_view url) {
  if (!url.starts_with("http://")) return false;
  std::string_view rest = url.substr(7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) return false;  // no credentials tricks
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"})
    if (rest == host || (rest.starts_with(host) && rest.size() > host.size() && rest[host.size()] == ':'))
      return true;
  return false;
}

// Expects input already in lower case; 64 hex digits are the 256 bits of a SHA-256.
bool is_hex_digest(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Streams the body into `dest` under the size cap.
Result<void> download(const Source& src, const fs::path& dest, EventSink& events, const FfmpegDownloadLimits& limits) {
  auto client = tessel::HttpClient::build({std::chrono::seconds(15), std::nullopt, std::chrono::seconds(120)});
  if (!client) return fail(AppError::custom(fmt::format("下载 ffmpeg 失败: {}", tessel::describe_http_failure(client.error()))));
  auto response = client->send(tessel::HttpRequest::get(src.url));
  if (!response)
    return fail(AppError::custom(fmt::format("下载 ffmpeg 失败: {}", tessel::describe_http_failure(response.error()))));
  if (!response->is_success()) {
    const int status = response->status();
    return fail(failed(events, fmt::format("下载 ffmpeg HTTP {}", status),
                       fmt::format("下载 ffmpeg HTTP {}（可在 设置 配置 ffmpeg_download_url 换镜像）", status)));
  }
  // Rounds the cap up to whole MB for the message: a cap of 1.5 MB reads as 2, and a tiny one does
  // not read as 0.
  const std::string too_big = fmt::format("ffmpeg 压缩包超过 {} MB，已放弃下载", (limits.max_archive_bytes + (1 << 20) - 1) >> 20);
  // The declared length only allows giving up early. A missing or unreadable one is passed over,
  // because the running total below enforces the cap on what really arrives.
  if (auto length = response->header("content-length")) {
    std::uint64_t n = 0;
    auto [end, err] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (err == std::errc() && n > limits.max_archive_bytes)
      return fail(failed(events, too_big, too_big));
  }
  std::ofstream out(dest, std::ios::binary | std::ios::trunc);
  if (!out) return fail(io_error(dest.native(), errno, OsErrorNumber::Append));
  std::uint64_t total = 0;
  while (true) {
    auto chunk = response->next_chunk();
    if (!chunk)
      return fail(AppError::custom(fmt::format("读取 ffmpeg 下载内容失败: {}", tessel::describe_http_failure(chunk.error()))));
    // A chunk result without a value marks the end of the body.
    if (!*chunk) break;
    total += (*chunk)->size();
    // Counted before the write, so the file on disk never grows beyond the cap.
    if (total > limits.max_archive_bytes) return fail(failed(events, too_big, too_big));
    out.write((*chunk)->data(), static_cast<std::streamsize>((*chunk)->size()));
    if (!out) return fail(io_error(dest.native(), errno, OsErrorNumber::Append));
  }
  // Closing flushes the last buffered bytes, so a write error such as a full disk may show only
  // here.
  out.close();
  if (!out) return fail(io_error(dest.native(), errno, OsErrorNumber::Append));
  return {};
}

// Lets unique_ptr free the reader on every return path of extract.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Copies the archive's "ffmpeg" (by the last part of its name, case
// counting, folders and links passed over) to `dest`; false when there is none.
Result<bool> extract(const fs::path& archive_path, bool tar_xz, const fs::path& dest, const FfmpegDownloadLimits& limits) {
  const char* open_error = tar_xz ? "解压 ffmpeg xz 失败: {}" : "解析 ffmpeg 压缩包失败: {}";
  const char* entry_error = tar_xz ? "读取 tar 条目失败: {}" : "读取压缩包条目失败: {}";
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (tar_xz) {
    archive_read_support_filter_xz(a.get());
    archive_read_support_format_tar(a.get());
  } else {
    archive_read_support_format_zip(a.get());
  }
  // libarchive may have no message to give, hence the substitute text.
  auto why = [&] { return std::string(archive_error_string(a.get()) ? archive_error_string(a.get()) : "未知错误"); };
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    return fail(AppError::custom(fmt::format(fmt::runtime(open_error), why())));
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) return false;
    // libarchive's codes are negative and fall with severity, so warnings and retries go on while
    // failed and fatal results stop here.
    if (r < ARCHIVE_WARN) return fail(AppError::custom(fmt::format(fmt::runtime(entry_error), why())));
    // Skipping without reading is enough: the next header call passes over the entry's data.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;  // folders, links, devices
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    if (!raw) continue;
    std::string name = raw;
    // Some zip files separate folders with backslashes; "bin\ffmpeg" must still yield "ffmpeg" as
    // its last part.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (std::string_view(name).substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1) != kExeName)
      continue;
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    if (!out) return fail(io_error(dest.native(), errno, OsErrorNumber::Append));
    std::uint64_t total = 0;
    char buf[8192];
    while (true) {
      la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        // libarchive reports this when the operation may be tried again, so it is not taken as a
        // broken archive.
        if (n == ARCHIVE_RETRY) continue;
        return fail(AppError::custom(fmt::format(fmt::runtime(entry_error), why())));
      }
      total += static_cast<std::uint64_t>(n);
      // Caps the unpacked size separately, since a small archive can expand to a very large file.
      if (total > limits.max_program_bytes)
        return fail(AppError::custom(fmt::format(fmt::runtime(entry_error), "ffmpeg 文件过大")));
      out.write(buf, n);
      if (!out) return fail(io_error(dest.native(), errno, OsErrorNumber::Append));
    }
    out.close();
    if (!out) return fail(io_error(dest.native(), errno, OsErrorNumber::Append));
    return true;
  }
}

// Address and digest are checked before any folder is made or request sent. The target is touched
// only by the last step, so a failure on the way leaves it as it was.
Result<std::string> fetch(const fs::path& data_dir, EventSink& events, const Source& src,
                          const FfmpegDownloadLimits& limits) {
  if (!src.url.starts_with("https://") && !is_loopback_http(src.url))
    return fail(AppError::custom(fmt::format("ffmpeg 下载地址必须是 https：{}", src.url)));
  if (!is_hex_digest(src.sha256))
    return fail(AppError::custom("ffmpeg_download_sha256 必须是 64 位十六进制的 SHA-256"));

  const fs::path target = media::ffmpeg_bin_path(data_dir);
  const fs::path bin = target.parent_path();
  std::error_code ec;
  fs::create_directories(bin, ec);
  if (ec) return fail(io_error(bin.string(), ec.value(), OsErrorNumber::Append));

  progress(events, "downloading", "正在下载 ffmpeg（首次较慢，约 40-160MB）…");
  TempFile archive_file(unique_temp(bin, "ffmpeg-archive"));
  TRY(download(src, archive_file.path(), events, limits));
  // Hashes the file as it lies on disk, before libarchive parses any of it. An unreadable file
  // counts as a mismatch.
  auto digest = sha256_file_hex(archive_file.path());
  if (!digest || *digest != src.sha256)
    return fail(failed(events, "ffmpeg 压缩包校验失败（SHA-256 不一致）",
                       fmt::format("ffmpeg 压缩包的 SHA-256 与设置不一致（应为 {}，实为 {}），已删除", src.sha256,
                                   digest.value_or("无法读取"))));

  progress(events, "extracting", "正在解压 ffmpeg…");
  TempFile program(unique_temp(bin, "ffmpeg"));
  // The ending of the address alone picks the format: ".tar.xz", otherwise zip.
  const bool tar_xz = src.url.ends_with(".tar.xz");
  if (!TRY(extract(archive_file.path(), tar_xz, program.path(), limits)))
    return fail(failed(events, "压缩包内未找到 ffmpeg 可执行文件", "ffmpeg 压缩包内未找到可执行文件"));
  // A file created through ofstream has no execute permission, and the trial run below needs it.
  if (::chmod(program.path().c_str(), 0755) != 0) return fail(io_error(program.path().native(), errno, OsErrorNumber::Append));
  // Only a program that answers is put in place: a broken one in bin would
  // be taken by every later search.
  if (auto answer = media::run_ffmpeg_with_timeout(program.path().string(), {"-version"}, std::chrono::seconds(30));
      !answer)
    return fail(failed(events, "下载的 ffmpeg 无法运行",
                       fmt::format("下载的 ffmpeg 无法运行，已删除（{}）", answer.error().display())));
  // Within one file system the rename replaces the target in one step, so a concurrent search sees
  // no half-written program.
  fs::rename(program.path(), target, ec);
  if (ec) return fail(io_error(target.string(), ec.value(), OsErrorNumber::Append));
  // The temporary name no longer exists, so the guard is released; had the rename failed, it would
  // have deleted the file.
  program.keep();
  progress(events, "done", "ffmpeg 已就绪");
  return target.string();
}

}  // namespace

// The first search takes no lock, so callers that already have an ffmpeg do not wait for a running
// download.
Result<std::string> ensure_ffmpeg_installed(const ServiceContext& ctx, const FfmpegDownloadLimits& limits) {
  const fs::path& data_dir = ctx.data_dir;
  db::SharedDb& db = ctx.db;
  EventSink& events = ctx.events;
  if (auto found = media::locate_ffmpeg(data_dir)) return found->path;
  // One download at a time; whoever waited finds the finished one.
  static std::mutex single_flight;
  // Held until fetch returns, hence for the whole download, unpacking and trial run. The search is
  // repeated under it because another thread may have finished an install in the meantime.
  std::lock_guard lock(single_flight);
  if (auto found = media::locate_ffmpeg(data_dir)) return found->path;
  auto src = TRY(choose_source(db));
  return fetch(data_dir, events, src, limits);
}

}  // namespace scrivane::media
