/*
 * Writes the program's MCP entry into the config files of AI assistants, takes it out again and
 * reports where it stands. A setup other than a project one makes a fresh token, stores its row,
 * writes the secret into the file and only then may delete the row of the token the file held
 * before. Status goes the other way: it reads the token out of a file and looks its hash up in the
 * database. The client's toml flag decides whether the codex or the json functions handle a file,
 * and edits go through a HeldConfig.
 */
#include "services/mcp_host/client_integration.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/mcp_host/client_targets.h"
#include "services/mcp_host/config_file.h"
#include "services/mcp_host/endpoint.h"
#include "services/mcp_host/json_config.h"
#include "services/mcp_host/tokens.h"
#include "shared/digest.h"
#include "shared/file_fence.h"
#include "shared/text.h"

namespace scrivane::mcp_host {

namespace fs = std::filesystem;

namespace {

// A file that cannot be read, or gives no text, counts as not integrated.
bool integrated(const fs::path& path, bool is_toml) {
  auto text = read_config(path);
  if (!text || !*text) return false;
  return is_toml ? codex_integrated(**text) : json_integrated(**text);
}

// The token that the file's entry hands the bridge; none without one.
std::optional<std::string> entry_token(const fs::path& path, bool is_toml) {
  auto text = read_config(path);
  if (!text || !*text) return std::nullopt;
  return is_toml ? codex_entry_token(**text) : json_entry_token(**text);
}

// Reads through the held file, so the token found is the one in the file about to be rewritten.
std::optional<std::string> entry_token(const HeldConfig& file, bool is_toml) {
  auto text = read_config(file);
  if (!text || !*text) return std::nullopt;
  return is_toml ? codex_entry_token(**text) : json_entry_token(**text);
}

// The live token row whose secret this is.
Result<std::optional<std::string>> live_token_id(db::SharedDb& db, std::string_view token) {
  auto conn = TRY(db.lock());
  // The table is searched by hash, so the secret itself is not needed there; an unknown token and
  // a revoked one both give none.
  return conn->query_opt<std::string>(
      "SELECT id FROM mcp_token WHERE token_hash = ?1 AND revoked = 0",
      [](db::Statement& s) -> Result<std::string> { return s.read_text(0); }, sha256_hex(token));
}

// Whether a discovered file of any assistant still hands out this token:
// people copy these files from one instance to another.
bool carried_by_a_target(const ClientFolders& folders, std::string_view token) {
  for (const auto& c : known_clients()) {
    auto targets = target_paths(folders, c);
    if (!targets) continue;  // no folder for this assistant: no files of it
    for (const auto& t : *targets) {
      auto text = read_config(t.config_path);
      // A plain text search, which works for TOML and JSON alike and also finds the token outside
      // the program's own entry.
      if (text && *text && (*text)->find(token) != std::string::npos) return true;
    }
  }
  return false;
}

// The whole new file text with the entry set; the user's other content kept.
Result<std::string> with_entry(const Client& c, const HeldConfig& file, const fs::path& shown,
                               const CodexEntry& entry) {
  auto text = TRY(read_config(file));
  // JSON gets a missing text as it is, while TOML starts from an empty one.
  if (!c.toml) return json_with_entry(text, shown, entry);
  return *TRY(splice_codex_entry(text.value_or(""), &entry));
}

}  // namespace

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
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and gives way to ~/.config.
  // Without HOME either, the folder stays empty.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    f.config = xdg;
  else if (!f.home.empty())
    f.config = f.home / ".config";
  return f;
}

Result<std::vector<InstanceTarget>> discover_client_targets(db::SharedDb& db, const ClientFolders& folders,
                                                            std::string_view id) {
  const Client& c = *TRY(find_client(id));
  auto targets = TRY(target_paths(folders, c));
  for (auto& t : targets) {
    t.integrated = integrated(t.config_path, c.toml);
    if (!t.integrated) continue;
    // token_live has three states: true, false for a token that is unknown or revoked, and unset
    // when the file has no entry or the entry carries no token.
    if (auto token = entry_token(t.config_path, c.toml)) t.token_live = TRY(live_token_id(db, *token)).has_value();
  }
  return targets;
}

Result<std::vector<ClientStatus>> mcp_client_status(db::SharedDb& db, const ClientFolders& folders) {
  std::vector<ClientStatus> out;
  for (const auto& c : known_clients()) {
    ClientStatus s;
    s.client = c.id;
    s.label = c.label;
    // connected below compares token_live with false, so an entry where it is unset, such as one
    // written without a token, still counts.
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

Result<SetupResult> setup_mcp_for_client(db::SharedDb& db, const ClientFolders& folders, const fs::path& program,
                                         const fs::path& data_dir, const SetupInput& input) {
  const Client& c = *TRY(find_client(input.client));
  // Looked up before anything is changed: without the bridge program the entry would start
  // nothing.
  const auto sidecar = resolve_sidecar_path(program);
  if (!sidecar)
    return fail(AppError::not_found(
        "未找到 scrivane-mcp 二进制（开发环境下先构建：scripts/build.sh build；装机版随安装包附带）"));
  const fs::path endpoint_file = data_dir / kEndpointFileName;

  const std::string scope = input.scope.value_or("user");
  ConfigTarget target;
  if (scope == "user") {
    target = TRY(target_file(folders, c, input.configPath));
  } else if (scope == "project") {
    if (c.id != "claude_code")
      return fail(AppError::invalid_input(fmt::format("{} 不支持项目作用域（只有 Claude Code 认项目级 .mcp.json）", c.label)));
    const std::string given = input.projectPath.value_or("");
    const std::string folder{text::trim_whitespace(given)};
    if (folder.empty()) return fail(AppError::invalid_input("project 作用域必须传 project_path"));
    target = {TRY(project_file(folders, folder)), true};
  } else {
    return fail(AppError::invalid_input(fmt::format("未知作用域 {}", scope)));
  }
  const fs::path& path = target.path;
  // From here on the target's own flag decides whether a token is made, not the scope that was
  // asked for.
  const bool project = target.project;
  // The folder checked is the one written in: held open from here on.
  const HeldConfig file = TRY(hold_config(
      path, config_judge(folders, c, target, local_file_context(data_dir).protected_dirs), /*make_folder=*/!project));

  const std::string given_name = input.tokenName.value_or("");
  std::string name{text::trim_whitespace(given_name)};
  if (name.empty()) name = c.label;

  CodexEntry entry{sidecar->string(), {}};
  SetupResult result{path.string(), "", name, 0};
  if (project) {
    // A project file travels with the project: no token goes in, and none is
    // made or replaced.
    entry.env = {{"SCRIVANE_RPC_ENDPOINT", endpoint_file.string()}};
    TRY(write_config_file(file, TRY(with_entry(c, file, path, entry)), false));
    // token_id stays empty and replaced_count 0, as no token was made.
    return result;
  }

  // Only the token this target's file carries is replaced: another target
  // of the same assistant (an instance, the global file) keeps its own.
  const std::optional<std::string> older_token = entry_token(file, c.toml);
  // The old token has to be known before the write below replaces it. older stays empty if the
  // file held no live token, and then nothing is deleted.
  std::optional<std::string> older;
  if (older_token) older = TRY(live_token_id(db, *older_token));
  const auto created = TRY(create_mcp_token_record(db, name, false, std::nullopt));
  entry.env = {{"SCRIVANE_TOKEN", created.token}, {"SCRIVANE_RPC_ENDPOINT", endpoint_file.string()}};
  auto text = with_entry(c, file, path, entry);
  // An entry text that could not be built is turned into a failed write, so that both failures
  // reach the same undo step.
  Result<void> written = text ? write_config_file(file, *text, true) : Result<void>(fail(text.error()));
  // Takes the new row back, or a live token would remain that no file holds. The old row is still
  // untouched at this point.
  if (!written) {
    (void)delete_mcp_token_row(db, created.info.id);
    return fail(written.error());
  }
  // A copy of this file elsewhere still runs on the old token.
  if (older && !carried_by_a_target(folders, *older_token)) {
    // The search above runs after the write, when this file's entry no longer holds the old
    // secret; any earlier it could have found this very file and kept the old row.
    TRY(delete_mcp_token_row(db, *older));
    ++result.replaced_count;
  }
  result.token_id = created.info.id;
  result.token_name = created.info.name;
  return result;
}

// Works on the file alone: it takes no database, so the token's row stays as it is. Asking to
// remove an absent entry is no error and answers removed = false.
Result<RemoveResult> remove_mcp_from_client(const ClientFolders& folders, std::string_view client,
                                            const std::optional<std::string>& config_path) {
  const Client& c = *TRY(find_client(client));
  const ConfigTarget target = TRY(target_file(folders, c, config_path, /*project_file_too=*/true));
  RemoveResult result{target.path.string(), false};
  const HeldConfig file =
      TRY(hold_config(target.path, config_judge(folders, c, target, local_file_context({}).protected_dirs),
                      /*make_folder=*/false));
  auto text = TRY(read_config(file));
  if (!text) return result;
  // A null entry asks for removal. No text back means there was nothing to take out, and the file
  // is not rewritten.
  const std::optional<std::string> out =
      c.toml ? TRY(splice_codex_entry(*text, nullptr)) : TRY(json_without_entry(text, target.path));
  if (!out) return result;
  TRY(write_config_file(file, *out, false));
  result.removed = true;
  return result;
}

}  // namespace scrivane::mcp_host
