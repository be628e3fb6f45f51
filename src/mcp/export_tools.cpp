#include "mcp/tool_arms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mcp/answer_paths.h"
#include "mcp/args.h"
#include "services/exports/io_records.h"
#include "services/exports/novel/novel_export.h"
#include "services/exports/package/package_export.h"
#include "services/film/assembly/film_build.h"
#include "services/media/video/video_import.h"
#include "shared/io_error.h"
#include "shared/local_path.h"
#include "shared/local_time.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDest = "dest";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string proc_fd(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

std::optional<fs::path> fd_real_path(int fd) {
  std::array<char, PATH_MAX> buf{};
  const ssize_t n = ::readlink(proc_fd(fd).c_str(), buf.data(), buf.size() - 1);
  if (n <= 0) return std::nullopt;
  return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
}

// How an export puts its bytes at the destination.
enum class DestWrite {
  // Into the file the check hands it (an overwrite: a new file beside the
  // name, renamed over it once written).
  Into,
  // Beside the name, replacing it by a rename of its own.
  Beside,
};

// A destination that passed every check: the parent folder held open, and
// the file written claimed through that folder without following a link, so
// nothing swapped in after the check is written through. An existing file is
// never opened for writing: an overwrite replaces the name, so the bytes of
// another name of the same file (a hard link) stay as they were.
struct CheckedDest {
  fs::path final_path;
  fs::path data_dir;
  std::string name;
  // Set: the claimed file's own name, renamed over `name` once written.
  std::string temp;
  Fd dir, file;
  bool created = false;
  struct stat claimed {};

  // The claimed file itself, for operations that write into the file.
  fs::path into_file() const { return proc_fd(file.get()); }
  // The name inside the held folder, for operations that write beside it
  // and rename over it.
  fs::path in_folder() const { return fs::path(proc_fd(dir.get())) / name; }

  // After a successful operation: the written file takes the name.
  Result<void> commit() const {
    if (temp.empty()) return {};
    if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0) return {};
    return fail(io_error(final_path.string(), errno));
  }

  // After a failed operation: a file this check created and that is still
  // the one it created goes again; whatever was there before stays.
  void discard() const {
    if (!created) return;
    const std::string& own = temp.empty() ? name : temp;
    struct stat now {};
    if (::fstatat(dir.get(), own.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == claimed.st_dev &&
        now.st_ino == claimed.st_ino)
      ::unlinkat(dir.get(), own.c_str(), 0);
  }
};

// A new file in the held folder under a hidden name of its own; EEXIST
// moves on to the next name, so nothing planted there is written through.
int open_temp_beside(int dir, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = fmt::format(".scrivane-export-{}-{}.tmp", ::getpid(), counter++);
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

RpcResult<CheckedDest> check_export_dest(const McpHost& host, const Json& args,
                                         std::span<const std::string_view> extensions, DestWrite write) {
  const std::string given = TRY_RPC(required_text_arg(args, kDest));
  const std::string text = TRY_RPC(require_local_abs_path(given, kDest));
  bool overwrite = false;
  if (const Json* v = arg_member(args, "overwrite"); v && !v->is_null()) {
    if (!v->is_boolean()) return rpc_error("overwrite 必须是布尔值 true / false");
    overwrite = v->get<bool>();
  }
  CheckedDest out;
  out.data_dir = TRY_RPC(rpc_app_data_dir(host));
  const LocalFileContext context = local_file_context(host);

  const fs::path path(text);
  const std::string name = path.filename().string();
  if (name.empty() || utf8_lossy(name) != name) return rpc_error(fmt::format("{} 缺少文件名", kDest));
  if (is_invalid_windows_file_name(name) || name.find_first_of(":\\") != std::string::npos)
    return rpc_error(fmt::format("{} 的文件名不合法（保留设备名、非法字符或以点 / 空格结尾）", kDest));
  if (!has_allowed_extension(name, extensions))
    return rpc_error(fmt::format("{} 的扩展名不允许（这个工具只能导出为 {}）", kDest, join_extensions(extensions)));
  const fs::path parent = path.parent_path();
  if (parent.empty()) return rpc_error(fmt::format("{} 缺少父目录", kDest));

  if (auto links = check_local_path(parent, kDest); !links.accepted()) {
    if (links.outcome == LocalPathCheck::Outcome::Network)
      return rpc_denied(fmt::format("{} 的父目录实际指向网络位置，请导出到本机磁盘", kDest));
    return rpc_error(links.message);
  }
  TRY_RPC(refuse_private_path(path, path, kDest, context));
  struct stat st {};
  if (::stat(parent.c_str(), &st) != 0)
    return rpc_error(fmt::format("{} 的父目录不存在（不会自动创建，请先建好目录）", kDest));
  if (!S_ISDIR(st.st_mode)) return rpc_error(fmt::format("{} 的父路径不是文件夹", kDest));
  char* resolved = ::realpath(parent.c_str(), nullptr);
  if (!resolved) return rpc_error(fmt::format("{} 无法解析父目录真实路径：{}", kDest, std::strerror(errno)));
  const fs::path resolved_parent(resolved);
  std::free(resolved);
  // From here on the folder is the one held open: its real path is read back
  // from the descriptor, so a folder swapped for a link meanwhile is seen.
  out.dir = Fd(::open(resolved_parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.dir) return rpc_error(fmt::format("{} 无法解析父目录真实路径：{}", kDest, std::strerror(errno)));
  const auto real_parent = fd_real_path(out.dir.get());
  if (!real_parent) return rpc_error(fmt::format("{} 无法解析父目录真实路径：{}", kDest, std::strerror(errno)));
  TRY_RPC(refuse_private_path(path, *real_parent / name, kDest, context));
  struct statfs sfs {};
  if (::fstatfs(out.dir.get(), &sfs) == 0 && is_network_fs_magic(static_cast<std::int64_t>(sfs.f_type)))
    return rpc_denied(fmt::format("{} 的父目录实际指向网络位置，请导出到本机磁盘", kDest));
  for (const auto& dir : context.protected_dirs) {
    std::error_code ec;
    const fs::path real_dir = fs::canonical(dir, ec);
    if (ec == std::errc::no_such_file_or_directory) continue;
    if (ec) return rpc_error(fmt::format("无法解析应用目录：{}", ec.message()));
    if (path_inside(*real_parent, real_dir))
      return rpc_error(fmt::format(
          "{} 不能落在应用自己的目录之内（应用数据 / 本地数据 / 日志 / 缓存目录，那里存放数据库、密钥、端点令牌与浏览器数据），请选择应用之外的目录",
          kDest));
  }

  out.name = name;
  out.final_path = *real_parent / name;
  const std::string exists_text =
      fmt::format("{} 指向的文件已存在，默认不覆盖；如需覆盖请传 overwrite=true", kDest);
  const std::string link_text = fmt::format("{} 本身是符号链接 / 联接点，不允许作为导出目标", kDest);
  const std::string other_text = fmt::format("{} 已存在且不是普通文件（目录等不会被覆盖）", kDest);
  struct stat at {};
  const bool existed = ::fstatat(out.dir.get(), name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed) {
    if (S_ISLNK(at.st_mode)) return rpc_error(link_text);
    if (!S_ISREG(at.st_mode)) return rpc_error(other_text);
    TRY_RPC(refuse_hard_linked(at.st_nlink, kDest, false));
    if (!overwrite) return rpc_error(exists_text);
    char* real_file = ::realpath(out.final_path.c_str(), nullptr);
    const bool same_name =
        real_file && text::ascii_lower(fs::path(real_file).filename().string()) == text::ascii_lower(name);
    std::free(real_file);
    if (!same_name)
      return rpc_error(fmt::format(
          "{} 是已存在文件的别名（如 8.3 短文件名），不允许覆盖；请写出该文件的完整文件名", kDest));
  }
  // An overwrite never opens the file there: a Beside operation renames over
  // the name itself, an Into one gets a new file that commit() renames.
  if (overwrite) {
    if (write == DestWrite::Beside) return out;
    out.file = Fd(open_temp_beside(out.dir.get(), out.temp));
    if (!out.file || ::fstat(out.file.get(), &out.claimed) != 0)
      return rpc_error(fmt::format("IO 错误: {}: {}", out.final_path.string(), std::strerror(errno)));
    out.created = true;
    return out;
  }
  // O_NONBLOCK: a FIFO put there after the look above must not hang the call.
  out.file = Fd(::openat(out.dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         0644));
  if (!out.file) {
    switch (errno) {
      case EEXIST: return rpc_error(exists_text);
      case ELOOP: return rpc_error(link_text);
      case EISDIR:
      case ENXIO: return rpc_error(other_text);
      default: return rpc_error(fmt::format("IO 错误: {}: {}", out.final_path.string(), std::strerror(errno)));
    }
  }
  if (::fstat(out.file.get(), &out.claimed) != 0 || !S_ISREG(out.claimed.st_mode)) return rpc_error(other_text);
  out.created = true;
  return out;
}

// The export's answer: the destination exactly as the caller sent it.
RpcResult<Json> finish(const CheckedDest& dest, Result<void> written, const Json& args) {
  if (written) written = dest.commit();
  if (!written) {
    dest.discard();
    return std::unexpected(to_mcp_error(written.error()));
  }
  return Json{{"ok", true}, {"dest", *arg_member(args, kDest)}};
}

RpcResult<Json> export_media_file(const McpHost& host, const Json& args, const McpCaller&) {
  const std::string rel = TRY_RPC(required_text_arg(args, "relPath"));
  const std::string file = fs::path(std::string(text::trim_whitespace(rel))).filename().string();
  const auto dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : text::ascii_lower(file.substr(dot + 1));
  static constexpr std::string_view kSame[] = {"png", "webp", "gif", "mp4", "mov", "webm", "mkv",
                                               "m4v", "mp3", "wav", "m4a", "aac", "ogg", "flac"};
  static constexpr std::string_view kJpeg[] = {"jpg", "jpeg"};
  std::vector<std::string_view> allowed;
  if (ext == "jpg" || ext == "jpeg") allowed.assign(std::begin(kJpeg), std::end(kJpeg));
  for (auto e : kSame)
    if (e == ext) allowed.push_back(e);
  if (allowed.empty()) return rpc_error("relPath 不是可导出的媒体文件（只支持图片 / 视频 / 音频产物）");
  const CheckedDest dest = TRY_RPC(check_export_dest(host, args, allowed, DestWrite::Into));
  return finish(dest, media::copy_media_file(dest.data_dir, rel, dest.into_file()), args);
}

RpcResult<Json> export_chapter_film(const McpHost& host, const Json& args, const McpCaller&) {
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  static constexpr std::string_view kMp4[] = {"mp4"};
  const CheckedDest dest = TRY_RPC(check_export_dest(host, args, kMp4, DestWrite::Into));
  return finish(dest, film::copy_chapter_film(host.services(), chapter_id, dest.into_file()), args);
}

RpcResult<Json> export_novel(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  const std::string format = TRY_RPC(required_text_arg(args, "format"));
  if (format != "txt" && format != "md" && format != "zip")
    return rpc_error(fmt::format("format 只能是 txt / md / zip，收到「{}」", truncate_32_with_ellipsis(format)));
  const std::array<std::string_view, 1> allowed{format};
  const CheckedDest dest = TRY_RPC(check_export_dest(host, args, allowed, DestWrite::Beside));
  // The page's options record, its members flat among the tool's arguments.
  const auto options = TRY_RPC(read_tool_record<exports::ExportOptions>(args));
  return finish(dest, exports::export_novel_to_file(host.db(), project_id, format, dest.in_folder(), options),
                args);
}

RpcResult<Json> export_project_package(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  const bool include_media = flag_arg(args, "includeMedia", true);
  static constexpr std::string_view kZip[] = {"zip"};
  const CheckedDest dest = TRY_RPC(check_export_dest(host, args, kZip, DestWrite::Beside));
  return finish(dest,
                exports::write_project_package(host.services(), project_id, dest.in_folder(), include_media,
                                               format_local_now("%Y-%m-%d %H:%M:%S")),
                args);
}

constexpr ToolArm kArms[] = {
    {"export_media_file", export_media_file},
    {"export_chapter_film", export_chapter_film},
    {"export_novel", export_novel},
    {"export_project_package", export_project_package},
};

}  // namespace

std::span<const ToolArm> export_arms() { return kArms; }

}  // namespace scrivane::mcp
