#include "services/mcp_host/client_targets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "shared/file_fence.h"

namespace scrivane::mcp_host {

namespace fs = std::filesystem;

namespace {

constexpr Client kClients[] = {
    {"claude_code", "Claude Code", false, true, ".claude-instance-"},
    {"codex", "Codex", true, true, ".codex-instance-"},
    {"claude_desktop", "Claude Desktop", false, false, ""},
    {"cursor", "Cursor", false, false, ""},
};

std::optional<std::uint32_t> instance_number(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || !name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The file a path names: absolute, with links and ".." resolved as far as
// the path exists; empty when that cannot be told.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  fs::path out = fs::weakly_canonical(absolute, ec);
  if (ec) return {};
  return out.has_filename() ? out : out.parent_path();  // "/home/u/" is "/home/u"
}

bool within(const fs::path& folder, const fs::path& path) {
  if (!folder.has_relative_path()) return false;  // no folder, or "/" for one
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

bool system_folder(const fs::path& folder, const fs::path& home) {
  if (within(home, folder)) return false;  // a home folder of /root or under /var is the user's own
  const fs::path inside = folder.relative_path();
  if (inside.empty()) return true;  // the root itself
  return std::ranges::find(kSystemFolders, inside.begin()->string()) != std::end(kSystemFolders);
}

bool hidden_folder(const fs::path& folder) {
  const fs::path inside = folder.relative_path();
  for (const auto& part : inside)
    if (part.string().starts_with('.')) return true;
  return false;
}

// The root's own folders (/srv, /mnt, /home, /tmp, ...) hold the system's
// layout, never one writing project; the home folder itself is the user's.
bool top_level_folder(const fs::path& folder, const fs::path& home) {
  if (folder == home) return false;
  const fs::path inside = folder.relative_path();
  return std::distance(inside.begin(), inside.end()) <= 1;
}

AppError project_folder_error(std::string_view what, std::string_view folder) {
  return AppError::invalid_input(fmt::format("{}：{}（请填写写作项目自己的目录）", what, folder));
}

// The folder as it really is: an existing folder named by an absolute path,
// links resolved. Nothing is made for a folder that is not there.
Result<fs::path> real_project_folder(std::string_view folder) {
  if (!fs::path(folder).is_absolute()) return fail(project_folder_error("项目目录必须是绝对路径", folder));
  char* real = ::realpath(std::string(folder).c_str(), nullptr);
  if (!real) {
    if (errno == ENOENT || errno == ENOTDIR)
      return fail(project_folder_error("项目目录不存在（不会替你新建文件夹）", folder));
    return fail(project_folder_error("无法确认项目目录的位置", folder));
  }
  fs::path out(real);
  std::free(real);
  std::error_code ec;
  if (!fs::is_directory(out, ec)) return fail(project_folder_error("项目目录不是文件夹", folder));
  return out;
}

// Where a project's .mcp.json may land: no hidden folder, no system folder
// and none of the root's own.
Result<void> project_landing(const ClientFolders& folders, const fs::path& where) {
  if (hidden_folder(where)) return fail(project_folder_error("不往隐藏文件夹里写 .mcp.json", where.string()));
  const fs::path home = resolved(folders.home);
  if (system_folder(where, home) || top_level_folder(where, home))
    return fail(project_folder_error("不往系统文件夹里写 .mcp.json", where.string()));
  return {};
}

Result<ConfigTarget> checked_target(const ClientFolders& folders, const Client& c, const std::string& path,
                                    bool project_file_too) {
  // A project's file by name, once its folder passes set-up's checks.
  if (project_file_too && c.id == "claude_code" && fs::path(path).filename() == ".mcp.json") {
    const fs::path folder = fs::path(path).parent_path();
    // No folder there (nothing, or a file): no entry to remove, nothing made.
    struct stat st {};
    const bool no_folder = ::stat(folder.c_str(), &st) != 0 ? errno == ENOENT || errno == ENOTDIR : !S_ISDIR(st.st_mode);
    if (folder.is_absolute() && no_folder) return ConfigTarget{fs::path(path), true};
    return ConfigTarget{TRY(project_file(folders, folder.native())), true};
  }
  const auto targets = TRY(target_paths(folders, c));
  for (const auto& t : targets)
    if (t.config_path == path) return ConfigTarget{fs::path(path)};
  // The same file written another way: the listed path is the one touched.
  if (const fs::path given = resolved(path); !given.empty())
    for (const auto& t : targets)
      if (resolved(t.config_path) == given) return ConfigTarget{fs::path(t.config_path)};
  return fail(AppError::invalid_input(fmt::format("非法的目标配置路径（不在可接入实例列表内）：{}", path)));
}

// The home folder as named and as it really is.
std::vector<fs::path> home_spellings(const fs::path& home) {
  std::vector<fs::path> out{home.lexically_normal()};
  std::error_code ec;
  if (auto real = fs::canonical(home, ec); !ec && real != out.front()) out.push_back(real);
  return out;
}

}  // namespace

std::span<const Client> known_clients() { return kClients; }

Result<const Client*> find_client(std::string_view id) {
  for (const auto& c : kClients)
    if (c.id == id) return &c;
  return fail(AppError::invalid_input(
      fmt::format("未知客户端 {}（支持 {}）", id, "claude_code / codex / claude_desktop / cursor")));
}

Result<fs::path> global_file(const ClientFolders& folders, const Client& c) {
  if (c.id == "claude_desktop") {
    if (folders.config.empty()) return fail(AppError::custom("找不到配置目录"));
    return folders.config / "Claude" / "claude_desktop_config.json";
  }
  if (folders.home.empty()) return fail(AppError::custom("找不到用户主目录"));
  if (c.id == "claude_code") return folders.home / ".claude.json";
  if (c.id == "codex") return folders.home / ".codex" / "config.toml";
  return folders.home / ".cursor" / "mcp.json";
}

Result<std::vector<InstanceTarget>> target_paths(const ClientFolders& folders, const Client& c) {
  std::vector<InstanceTarget> targets;
  const fs::path global = TRY(global_file(folders, c));
  targets.push_back({global.string(), true, 0, false, std::nullopt});
  if (c.multi_instance) {
    std::vector<std::pair<std::uint32_t, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folders.home, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      if (it->symlink_status(sec).type() != fs::file_type::directory) continue;
      if (auto n = instance_number(it->path().filename().string(), c.instance_prefix)) found.push_back({*n, it->path()});
    }
    std::sort(found.begin(), found.end());
    const std::string_view file = c.toml ? "config.toml" : ".claude.json";
    for (const auto& [n, dir] : found) targets.push_back({(dir / file).string(), false, n, false, std::nullopt});
  }
  return targets;
}

Result<ConfigTarget> target_file(const ClientFolders& folders, const Client& c,
                                 const std::optional<std::string>& given, bool project_file_too) {
  if (given) return checked_target(folders, c, *given, project_file_too);
  return ConfigTarget{TRY(global_file(folders, c))};
}

Result<fs::path> project_file(const ClientFolders& folders, std::string_view folder) {
  const fs::path file = TRY(real_project_folder(folder)) / ".mcp.json";
  // Where the write lands: .mcp.json itself may be a link.
  const fs::path lands = resolved(file);
  if (lands.empty()) return fail(project_folder_error("无法确认项目目录的位置", folder));
  TRY(project_landing(folders, lands.parent_path()));
  return file;
}

ConfigJudge config_judge(const ClientFolders& folders, const Client& c, const ConfigTarget& target,
                         std::vector<fs::path> protected_dirs) {
  if (target.project)
    return [folders](const fs::path& real) { return project_landing(folders, real.parent_path()); };
  const auto homes = home_spellings(folders.home);
  // The file's own place and the assistant's own folder (Claude Code's
  // beside its file in the home is ~/.claude), however the home is spelt.
  const fs::path file = target.path.lexically_relative(folders.home);
  const fs::path own = file.has_parent_path() ? file.parent_path() : fs::path(c.id == "claude_code" ? ".claude" : "");
  std::vector<fs::path> places;
  for (const auto& home : homes) {
    if (file.empty() || *file.begin() == "..") break;  // not in the home: its own place is the file alone
    places.push_back(home / file);
    if (!own.empty()) places.push_back(home / own);
  }
  if (places.empty()) places.push_back(target.path.lexically_normal());
  return [target, homes, places, protected_dirs = std::move(protected_dirs)](const fs::path& real) -> Result<void> {
    for (const auto& dir : protected_dirs) {
      std::error_code ec;
      const fs::path real_dir = fs::canonical(dir, ec);
      if (!ec && path_inside(real, real_dir))
        return fail(AppError::invalid_input(fmt::format(
            "{} 实际指向应用自己的目录（{}），不往那里写 MCP 配置", target.path.string(), real.string())));
    }
    if (std::ranges::any_of(places, [&](const fs::path& p) { return path_inside(real, p); })) return {};
    if (!is_private_path(real, homes)) return {};
    return fail(AppError::invalid_input(fmt::format(
        "{} 实际指向 {}：那是主目录下的隐藏文件夹或系统目录（存放密钥与凭据），不往那里写 MCP 配置（含访问令牌）；"
        "请让链接指向普通文件夹里的文件",
        target.path.string(), real.string())));
  };
}

}  // namespace scrivane::mcp_host
