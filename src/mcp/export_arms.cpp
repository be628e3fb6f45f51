#include "mcp/tool_arms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mcp/answer_paths.h"
#include "mcp/args.h"
#include "mcp/local_files.h"
#include "services/exports/io_records.h"
#include "services/exports/novel/novel_export.h"
#include "services/exports/package/package_export.h"
#include "services/film/assembly/film_build.h"
#include "services/media/video/video_import.h"
#include "shared/file_fence.h"
#include "shared/io_error.h"
#include "shared/local_path.h"
#include "shared/local_time.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDest = "dest";

std::string exists_text() {
  return fmt::format("{} 指向的文件已存在，默认不覆盖；如需覆盖请传 overwrite=true", kDest);
}

// A destination that passed every check: its folder held open, and a new
// file of this program's own (hidden, never followed through a link) made
// inside that descriptor, so nothing swapped in after the check is written
// through. The file takes its final name only once complete, without
// replacing a file unless an overwrite was asked: an existing file is never
// opened for writing, so the bytes of another name of it (a hard link) stay
// as they were.
struct CheckedDest {
  fs::path final_path;
  fs::path data_dir;
  std::string name;
  bool overwrite = false;
  UniqueFd dir;
  PendingExport file;

  // The folder as the user knows it, whose free space a full disk reports.
  fs::path folder() const { return final_path.parent_path(); }
};

RpcResult<CheckedDest> check_export_dest(const McpHost& host, const Json& args,
                                         std::span<const std::string_view> extensions) {
  const std::string given = TRY_RPC(required_text_arg(args, kDest));
  const std::string text = TRY_RPC(require_local_abs_path(given, kDest));
  CheckedDest out;
  if (const Json* v = arg_member(args, "overwrite"); v && !v->is_null()) {
    if (!v->is_boolean()) return rpc_error("overwrite 必须是布尔值 true / false");
    out.overwrite = v->get<bool>();
  }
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
  TRY_RPC(fence_result(refuse_private_path(path, path, kDest, context)));
  // From here on the folder is the one held open: every check reads the
  // descriptor (its real path, its file system), so a folder swapped for a
  // link meanwhile is seen, and nothing after it goes by the folder's name.
  out.dir = UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.dir) {
    if (errno == ENOTDIR) return rpc_error(fmt::format("{} 的父路径不是文件夹", kDest));
    if (errno == ENOENT) return rpc_error(fmt::format("{} 的父目录不存在（不会自动创建，请先建好目录）", kDest));
    return rpc_error(fmt::format("{} 无法解析父目录真实路径：{}", kDest, std::strerror(errno)));
  }
  const auto real_parent = fd_real_path(out.dir.get());
  if (!real_parent) return rpc_error(fmt::format("{} 无法解析父目录真实路径：{}", kDest, std::strerror(ENOENT)));
  TRY_RPC(fence_result(refuse_private_path(path, *real_parent, kDest, context)));
  TRY_RPC(fence_result(refuse_private_path(path, *real_parent / name, kDest, context)));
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
  struct stat at {};
  if (::fstatat(out.dir.get(), name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(at.st_mode)) return rpc_error(fmt::format("{} 本身是符号链接 / 联接点，不允许作为导出目标", kDest));
    if (!S_ISREG(at.st_mode)) return rpc_error(fmt::format("{} 已存在且不是普通文件（目录等不会被覆盖）", kDest));
    TRY_RPC(fence_result(refuse_hard_linked(at.st_nlink, kDest, false)));
    if (!out.overwrite) return rpc_error(exists_text());
    // The name the file system holds it by (a folder that ignores case, an
    // alias) must be the one given.
    // Where no name can be another's, a name that differs is a file moved
    // while it was checked.
    const UniqueFd existing(::openat(out.dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    const auto real_file = existing ? fd_real_path(existing.get()) : std::nullopt;
    const bool same = real_file && ::fstat(existing.get(), &now) == 0 && now.st_dev == at.st_dev && now.st_ino == at.st_ino;
    if (!same || (text::ascii_lower(real_file->filename().string()) != text::ascii_lower(name) &&
                  !folder_may_alias_names(out.dir.get())))
      return rpc_error(fmt::format("{} 在检查期间被移走或换成了别的文件，未作改动；请确认目标后重试", kDest));
    if (text::ascii_lower(real_file->filename().string()) != text::ascii_lower(name))
      return rpc_error(fmt::format(
          "{} 是已存在文件的别名（如 8.3 短文件名），不允许覆盖；请写出该文件的完整文件名", kDest));
  }
  out.file = TRY_RPC(begin_export(out.dir.get(), *real_parent));
  return out;
}

// What `write` makes of what `found` found, or the failure to find it.
template <class T, class F>
Result<void> then_write(Result<T> found, F write) {
  if (!found) return fail(std::move(found).error());
  return write(*found);
}

// The export's answer: the destination exactly as the caller sent it. Only
// a complete file takes the name; a failed one goes.
RpcResult<Json> finish(CheckedDest& dest, Result<void> written, const Json& args) {
  if (written) {
    written = place_export(dest.file, dest.name, dest.overwrite, dest.final_path);
    if (!written && written.error().cause_code() == EEXIST) return rpc_error(exists_text());
  } else {
    discard_export(dest.file);
  }
  if (!written) return std::unexpected(to_mcp_error(written.error()));
  return Json{{"ok", true}, {"dest", *arg_member(args, kDest)}};
}

// Written out, as every export: the destination is checked, held and placed whole.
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
  CheckedDest dest = TRY_RPC(check_export_dest(host, args, allowed));
  const FreeSpaceBefore room(dest.folder());
  auto copied = then_write(media::exportable_media_file(dest.data_dir, rel),
      [&](const fs::path& src) { return copy_into_pending(src, dest.file, dest.final_path); });
  return finish(dest, std::move(copied), args);
}

// Written out: a held destination (check_export_dest).
RpcResult<Json> export_chapter_film(const McpHost& host, const Json& args, const McpCaller&) {
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  static constexpr std::string_view kMp4[] = {"mp4"};
  CheckedDest dest = TRY_RPC(check_export_dest(host, args, kMp4));
  const FreeSpaceBefore room(dest.folder());
  auto copied = then_write(film::chapter_film_file(host.services(), chapter_id),
      [&](const fs::path& film) { return copy_into_pending(film, dest.file, dest.final_path); });
  return finish(dest, std::move(copied), args);
}

// Written out: a held destination, and the format decides the extension.
RpcResult<Json> export_novel(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  const std::string format = TRY_RPC(required_text_arg(args, "format"));
  if (format != "txt" && format != "md" && format != "zip")
    return rpc_error(fmt::format("format 只能是 txt / md / zip，收到「{}」", text::truncate_32_with_ellipsis(format)));
  const std::array<std::string_view, 1> allowed{format};
  CheckedDest dest = TRY_RPC(check_export_dest(host, args, allowed));
  // The page's options record, its members flat among the tool's arguments.
  const auto options = TRY_RPC(read_tool_record<exports::ExportOptions>(args));
  const FreeSpaceBefore room(dest.folder());
  auto written = then_write(exports::novel_file_bytes(host.db(), project_id, format, options),
      [&](const std::string& bytes) { return write_pending(dest.file, bytes); });
  return finish(dest, std::move(written), args);
}

// Written out: a held destination, the package written into it.
RpcResult<Json> export_project_package(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  const bool include_media = TRY_RPC(typed_flag_arg(args, "includeMedia")).value_or(true);
  static constexpr std::string_view kZip[] = {"zip"};
  CheckedDest dest = TRY_RPC(check_export_dest(host, args, kZip));
  const FreeSpaceBefore room(dest.folder());
  return finish(dest,
                exports::write_project_package_into(host.services(), project_id, dest.file, include_media,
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
