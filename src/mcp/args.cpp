#include "mcp/args.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "services/works/project.h"
#include "shared/camel_case.h"
#include "shared/local_path.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::mcp {
namespace fs = std::filesystem;
namespace {

bool fits_i64(const Json& v) {
  return v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX);
}

std::string network_text(std::string_view name) {
  return fmt::format(
      "{} 不允许使用网络共享（UNC）或设备路径（\\\\、//、\\\\?\\、\\\\.\\、\\??\\ 开头），请先把文件放到本机磁盘", name);
}

std::string absolute_text(std::string_view name) {
  return fmt::format("{} 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）", name);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::int64_t> statfs_type(const fs::path& path) {
  struct statfs st {};
  if (::statfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.f_type);
}

fs::path xdg_dir(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v);
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) / fallback : fs::path();
}

}  // namespace

std::string join_extensions(std::span<const std::string_view> extensions) {
  std::string out;
  for (auto e : extensions) out += (out.empty() ? "" : " / ") + std::string(e);
  return out;
}

bool path_inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

const Json* arg_member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

bool flag_arg(const Json& args, std::string_view key, bool fallback) {
  const Json* v = arg_member(args, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string camel_case_key(std::string_view key) { return camel_case(key); }

namespace detail {

std::optional<std::string> ToolRecordReader::key_of(std::string_view key) const {
  if (std::ranges::find(unread_, key) != unread_.end()) return std::nullopt;
  return camel_case_key(key);
}

void ToolRecordKeys::add(std::string_view key) {
  if (std::ranges::find(unread, key) == unread.end()) keys.push_back(camel_case_key(key));
}

void ToolRecordReader::opt(const char* key, std::optional<Count>& out) {
  take(key, out, [](const Json& args, std::string_view arg) -> std::optional<Count> {
    const auto n = lenient_count_arg(args, arg);
    if (!n) return std::nullopt;
    return static_cast<Count>(*n);  // the low 32 bits
  });
}

// A flag that is not a boolean keeps the field's value: the record's
// default when read, the stored value as an overlay.
void ToolRecordReader::def(const char* key, bool& out) {
  take(key, out, [](const Json& args, std::string_view arg) -> std::optional<bool> {
    const Json* v = arg_member(args, arg);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  });
}

}  // namespace detail

RpcResult<std::int64_t> required_int_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || v->is_null()) return rpc_error(fmt::format("缺少参数 {}（整数）", key));
  // 1.5, "1", 1e0 or 2^64 are there, but no integer this door takes.
  if (!fits_i64(*v)) return rpc_error(fmt::format("参数 {} 必须是整数", key));
  return v->get<std::int64_t>();
}

RpcResult<std::string> required_text_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || !v->is_string() || text::is_blank(v->get_ref<const std::string&>()))
    return rpc_error(fmt::format("缺少参数 {}（非空字符串）", key));
  return v->get<std::string>();
}

RpcResult<std::optional<std::int64_t>> optional_int_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  if (!fits_i64(*v)) return rpc_error(fmt::format("参数 {} 必须是整数", key));
  return std::optional<std::int64_t>(v->get<std::int64_t>());
}

std::optional<std::int64_t> lenient_int_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || !fits_i64(*v)) return std::nullopt;
  return v->get<std::int64_t>();
}

std::optional<std::uint64_t> lenient_count_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const auto i = v->get<std::int64_t>();
  if (i < 0) return std::nullopt;
  return static_cast<std::uint64_t>(i);
}

std::optional<std::string> get_str_arg(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::vector<std::string>> json_string_list_field(const Json& args, std::string_view key) {
  const Json* v = arg_member(args, key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

RpcResult<void> ensure_project_exists(const McpHost& host, std::int64_t project_id) {
  if (!TRY_RPC(works::load_project(host.db(), project_id)))
    return rpc_fail("notfound", fmt::format("作品 '{}' 不存在", project_id));
  return {};
}

RpcResult<std::optional<std::int64_t>> read_related_chapter_id_arg(const McpHost& host, const Json& args,
                                                                   std::int64_t project_id) {
  const auto chapter_id = lenient_int_arg(args, "relatedChapterId");
  TRY_RPC(check_related_chapter(host, project_id, chapter_id));
  return chapter_id;
}

RpcResult<void> check_related_chapter(const McpHost& host, std::int64_t project_id,
                                      std::optional<std::int64_t> chapter_id) {
  if (chapter_id) TRY_RPC(works::load_project_and_chapter(host.db(), project_id, *chapter_id));
  return {};
}

RpcResult<std::string> check_windows_abs_path(std::string_view text, std::string_view name) {
  const std::string trimmed(trim_quoted_arg(text));
  if (trimmed.empty()) return rpc_error(fmt::format("缺少参数 {}（本机文件绝对路径）", name));
  std::string p = trimmed;
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.starts_with("\\\\") || p.starts_with("\\??\\")) return rpc_denied(network_text(name));
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] == ':' && !(i == 1 && is_ascii_letter(p[0])))
      return rpc_error(fmt::format("{} 含非法冒号：只允许盘符后的冒号（不支持 NTFS 备用数据流等写法）", name));
  if (!(p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && p[2] == '\\')) return rpc_error(absolute_text(name));
  return trimmed;
}

RpcResult<std::string> require_local_abs_path(std::string_view text, std::string_view name) {
  const std::string trimmed(trim_quoted_arg(text));
  if (trimmed.empty()) return rpc_error(fmt::format("缺少参数 {}（本机文件绝对路径）", name));
  if (is_network_or_device_path(trimmed)) return rpc_denied(network_text(name));
  if (trimmed.front() != '/') return rpc_error(absolute_text(name));
  return trimmed;
}

bool has_allowed_extension(std::string_view path, std::span<const std::string_view> extensions) {
  const std::string file = fs::path(std::string(path)).filename().string();
  const auto dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = text::ascii_lower(file.substr(dot + 1));
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

bool is_network_fs_magic(std::int64_t f_type) {
  constexpr std::uint32_t kNetwork[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9P
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x00C36400,  // Ceph
  };
  const auto t = static_cast<std::uint32_t>(f_type);
  return std::find(std::begin(kNetwork), std::end(kNetwork), t) != std::end(kNetwork);
}

bool is_private_path(const fs::path& path, std::span<const fs::path> homes) {
  const fs::path p = path.lexically_normal();
  for (const char* system : {"/etc", "/proc", "/sys", "/dev", "/root"})
    if (path_inside(p, system)) return true;
  for (const auto& home : homes) {
    if (home.empty() || !path_inside(p, home)) continue;
    const fs::path below = p.lexically_relative(home.lexically_normal());
    for (const auto& part : below)
      if (const std::string s = part.string(); s.size() > 1 && s.front() == '.' && s != "..") return true;
  }
  return false;
}

RpcResult<void> refuse_private_path(const fs::path& given, const fs::path& real, std::string_view name,
                                    const LocalFileContext& context) {
  if (is_private_path(given, context.homes) || is_private_path(real, context.homes))
    return rpc_denied(fmt::format(
        "{} 指向主目录下的隐藏文件夹或文件（如 ~/.ssh、~/.config、~/.docker）或系统目录（/etc、/proc、/sys、/dev、/root），"
        "那里存放密钥与凭据，助手不能读写；请把文件放到主目录下的普通文件夹（如 ~/Documents）",
        name));
  return {};
}

RpcResult<void> refuse_hard_linked(std::uint64_t link_count, std::string_view name, bool reading) {
  if (link_count <= 1) return {};
  return rpc_denied(fmt::format(
      "{} 指向的文件还有别的硬链接（同一份内容同时挂在其它路径下，可能连着存放密钥的文件），助手不能{}；"
      "请先把文件复制一份{}",
      name, reading ? "经由它读取" : "覆盖它", reading ? "，再传副本的路径" : "替换它，或换一个文件名"));
}

LocalFileContext local_file_context(const McpHost& host) {
  LocalFileContext c;
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    c.homes.emplace_back(fs::path(home).lexically_normal());
    std::error_code ec;
    if (auto real = fs::canonical(home, ec); !ec && real != c.homes.front()) c.homes.push_back(real);
  }
  if (!host.data_dir.empty()) c.protected_dirs.push_back(host.data_dir);  // its logs/ inside
  for (const auto& base : {xdg_dir("XDG_CACHE_HOME", ".cache"), xdg_dir("XDG_CONFIG_HOME", ".config")})
    if (!base.empty()) c.protected_dirs.push_back(base / "com.scrivane.app");
  c.fs_type = statfs_type;
  return c;
}

RpcResult<std::string> read_local_file_arg(const Json& args, std::string_view name,
                                           std::span<const std::string_view> extensions, std::uint64_t limit,
                                           const LocalFileContext& context) {
  const std::string given = TRY_RPC(required_text_arg(args, name));
  const std::string path = TRY_RPC(require_local_abs_path(given, name));
  const std::string allowed = join_extensions(extensions);
  if (!has_allowed_extension(path, extensions))
    return rpc_error(fmt::format("{} 的文件类型不支持（只接受 {}）", name, allowed));
  TRY_RPC(refuse_private_path(path, path, name, context));
  if (auto links = check_local_path(path, name); !links.accepted())
    return rpc_fail(links.outcome == LocalPathCheck::Outcome::Network ? "denied" : "error", links.message);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return rpc_error(fmt::format("{} 指向的文件不存在", name));
    return rpc_error(fmt::format("{} 无法读取：{}", name, std::strerror(errno)));
  }
  if (S_ISDIR(st.st_mode)) return rpc_error(fmt::format("{} 指向的是文件夹，请传具体文件", name));
  if (!S_ISREG(st.st_mode)) return rpc_error(fmt::format("{} 指向的不是普通文件", name));
  TRY_RPC(refuse_hard_linked(st.st_nlink, name, true));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit)
    return rpc_error(fmt::format("{} 文件过大（{} 字节 ≈ {:.2f} MB，上限 {} 字节 = {} MB）", name, size,
                                 static_cast<double>(size) / 1048576.0, limit, limit / 1048576));
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return rpc_error(fmt::format("{} 无法解析真实路径：{}", name, std::strerror(errno)));
  const fs::path real(resolved);
  std::free(resolved);
  TRY_RPC(refuse_private_path(path, real, name, context));
  if (context.fs_type) {
    const auto type = context.fs_type(real);
    if (type && is_network_fs_magic(*type))
      return rpc_denied(fmt::format(
          "{} 实际指向网络位置（映射的网络驱动器或指向网络的链接），请先把文件放到本机磁盘", name));
  }
  // The program's own files (database, keys, the endpoint's token) are never
  // handed to a caller, whatever link leads there.
  for (const auto& dir : context.protected_dirs) {
    std::error_code ec;
    const fs::path real_dir = fs::canonical(dir, ec);
    if (!ec && path_inside(real, real_dir))
      return rpc_denied(fmt::format(
          "{} 指向应用自己的目录（应用数据 / 日志 / 缓存 / 配置目录，那里存放数据库、密钥与端点令牌），不能作为本机文件读取",
          name));
  }
  if (!has_allowed_extension(real.string(), extensions))
    return rpc_error(fmt::format("{} 实际指向的文件类型不支持（只接受 {}）", name, allowed));
  return path;
}

RpcResult<std::int64_t> scope_arg_error(std::optional<std::int64_t> value, std::string_view scope,
                                        std::string_view name) {
  if (value) return *value;
  return rpc_error(fmt::format("scope={} 需要参数 {}（整数）", scope, name));
}

}  // namespace scrivane::mcp
