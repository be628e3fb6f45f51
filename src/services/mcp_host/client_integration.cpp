#include "services/mcp_host/client_integration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "services/mcp_host/endpoint.h"
#include "services/mcp_host/tokens.h"
#include "shared/digest.h"
#include "shared/file_read.h"
#include "shared/io_error.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::mcp_host {

namespace fs = std::filesystem;

namespace {

struct Client {
  std::string_view id, label;
  bool toml, multi_instance;
  std::string_view instance_prefix;
};

constexpr Client kClients[] = {
    {"claude_code", "Claude Code", false, true, ".claude-instance-"},
    {"codex", "Codex", true, true, ".codex-instance-"},
    {"claude_desktop", "Claude Desktop", false, false, ""},
    {"cursor", "Cursor", false, false, ""},
};

// Assistants' files are small; a larger one is not theirs to keep.
constexpr std::uint64_t kConfigFileMax = 16u << 20;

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

// The file's text; nullopt when it does not exist.
Result<std::optional<std::string>> read_config(const fs::path& path) {
  auto text = read_regular_file(path, kConfigFileMax);
  if (text) return std::optional<std::string>(std::move(*text));
  const auto& f = text.error();
  if (f.kind == FileReadFailure::Kind::Open && f.os_error == ENOENT) return std::optional<std::string>{};
  switch (f.kind) {
    case FileReadFailure::Kind::Open:
    case FileReadFailure::Kind::Read:
      return fail(io_error(path.native(), f.os_error));
    case FileReadFailure::Kind::Directory:
      return fail(io_error(path.native(), EISDIR));
    case FileReadFailure::Kind::TooLarge:
      return fail(io_error(path.native(), EFBIG));
    case FileReadFailure::Kind::NotRegular:
      break;
  }
  return fail(io_error(path.native(), EINVAL));
}

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Missing or blank: an empty object.
Result<nlohmann::json> read_json_config_or_empty(const fs::path& path) {
  auto text = TRY(read_config(path));
  if (!text || blank(*text)) return nlohmann::json::object();
  try {
    return nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::json(e.what()));
  }
}

Result<toml::table> parse_codex(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(AppError::custom(fmt::format("解析 Codex config.toml 失败：{}", e.description())));
  }
}

bool json_integrated(const nlohmann::json& doc) {
  if (!doc.is_object()) return false;
  auto servers = doc.find("mcpServers");
  return servers != doc.end() && servers->is_object() && servers->contains(kEntryName);
}

bool integrated(const fs::path& path, bool is_toml) {
  auto text = read_config(path);
  if (!text || !*text) return false;
  if (is_toml) {
    auto doc = parse_codex(**text);
    if (!doc) return false;
    const auto* servers = doc->get_as<toml::table>("mcp_servers");
    return servers && servers->contains(kEntryName);
  }
  try {
    return json_integrated(nlohmann::json::parse(**text));
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The token that the file's entry hands the bridge; none without one.
std::optional<std::string> entry_token(const fs::path& path, bool is_toml) {
  auto text = read_config(path);
  if (!text || !*text) return std::nullopt;
  if (is_toml) {
    auto doc = parse_codex(**text);
    if (!doc) return std::nullopt;
    if (auto token = (*doc)["mcp_servers"][kEntryName]["env"]["SCRIVANE_TOKEN"].value<std::string>()) return token;
    return std::nullopt;
  }
  try {
    const auto doc = nlohmann::json::parse(**text);
    if (!json_integrated(doc)) return std::nullopt;
    const auto& entry = doc["mcpServers"][std::string(kEntryName)];
    if (!entry.is_object() || !entry.contains("env") || !entry["env"].is_object()) return std::nullopt;
    auto token = entry["env"].find("SCRIVANE_TOKEN");
    if (token == entry["env"].end() || !token->is_string()) return std::nullopt;
    return token->get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// The live token row whose secret this is.
Result<std::optional<std::string>> live_token_id(db::SharedDb& db, std::string_view token) {
  auto conn = TRY(db.lock());
  return conn->query_opt<std::string>(
      "SELECT id FROM mcp_token WHERE token_hash = ?1 AND revoked = 0",
      [](db::Statement& s) -> Result<std::string> { return s.read_text(0); }, sha256_hex(token));
}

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

// The global file, then the instances in ascending number.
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

Result<fs::path> checked_target(const ClientFolders& folders, const Client& c, const std::string& path) {
  if (c.id == "claude_code" && fs::path(path).filename() == ".mcp.json") return fs::path(path);
  for (const auto& t : TRY(target_paths(folders, c)))
    if (t.config_path == path) return fs::path(path);
  return fail(AppError::invalid_input(fmt::format("非法的目标配置路径（不在可接入实例列表内）：{}", path)));
}

Result<fs::path> target_file(const ClientFolders& folders, const Client& c, const std::optional<std::string>& given) {
  if (given) return checked_target(folders, c, *given);
  return global_file(folders, c);
}

// Written whole beside the target and renamed over it, so the assistant
// never reads half a file. A file that holds a token is private whatever
// its mode was; any other keeps its mode (a new one is private). A link
// (dotfile managers keep these files elsewhere) is written through, not
// replaced.
Result<void> write_config_file(fs::path path, std::string_view bytes, bool holds_token) {
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    auto target = fs::canonical(path, ec);
    if (!ec) path = target;
  }
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(io_error(path.parent_path().native(), ec));
  }
  mode_t mode = 0600;
  struct stat st{};
  if (!holds_token && ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const fs::path tmp = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), ::getpid());
  ::unlink(tmp.c_str());  // a leftover of an earlier run with this pid
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(io_error(tmp.native(), errno));
  auto failed = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(io_error(tmp.native(), err));
  };
  if (::fchmod(fd, mode) != 0) return failed(errno);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failed(errno);
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return fail(io_error(tmp.native(), errno));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(io_error(path.native(), err));
  }
  if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<std::string> json_text(const nlohmann::json& doc) {
  try {
    return doc.dump(2);  // std::map: members in ascending key order
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::json(e.what()));
  }
}

// The object at the top and its "mcpServers" are the user's: anything else
// there is refused rather than replaced.
Result<void> check_json_shape(const nlohmann::json& doc, const fs::path& path) {
  if (!doc.is_object())
    return fail(AppError::custom(fmt::format("{} 的顶层不是 JSON 对象，为免覆盖其中内容未作改动", path.string())));
  auto servers = doc.find("mcpServers");
  if (servers != doc.end() && !servers->is_object())
    return fail(AppError::custom(fmt::format("{} 的 mcpServers 不是 JSON 对象，为免覆盖其中内容未作改动", path.string())));
  return {};
}

Result<void> check_codex_shape(const toml::table& doc) {
  const toml::node* servers = doc.get("mcp_servers");
  if (!servers) return {};
  const auto* table = servers->as_table();
  if (!table || table->is_inline())
    return fail(AppError::custom(
        "Codex config.toml 的 mcp_servers 不是普通的表（内联表或其它值），为免丢失其中的其它 MCP server 未作改动"));
  return {};
}

// ---- the TOML splice ----

struct Line {
  std::size_t begin, end;  // end past the line break
};

// The lines of `text` that start outside a multi-line string.
std::vector<std::pair<Line, bool>> toml_lines(std::string_view text) {
  std::vector<std::pair<Line, bool>> out;
  char in_multi = 0;  // '"' or '\'' while inside a multi-line string
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    const bool starts_outside = in_multi == 0;
    for (std::size_t i = pos; i < end; ++i) {
      const char c = text[i];
      if (in_multi) {
        if (in_multi == '"' && c == '\\') {
          ++i;
        } else if (c == in_multi && text.substr(i, 3) == std::string(3, in_multi)) {
          i += 2;
          while (i + 1 < end && text[i + 1] == in_multi) ++i;  // up to two quotes end the content
          in_multi = 0;
        }
        continue;
      }
      if (c == '#') break;
      if (c == '"' || c == '\'') {
        if (text.substr(i, 3) == std::string(3, c)) {
          in_multi = c;
          i += 2;
          continue;
        }
        for (++i; i < end && text[i] != c && text[i] != '\n'; ++i)
          if (c == '"' && text[i] == '\\') ++i;
      }
    }
    out.push_back({{pos, end}, starts_outside});
    pos = end;
  }
  return out;
}

struct Header {
  std::vector<std::string> path;
  bool valid = false;
};

// The key path of a table header line ("[a.b]", "[[a.b]]"); invalid for any
// other line.
Header parse_header(std::string_view line) {
  Header h;
  std::size_t i = 0;
  auto skip_ws = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  skip_ws();
  if (i >= line.size() || line[i] != '[') return h;
  ++i;
  const bool array = i < line.size() && line[i] == '[';
  if (array) ++i;
  for (;;) {
    skip_ws();
    if (i >= line.size()) return h;
    std::string key;
    if (line[i] == '"' || line[i] == '\'') {
      const char q = line[i++];
      while (i < line.size() && line[i] != q) {
        if (q == '"' && line[i] == '\\') return h;  // escaped keys are never the entry's
        key.push_back(line[i++]);
      }
      if (i >= line.size()) return h;
      ++i;
    } else {
      while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || line[i] == '-'))
        key.push_back(line[i++]);
      if (key.empty()) return h;
    }
    h.path.push_back(std::move(key));
    skip_ws();
    if (i < line.size() && line[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  if (i >= line.size() || line[i] != ']') return h;
  ++i;
  if (array) {
    if (i >= line.size() || line[i] != ']') return h;
    ++i;
  }
  h.valid = true;
  return h;
}

bool comment_or_blank(std::string_view line, bool* is_comment) {
  std::size_t i = line.find_first_not_of(" \t\r\n");
  *is_comment = i != std::string_view::npos && line[i] == '#';
  return i == std::string_view::npos || line[i] == '#';
}

std::string toml_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace

Result<std::optional<std::string>> splice_codex_entry(std::string_view text, const CodexEntry* entry) {
  toml::table original = TRY(parse_codex(text));
  const auto* servers = original.get_as<toml::table>("mcp_servers");
  const bool had_entry = servers && servers->contains(kEntryName);
  if (!entry && !had_entry) return std::optional<std::string>{};
  TRY(check_codex_shape(original));

  // Sections: a header line up to the next header line; the entry's own are
  // cut out, without the comments and blank lines that lead into the next.
  const auto lines = toml_lines(text);
  struct Section {
    std::size_t line;
    bool ours;
  };
  std::vector<Section> sections;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (!lines[n].second) continue;
    const auto h = parse_header(text.substr(lines[n].first.begin, lines[n].first.end - lines[n].first.begin));
    if (!h.valid) continue;
    const bool ours = h.path.size() >= 2 && h.path[0] == "mcp_servers" && h.path[1] == kEntryName;
    sections.push_back({n, ours});
  }
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (!sections[s].ours) continue;
    const std::size_t first = sections[s].line;
    const std::size_t next = s + 1 < sections.size() ? sections[s + 1].line : lines.size();
    std::size_t last = first;  // the last line with content
    for (std::size_t n = first; n < next; ++n) {
      bool is_comment = false;
      if (!lines[n].second || !comment_or_blank(text.substr(lines[n].first.begin, lines[n].first.end - lines[n].first.begin), &is_comment))
        last = n;
    }
    // The blank lines after it go too; a comment there leads into what follows.
    std::size_t end_line = next;
    for (std::size_t n = last + 1; n < next; ++n) {
      bool is_comment = false;
      comment_or_blank(text.substr(lines[n].first.begin, lines[n].first.end - lines[n].first.begin), &is_comment);
      if (is_comment) {
        end_line = n;
        break;
      }
    }
    const std::size_t begin = lines[first].first.begin;
    const std::size_t end = end_line < lines.size() ? lines[end_line].first.begin : text.size();
    if (!cuts.empty() && cuts.back().second == begin)
      cuts.back().second = end;
    else
      cuts.push_back({begin, end});
  }

  const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string block;
  if (entry) {
    block += fmt::format("[mcp_servers.{}]{}command = {}{}{}", kEntryName, eol, toml_string(entry->command), eol, eol);
    block += fmt::format("[mcp_servers.{}.env]{}", kEntryName, eol);
    for (const auto& [k, v] : entry->env) block += fmt::format("{} = {}{}", k, toml_string(v), eol);
  }

  std::string out;
  std::size_t at = 0;
  bool placed = false;
  for (const auto& [begin, end] : cuts) {
    out.append(text.substr(at, begin - at));
    if (!placed && entry) {
      out += block;
      if (end < text.size()) out += eol;
      placed = true;
    }
    at = end;
  }
  out.append(text.substr(at));
  // An entry that ended the file was appended after one blank line of its
  // own: that line goes with it, or every set-up and removal would add one.
  if (!entry && !cuts.empty() && cuts.back().second == text.size() && out.ends_with(fmt::format("{}{}", eol, eol)))
    out.resize(out.size() - eol.size());
  if (entry && !placed) {
    if (!out.empty() && out.back() != '\n') out += eol;
    if (!blank(out)) out += eol;
    out += block;
  }

  // What the file must mean afterwards: the user's document with only the
  // entry changed. A layout the splice cannot handle (the entry written as
  // dotted keys, say) is refused here, never written.
  toml::table expected = original;
  if (auto* s = expected.get_as<toml::table>("mcp_servers")) s->erase(kEntryName);
  if (entry) {
    toml::table env;
    for (const auto& [k, v] : entry->env) env.insert(k, v);
    toml::table e;
    e.insert("command", entry->command);
    e.insert("env", std::move(env));
    if (!expected.get_as<toml::table>("mcp_servers")) expected.insert_or_assign("mcp_servers", toml::table{});
    expected.get_as<toml::table>("mcp_servers")->insert_or_assign(kEntryName, std::move(e));
  }
  toml::table written;
  try {
    written = toml::parse(out);
  } catch (const toml::parse_error&) {
    return fail(AppError::custom("Codex config.toml 中 scrivane 条目的写法无法安全改写，未作改动"));
  }
  // A parent table that only its children's headers made vanishes with them.
  if (auto* s = expected.get_as<toml::table>("mcp_servers"); s && s->empty() && !written.contains("mcp_servers"))
    expected.erase("mcp_servers");
  if (written != expected)
    return fail(AppError::custom("Codex config.toml 中 scrivane 条目的写法无法安全改写，未作改动"));
  return std::optional<std::string>(std::move(out));
}

// ---- records ----

nlohmann::ordered_json InstanceTarget::to_json() const {
  return {{"configPath", config_path}, {"isGlobal", is_global}, {"instanceNumber", instance_number},
          {"integrated", integrated},
          {"tokenLive", token_live ? nlohmann::ordered_json(*token_live) : nlohmann::ordered_json(nullptr)}};
}

nlohmann::ordered_json ClientStatus::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& t : targets) list.push_back(t.to_json());
  return {{"client", client},           {"label", label}, {"connected", connected}, {"configPath", config_path},
          {"multiInstance", multi_instance}, {"targets", std::move(list)}};
}

nlohmann::ordered_json SidecarInfo::to_json() const {
  nlohmann::ordered_json out;
  out["found"] = exists;
  out["path"] = path ? nlohmann::ordered_json(*path) : nlohmann::ordered_json(nullptr);
  out["kind"] = kind;
  out["exists"] = exists;
  out["flavor"] = "prod";
  out["entryName"] = std::string(kEntryName);
  return out;
}

nlohmann::ordered_json SetupResult::to_json() const {
  return {{"configPath", config_path}, {"tokenId", token_id}, {"tokenName", token_name},
          {"replacedCount", replaced_count}};
}

nlohmann::ordered_json RemoveResult::to_json() const { return {{"configPath", config_path}, {"removed", removed}}; }

ClientFolders ClientFolders::from_environment() {
  ClientFolders f;
  if (const char* home = std::getenv("HOME"); home && *home) f.home = home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    f.config = xdg;
  else if (!f.home.empty())
    f.config = f.home / ".config";
  return f;
}

// ---- the bridge ----

std::optional<fs::path> resolve_sidecar_path(const fs::path& program) {
  if (program.empty()) return std::nullopt;
  const fs::path dir = program.parent_path();
  std::error_code ec;
  if (fs::exists(dir / "scrivane-mcp", ec)) return dir / "scrivane-mcp";
  auto in_binaries = [&](const fs::path& folder) -> std::optional<fs::path> {
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with("scrivane-mcp")) found.push_back(it->path());
    if (found.empty()) return std::nullopt;
    return *std::min_element(found.begin(), found.end());
  };
  if (auto p = in_binaries(dir / "binaries")) return p;
  return in_binaries(dir.parent_path().parent_path() / "binaries");
}

std::string install_kind(const fs::path& program) {
  if (program.empty()) return "other";
  std::vector<std::string> parts;
  for (const auto& part : program) parts.push_back(text::ascii_lower(part.string()));
  auto has = [&](std::string_view name) { return std::find(parts.begin(), parts.end(), name) != parts.end(); };
  if (has("target")) {
    if (has("debug")) return "dev";
    if (has("release")) return "release";
  }
  if (has("applications") ||
      std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.find("program files") != std::string::npos; }))
    return "installed";
  // The first named folder: after the root.
  for (const auto& p : parts) {
    if (p == "/" || p.empty()) continue;
    if (p == "usr" || p == "opt") return "installed";
    break;
  }
  return "other";
}

SidecarInfo resolve_sidecar_info(const fs::path& program) {
  SidecarInfo info;
  auto path = resolve_sidecar_path(program);
  if (!path) {
    info.kind = "missing";
    return info;
  }
  std::error_code ec;
  info.exists = fs::exists(*path, ec);
  info.path = utf8_lossy(path->string());
  info.kind = install_kind(program);
  return info;
}

// ---- discovery and status ----

Result<std::vector<InstanceTarget>> discover_client_targets(db::SharedDb& db, const ClientFolders& folders,
                                                            std::string_view id) {
  const Client& c = *TRY(find_client(id));
  auto targets = TRY(target_paths(folders, c));
  for (auto& t : targets) {
    t.integrated = integrated(t.config_path, c.toml);
    if (!t.integrated) continue;
    if (auto token = entry_token(t.config_path, c.toml)) t.token_live = TRY(live_token_id(db, *token)).has_value();
  }
  return targets;
}

Result<std::vector<ClientStatus>> mcp_client_status(db::SharedDb& db, const ClientFolders& folders) {
  std::vector<ClientStatus> out;
  for (const auto& c : kClients) {
    ClientStatus s;
    s.client = c.id;
    s.label = c.label;
    s.targets = TRY(discover_client_targets(db, folders, c.id));
    s.config_path = TRY(global_file(folders, c)).string();
    s.multi_instance = c.multi_instance;
    // An entry whose token was revoked connects nothing.
    s.connected = std::any_of(s.targets.begin(), s.targets.end(),
                              [](const InstanceTarget& t) { return t.integrated && t.token_live != false; });
    out.push_back(std::move(s));
  }
  return out;
}

// ---- set-up and removal ----

namespace {

// The whole new file text with the entry set; the user's other content kept.
Result<std::string> with_entry(const Client& c, const fs::path& path, const CodexEntry& entry) {
  if (c.toml) {
    auto text = TRY(read_config(path));
    return *TRY(splice_codex_entry(text.value_or(""), &entry));
  }
  nlohmann::json doc = TRY(read_json_config_or_empty(path));
  TRY(check_json_shape(doc, path));
  nlohmann::json env = nlohmann::json::object();
  for (const auto& [k, v] : entry.env) env[k] = v;
  doc["mcpServers"][std::string(kEntryName)] = {{"command", entry.command}, {"env", std::move(env)}};
  return json_text(doc);
}

}  // namespace

Result<SetupResult> setup_mcp_for_client(db::SharedDb& db, const ClientFolders& folders, const fs::path& program,
                                         const fs::path& data_dir, const SetupInput& input) {
  const Client& c = *TRY(find_client(input.client));
  const auto sidecar = resolve_sidecar_path(program);
  if (!sidecar)
    return fail(AppError::not_found(
        "未找到 scrivane-mcp 二进制（开发环境下先构建：scripts/build.sh build；装机版随安装包附带）"));
  const fs::path endpoint_file = data_dir / kEndpointFileName;

  const std::string scope = input.scope.value_or("user");
  fs::path path;
  bool project = false;
  if (scope == "user") {
    path = TRY(target_file(folders, c, input.configPath));
  } else if (scope == "project") {
    if (c.id != "claude_code")
      return fail(AppError::invalid_input(fmt::format("{} 不支持项目作用域（只有 Claude Code 认项目级 .mcp.json）", c.label)));
    const std::string given = input.projectPath.value_or("");
    const std::string folder{text::trim_whitespace(given)};
    if (folder.empty()) return fail(AppError::invalid_input("project 作用域必须传 project_path"));
    path = fs::path(folder) / ".mcp.json";
    project = true;
  } else {
    return fail(AppError::invalid_input(fmt::format("未知作用域 {}", scope)));
  }

  const std::string given_name = input.tokenName.value_or("");
  std::string name{text::trim_whitespace(given_name)};
  if (name.empty()) name = c.label;

  CodexEntry entry{sidecar->string(), {}};
  SetupResult result{path.string(), "", name, 0};
  if (project) {
    // A project file travels with the project: no token goes in, and none is
    // made or replaced.
    entry.env = {{"SCRIVANE_RPC_ENDPOINT", endpoint_file.string()}};
    TRY(write_config_file(path, TRY(with_entry(c, path, entry)), false));
    return result;
  }

  // Only the token this target's file carries is replaced: another target
  // of the same assistant (an instance, the global file) keeps its own.
  std::optional<std::string> older;
  if (auto token = entry_token(path, c.toml)) older = TRY(live_token_id(db, *token));
  const auto created = TRY(create_mcp_token_record(db, name, false, std::nullopt));
  entry.env = {{"SCRIVANE_TOKEN", created.token}, {"SCRIVANE_RPC_ENDPOINT", endpoint_file.string()}};
  auto text = with_entry(c, path, entry);
  Result<void> written = text ? write_config_file(path, *text, true) : Result<void>(fail(text.error()));
  if (!written) {
    (void)delete_mcp_token_row(db, created.info.id);
    return fail(written.error());
  }
  if (older) {
    TRY(delete_mcp_token_row(db, *older));
    ++result.replaced_count;
  }
  result.token_id = created.info.id;
  result.token_name = created.info.name;
  return result;
}

Result<RemoveResult> remove_mcp_from_client(const ClientFolders& folders, std::string_view client,
                                            const std::optional<std::string>& config_path) {
  const Client& c = *TRY(find_client(client));
  const fs::path path = TRY(target_file(folders, c, config_path));
  RemoveResult result{path.string(), false};
  auto text = TRY(read_config(path));
  if (!text) return result;
  if (c.toml) {
    auto out = TRY(splice_codex_entry(*text, nullptr));
    if (!out) return result;
    TRY(write_config_file(path, *out, false));
    result.removed = true;
    return result;
  }
  nlohmann::json doc = TRY(read_json_config_or_empty(path));
  if (!json_integrated(doc)) return result;
  doc["mcpServers"].erase(std::string(kEntryName));
  TRY(write_config_file(path, TRY(json_text(doc)), false));
  result.removed = true;
  return result;
}

}  // namespace scrivane::mcp_host
