// The bridge program that the entry starts, found beside the running
// program (declared in client_integration.h).
#include <algorithm>

#include "services/mcp_host/client_integration.h"
#include "shared/text.h"
#include "shared/utf8.h"

namespace scrivane::mcp_host {

namespace fs = std::filesystem;

// Looks beside the program, then in a "binaries" folder there, then in one two levels above the
// program's folder: for /w/target/debug/app that last one is /w/binaries. An empty program path,
// or no match, gives none.
std::optional<fs::path> resolve_sidecar_path(const fs::path& program) {
  if (program.empty()) return std::nullopt;
  const fs::path dir = program.parent_path();
  std::error_code ec;
  if (fs::exists(dir / "scrivane-mcp", ec)) return dir / "scrivane-mcp";
  auto in_binaries = [&](const fs::path& folder) -> std::optional<fs::path> {
    std::vector<fs::path> found;
    // The error-code forms keep a missing or unreadable folder from throwing: the loop is skipped
    // or ends, and the names found until then count.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with("scrivane-mcp")) found.push_back(it->path());
    if (found.empty()) return std::nullopt;
    // Directory order is unspecified, so the smallest path is taken to keep the choice stable
    // between runs.
    return *std::min_element(found.begin(), found.end());
  };
  if (auto p = in_binaries(dir / "binaries")) return p;
  return in_binaries(dir.parent_path().parent_path() / "binaries");
}

// Compares whole path components in lower case: /w/Target/debug/app is "dev",
// /w/mytarget/debug/app is not.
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
    // Only the first folder decides here: /usr/bin/app is "installed", /home/usr/app is "other".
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
  // The kind tells where the running program lies, not the bridge.
  info.kind = install_kind(program);
  return info;
}

}  // namespace scrivane::mcp_host
