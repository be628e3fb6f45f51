// The assistants' configuration files in a fixture home folder: discovery,
// set-up with its tokens, removal, the Codex splice and the bridge lookup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/mcp_host/client_home.h"
#include "services/mcp_host/client_integration.h"
#include "services/mcp_host/client_targets.h"
#include "services/mcp_host/json_config.h"
#include "services/mcp_host/tokens.h"
#include "shared/digest.h"
#include "support/app_fixture.h"

namespace scrivane::mcp_host {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;
using test::write_bytes;

// Drives discovery, status, set-up and removal against real files under a temporary root and the
// test database, and checks both sides: the text of the configuration files and the rows of
// mcp_token. The fixture fills folders_ after the base has laid out the program, and its setup
// helper hands a client, a token name and a target path to setup_with; tests of project scope
// build the SetupInput themselves. The Codex splice is also called directly on text, and the
// bridge lookup at the end needs no more than a temporary folder.
class ClientIntegration : public ClientHomeTest {
 protected:
  // The base runs first because it places the program and its bridge under root_. Only home is
  // created here; the config folder comes into being with the first file written below it.
  void SetUp() override {
    ClientHomeTest::SetUp();
    folders_.home = root_.path() / "home";
    folders_.config = root_.path() / "config";
    fs::create_directories(folders_.home);
  }

  // Leaves scope and projectPath at their defaults, so this helper exercises user scope. Without a
  // config_path the client's global file is the target, and without a name the client's label
  // names the token.
  Result<SetupResult> setup(std::string client, std::optional<std::string> name = std::nullopt,
                            std::optional<std::string> config_path = std::nullopt) {
    SetupInput in;
    in.client = std::move(client);
    in.tokenName = std::move(name);
    in.configPath = std::move(config_path);
    return setup_with(in);
  }
  // Returns every unrevoked token of the name, which can be more than one, since several targets
  // may share a name.
  std::vector<McpTokenInfo> live(std::string_view name) {
    std::vector<McpTokenInfo> out;
    auto tokens = query_mcp_tokens(state().db);
    EXPECT_TRUE(tokens);
    for (auto& t : *tokens)
      if (t.name == name && !t.revoked) out.push_back(t);
    return out;
  }
};

// Of the numbered-looking folders only 2 and 10 count: x is no number, 99999999999 is too large
// and 3 is a link to a folder. With the global file that makes three targets.
TEST_F(ClientIntegration, InstancesAreNumberedFoldersInAscendingOrderAndIntegratedIsReadFromEachFile) {
  fs::create_directories(home(".codex-instance-10"));
  fs::create_directories(home(".codex-instance-2"));
  fs::create_directories(home(".codex-instance-x"));
  fs::create_directories(home(".codex-instance-99999999999"));  // beyond 32 bits
  fs::create_directories(home("elsewhere"));
  fs::create_directory_symlink(home("elsewhere"), home(".codex-instance-3"));
  write_bytes(home(".codex-instance-2/config.toml"), "[mcp_servers.scrivane]\ncommand = \"x\"\n");
  // Invalid TOML on purpose: discovery must still list the file, as not integrated, rather than
  // fail as a whole.
  write_bytes(home(".codex/config.toml"), "not = toml = at all");

  auto targets = discover_client_targets(state().db, folders_, "codex");
  ASSERT_TRUE(targets) << targets.error().display();
  ASSERT_EQ(targets->size(), 3u);
  EXPECT_EQ((*targets)[0].config_path, home(".codex/config.toml").string());
  EXPECT_TRUE((*targets)[0].is_global);
  EXPECT_FALSE((*targets)[0].integrated);  // does not parse
  // The order is by number; as text, 10 would come before 2.
  EXPECT_EQ((*targets)[1].instance_number, 2u);
  EXPECT_TRUE((*targets)[1].integrated);
  EXPECT_EQ((*targets)[2].instance_number, 10u);
  EXPECT_EQ((*targets)[2].config_path, home(".codex-instance-10/config.toml").string());

  // Cursor has no instances; status lists the four in order.
  write_bytes(home(".cursor/mcp.json"), R"({"mcpServers":{"scrivane":null}})");
  auto status = mcp_client_status(state().db, folders_);
  ASSERT_TRUE(status);
  std::vector<std::string> ids;
  for (const auto& s : *status) ids.push_back(s.client);
  EXPECT_EQ(ids, (std::vector<std::string>{"claude_code", "codex", "claude_desktop", "cursor"}));
  // One integrated target is enough for the client: the global Codex file does not parse, but
  // instance 2 has the entry.
  EXPECT_TRUE((*status)[1].connected);
  EXPECT_FALSE((*status)[0].connected);
  // The entry is null here and still counts, because its presence is enough where it carries no
  // token that could be dead.
  EXPECT_TRUE((*status)[3].connected);
  EXPECT_EQ((*status)[2].config_path, (folders_.config / "Claude/claude_desktop_config.json").string());
  // Compared as text, which pins the order of the members too. tokenLive is null and not false
  // while there is no entry whose token could be looked up.
  EXPECT_EQ((*status)[2].to_json().dump(),
            fmt::format(R"({{"client":"claude_desktop","label":"Claude Desktop","connected":false,"configPath":"{}",)"
                        R"("multiInstance":false,"targets":[{{"configPath":"{}","isGlobal":true,"instanceNumber":0,"integrated":false,"tokenLive":null}}]}})",
                        (*status)[2].config_path, (*status)[2].config_path));

  auto unknown = discover_client_targets(state().db, folders_, "vim");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "未知客户端 vim（支持 claude_code / codex / claude_desktop / cursor）");
  // Cursor's file lies under the home folder and Claude Desktop's under the config folder, so with
  // both empty each client reports the one it needs.
  EXPECT_EQ(discover_client_targets(state().db, ClientFolders{}, "cursor").error().text(), "找不到用户主目录");
  EXPECT_EQ(discover_client_targets(state().db, ClientFolders{}, "claude_desktop").error().text(), "找不到配置目录");
}

// Starts from a file with another server, unsorted members and a mode of 0644, and from a revoked
// token of the same name, to show what set-up replaces and what it leaves alone.
TEST_F(ClientIntegration, SettingUpTwiceReplacesTheLiveTokenOfTheNameAndKeepsTheOtherServersSorted) {
  const fs::path file = folders_.config / "Claude/claude_desktop_config.json";
  write_bytes(file, R"({"zeta": 1, "mcpServers": {"other": {"command": "/bin/other", "args": ["a"]}}, "alpha": {"b": 2, "a": 1}})");
  ::chmod(file.c_str(), 0644);
  auto revoked = create_mcp_token_record(state().db, "Claude Desktop", false, std::nullopt);
  ASSERT_TRUE(revoke_mcp_token_row(state().db, revoked->info.id));

  // A name of blanks counts as none given and falls back to the client's label.
  auto first = setup("claude_desktop", "  ");
  ASSERT_TRUE(first) << first.error().display();
  // The revoked token has the same name but is not counted as replaced.
  EXPECT_EQ(first->replaced_count, 0u);
  EXPECT_EQ(first->token_name, "Claude Desktop");
  auto second = setup("claude_desktop");
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(second->replaced_count, 1u);
  EXPECT_EQ(second->config_path, file.string());
  auto tokens = live("Claude Desktop");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].id, second->token_id);
  // The replaced live token is deleted and not revoked, or this count would be 2.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM mcp_token WHERE revoked = 1"), 1);  // the revoked one stays

  const std::string text = read_file_bytes(file.string());
  const auto doc = nlohmann::json::parse(text);
  // nlohmann::json holds object members in key order, so dumping the parsed text again gives the
  // sorted form to compare with: alpha, mcpServers, zeta.
  EXPECT_EQ(text, doc.dump(2));  // sorted members, two spaces, no trailing newline
  EXPECT_EQ(doc["mcpServers"]["other"], nlohmann::json::parse(R"({"command": "/bin/other", "args": ["a"]})"));
  EXPECT_EQ(doc["zeta"], 1);
  const auto& entry = doc["mcpServers"]["scrivane"];
  EXPECT_EQ(entry["command"], (program_.parent_path() / "scrivane-mcp").string());
  EXPECT_EQ(entry["env"]["SCRIVANE_RPC_ENDPOINT"], (app().data_dir() / "mcp-rpc.json").string());
  EXPECT_EQ(entry["env"].size(), 2u);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds a token now: private, whatever its mode was

  // A new file is private: it holds a token.
  ASSERT_TRUE(setup("cursor"));
  ASSERT_EQ(::stat(home(".cursor/mcp.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Takes two targets that share one token name through set-up, a second set-up, revocation and
// deletion. Which token is replaced depends on the target's own file and not on the name, so both
// stay live after the first two set-ups.
TEST_F(ClientIntegration, EachTargetKeepsItsOwnTokenAndItsStatusSaysWhetherThatTokenIsLive) {
  fs::create_directories(home(".claude-instance-3"));
  const std::string instance_file = home(".claude-instance-3/.claude.json").string();
  write_bytes(instance_file, R"({"theme": "dark"})");
  ::chmod(instance_file.c_str(), 0644);
  auto global = setup("claude_code");
  ASSERT_TRUE(global) << global.error().display();
  auto instance = setup("claude_code", std::nullopt, instance_file);  // the same token name
  ASSERT_TRUE(instance) << instance.error().display();
  EXPECT_EQ(instance->replaced_count, 0u);
  EXPECT_EQ(live("Claude Code").size(), 2u);
  struct stat st{};
  ASSERT_EQ(::stat(instance_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Discovers the targets anew on each call, so it shows the present state, the global file first
  // and instance 3 after it.
  auto token_live = [&] {
    std::vector<std::optional<bool>> out;
    for (const auto& t : *discover_client_targets(state().db, folders_, "claude_code")) out.push_back(t.token_live);
    return out;
  };
  EXPECT_EQ(token_live(), (std::vector<std::optional<bool>>{true, true}));
  // Set up again, the instance replaces its own token only.
  auto again = setup("claude_code", std::nullopt, instance_file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->replaced_count, 1u);
  auto tokens = live("Claude Code");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_TRUE(std::ranges::any_of(tokens, [&](const auto& t) { return t.id == global->token_id; }));
  EXPECT_EQ(token_live(), (std::vector<std::optional<bool>>{true, true}));

  ASSERT_TRUE(revoke_mcp_token_row(state().db, global->token_id));
  EXPECT_EQ(token_live(), (std::vector<std::optional<bool>>{false, true}));
  // Deleting the row must look the same as revoking it: the file still carries a token, but no
  // live row answers to it.
  ASSERT_TRUE(delete_mcp_token_row(state().db, again->token_id));
  EXPECT_EQ(token_live(), (std::vector<std::optional<bool>>{false, false}));
  auto status = mcp_client_status(state().db, folders_);
  ASSERT_TRUE(status);
  EXPECT_FALSE((*status)[0].connected);  // both entries are there, neither opens the endpoint
  EXPECT_EQ((*status)[0].targets[0].to_json()["tokenLive"], false);
  // The Codex entry's token is read from its TOML.
  write_bytes(home(".codex/config.toml"), "model = \"x\"\n");
  ::chmod(home(".codex/config.toml").c_str(), 0644);
  ASSERT_TRUE(setup("codex"));
  EXPECT_EQ((*discover_client_targets(state().db, folders_, "codex"))[0].token_live, true);
  ASSERT_EQ(::stat(home(".codex/config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A token made for a refused file would stay live with no file carrying it, so each case checks
// the token table as well as the file's text.
TEST_F(ClientIntegration, AFileWhoseShapeIsNotTheUsersObjectIsRefusedUntouchedAndMakesNoToken) {
  // An empty error_start marks the case that must fail as Json. The others are searched for
  // anywhere in the message, which has other text before them.
  struct Case {
    std::string text, error_start;
  };
  const Case cases[] = {
      {"[1, 2]", "的顶层不是 JSON 对象"},
      {R"({"mcpServers": "x"})", "的 mcpServers 不是 JSON 对象"},
      {R"({"mcpServers": )", ""},  // does not parse: Json
  };
  const fs::path file = home(".claude.json");
  for (const auto& c : cases) {
    write_bytes(file, c.text);
    auto r = setup("claude_code");
    ASSERT_FALSE(r) << c.text;
    if (c.error_start.empty()) {
      EXPECT_EQ(r.error().kind(), AppError::Kind::Json);
      // The JSON library's own exception text must not reach the user.
      EXPECT_EQ(r.error().display().find("json.exception"), std::string::npos) << r.error().display();
    } else
      EXPECT_NE(r.error().text().find(c.error_start), std::string::npos) << r.error().text();
    EXPECT_EQ(read_file_bytes(file.string()), c.text);
    EXPECT_TRUE(live("Claude Code").empty());
  }
}

// Fixes the order of a repeated set-up: the old token may go only once the new file is in place,
// since until then the old file is what the assistant uses.
TEST_F(ClientIntegration, AFailedWriteLeavesTheOldEntryAndItsTokenWorking) {
  auto first = setup("claude_code");
  ASSERT_TRUE(first);
  const std::string before = read_file_bytes(home(".claude.json").string());
  // The temporary file's name is taken by a folder: the write fails, also as root.
  fs::create_directories(home(fmt::format("..claude.json.{}.tmp/x", ::getpid())));
  auto second = setup("claude_code");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(read_file_bytes(home(".claude.json").string()), before);
  auto tokens = live("Claude Code");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].id, first->token_id);
  // Counts revoked rows too, so a token made for the failed attempt must be gone and not merely
  // revoked.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM mcp_token"), 1);
}

TEST_F(ClientIntegration, TargetsScopesAndTheProjectFileWithoutAToken) {
  fs::create_directories(home(".claude-instance-3"));
  // The instance's folder exists but its file does not: a target is listed by its folder, and
  // set-up creates the file.
  auto instance = setup("claude_code", "Claude Code #3", home(".claude-instance-3/.claude.json").string());
  ASSERT_TRUE(instance) << instance.error().display();
  EXPECT_TRUE(fs::exists(home(".claude-instance-3/.claude.json")));

  // The path lies in the home folder but is none of the listed targets, so being under home is not
  // enough.
  auto stranger = setup("claude_code", std::nullopt, home("x.json").string());
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().text(), "非法的目标配置路径（不在可接入实例列表内）：" + home("x.json").string());

  SetupInput in;
  in.client = "claude_code";
  in.scope = "project";
  fs::create_directories(root_.path() / "novel");
  // The blanks around the folder must be trimmed before the path is used.
  in.projectPath = "  " + (root_.path() / "novel").string() + " ";
  auto project = setup_mcp_for_client(state().db, folders_, program_, app().data_dir(), in);
  ASSERT_TRUE(project) << project.error().display();
  // The path comes back resolved, so the expected one is built from the canonical root in case the
  // temporary folder is reached through a link.
  EXPECT_EQ(project->config_path, (fs::canonical(root_.path()) / "novel/.mcp.json").string());
  // An empty token_id says that no token was made; the project's file gets the entry without
  // SCRIVANE_TOKEN.
  EXPECT_EQ(project->token_id, "");
  const auto doc = nlohmann::json::parse(read_file_bytes(project->config_path));
  EXPECT_FALSE(doc["mcpServers"]["scrivane"]["env"].contains("SCRIVANE_TOKEN"));
  EXPECT_EQ(live("Claude Code").size(), 0u);  // none made, none replaced
  EXPECT_EQ(live("Claude Code #3").size(), 1u);

  // A project file is accepted by name for Claude Code.
  auto removed = remove_mcp_from_client(folders_, "claude_code", project->config_path);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->removed);

  struct Refusal {
    std::string client, scope, folder, text;
  };
  // A folder of blanks counts as none given, and scope names are matched by case, so User is
  // unknown.
  const Refusal refusals[] = {
      {"claude_desktop", "project", "/x", "Claude Desktop 不支持项目作用域（只有 Claude Code 认项目级 .mcp.json）"},
      {"claude_code", "project", "  ", "project 作用域必须传 project_path"},
      {"claude_code", "User", "", "未知作用域 User"},
  };
  for (const auto& r : refusals) {
    SetupInput bad;
    bad.client = r.client;
    bad.scope = r.scope;
    bad.projectPath = r.folder;
    auto result = setup_mcp_for_client(state().db, folders_, program_, app().data_dir(), bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_EQ(result.error().text(), r.text);
  }

  // The entry's command is the bridge's path, so without a bridge there is nothing to write and
  // set-up ends as NotFound.
  fs::remove(program_.parent_path() / "scrivane-mcp");
  auto no_bridge = setup("cursor");
  ASSERT_FALSE(no_bridge);
  EXPECT_EQ(no_bridge.error().kind(), AppError::Kind::NotFound);
}

TEST_F(ClientIntegration, UserScopeWritesOnlyTheListedTargetsHoweverTheirPathIsSpelt) {
  fs::create_directories(home(".claude-instance-3"));
  fs::create_directories(home(".ssh"));
  fs::create_directories(root_.path() / "novel");
  // A token never goes into a file that is not one of the assistant's own,
  // whatever its name: a project's .mcp.json goes through project scope.
  for (const fs::path& path : {home(".ssh/.mcp.json"), home("../.mcp.json"), root_.path() / "novel/.mcp.json",
                               fs::path("/proc/.mcp.json"), home(".claude-instance-3/../x/.claude.json")}) {
    auto r = setup("claude_code", std::nullopt, path.string());
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_EQ(r.error().text(), "非法的目标配置路径（不在可接入实例列表内）：" + path.string());
    EXPECT_FALSE(fs::exists(path)) << path;
  }
  // None of the five refusals may leave a token behind, not even a revoked one.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM mcp_token"), 0);

  // A listed file named through ".." or a link to the home folder is that target.
  fs::create_directory_symlink(folders_.home, root_.path() / "home-link");
  const std::pair<fs::path, fs::path> same[] = {
      {home(".claude-instance-3/../.claude.json"), home(".claude.json")},
      {root_.path() / "home-link/.claude-instance-3/.claude.json", home(".claude-instance-3/.claude.json")},
  };
  // The first path climbs out of the instance folder and ends at the global file, the second
  // passes through the link and ends at instance 3. The result names the listed path, not the
  // spelling that was given.
  for (const auto& [given, listed] : same) {
    auto r = setup("claude_code", std::nullopt, given.string());
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->config_path, listed.string());
    EXPECT_TRUE(fs::exists(listed));
  }
}

TEST_F(ClientIntegration, AProjectFileNeverGoesIntoAHiddenOrASystemFolder) {
  // The messages carry resolved paths, so the expected ones have to start from the canonical root.
  const fs::path ssh = fs::canonical(root_.path()) / "home/.ssh";
  write_bytes(ssh / "authorized_keys", "{}");
  fs::create_directory_symlink(ssh, root_.path() / "novel-link");
  fs::create_directories(root_.path() / "novel");
  fs::create_directories(root_.path() / "home/novel");
  fs::create_directories(root_.path() / "home/.config/x");
  // The folder novel is itself visible and only the .mcp.json in it leads into .ssh, so judging
  // the folder alone would let this one through.
  fs::create_symlink(ssh / "authorized_keys", root_.path() / "novel/.mcp.json");
  auto hidden = [](const fs::path& folder) {
    return fmt::format("不往隐藏文件夹里写 .mcp.json：{}（请填写写作项目自己的目录）", folder.string());
  };
  // The message names the folder where the path really ends: novel-link is reported as home/.ssh,
  // and home/novel/../.config/x as home/.config/x.
  const std::pair<fs::path, std::string> cases[] = {
      {ssh, hidden(ssh)},
      {root_.path() / "home/novel/../.config/x", hidden(ssh.parent_path() / ".config/x")},
      {root_.path() / "novel-link", hidden(ssh)},     // a link into a hidden folder
      {root_.path() / "novel", hidden(ssh)},          // .mcp.json itself a link there
      {"/proc", "不往系统文件夹里写 .mcp.json：/proc（请填写写作项目自己的目录）"},
      {"/sys/kernel", "不往系统文件夹里写 .mcp.json：/sys/kernel（请填写写作项目自己的目录）"},
  };
  for (const auto& [folder, text] : cases) {
    SetupInput in;
    in.client = "claude_code";
    in.scope = "project";
    in.projectPath = folder.string();
    auto r = setup_mcp_for_client(state().db, folders_, program_, app().data_dir(), in);
    ASSERT_FALSE(r) << folder;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_EQ(r.error().text(), text);
  }
  // An empty object is a shape that set-up can add its entry to, so unchanged bytes show that it
  // stopped at the path and not at the parse.
  EXPECT_EQ(read_file_bytes((ssh / "authorized_keys").string()), "{}");
  EXPECT_FALSE(fs::exists(ssh / ".mcp.json"));

  // Judged without writing: the system's own folders, unless the home folder is there.
  const Client& code = **find_client("claude_code");
  for (const std::string folder : {"/", "/etc", "/usr/share", "/var/lib", "/opt/../boot"})
    EXPECT_FALSE(project_file(folders_, folder)) << folder;
  const fs::path novel = fs::canonical(root_.path()) / "home/novel";
  EXPECT_EQ(*project_file(folders_, novel.native()), novel / ".mcp.json");
  // With /root as the home folder the folder itself is accepted, while the hidden .cache inside it
  // is still refused.
  EXPECT_TRUE(project_file(ClientFolders{"/root", "/root/.config"}, "/root"));
  EXPECT_FALSE(project_file(ClientFolders{"/root", "/root/.config"}, "/root/.cache"));
  // Removal takes a project's file by name through the same checks.
  EXPECT_EQ(target_file(folders_, code, (novel / ".mcp.json").string(), true)->path, novel / ".mcp.json");
  // Without the last argument the same path is refused: a project's file counts as a target only
  // when the caller asks for it.
  EXPECT_FALSE(target_file(folders_, code, (novel / ".mcp.json").string()));
}

// The project folder is one that exists, named absolutely, judged where it
// really is: nothing is made for it, and the root's own folders are none.
TEST_F(ClientIntegration, AProjectFolderMustExistAndBeNoneOfTheRootsOwn) {
  auto not_there = [](std::string_view folder) {
    return fmt::format("项目目录不存在（不会替你新建文件夹）：{}（请填写写作项目自己的目录）", folder);
  };
  // Takes the resolved folder, so /tmp/../srv is expected to be reported as /srv.
  auto system = [](std::string_view folder) {
    return fmt::format("不往系统文件夹里写 .mcp.json：{}（请填写写作项目自己的目录）", folder);
  };
  const fs::path deeper = home("Documents/nonexist/deeper");
  fs::create_directories(home("Documents"));
  write_bytes(root_.path() / "novel.txt", "");
  // The first three look like /etc but are other names. They must be reported as folders that do
  // not exist, and must not be created.
  const std::pair<std::string, std::string> cases[] = {
      {"/\xd0\xb5tc", not_there("/\xd0\xb5tc")},  // a Cyrillic е
      {"/ETC", not_there("/ETC")},
      {"/etc\xe2\x80\x8b", not_there("/etc\xe2\x80\x8b")},  // a zero-width space
      {deeper.string(), not_there(deeper.string())},
      {"relproj", "项目目录必须是绝对路径：relproj（请填写写作项目自己的目录）"},
      {(root_.path() / "novel.txt").string(),
       "项目目录不是文件夹：" + (root_.path() / "novel.txt").string() + "（请填写写作项目自己的目录）"},
      {"/etc", system("/etc")},
      {"/srv", system("/srv")},
      {"/mnt", system("/mnt")},
      {"/home", system("/home")},
      {"/tmp", system("/tmp")},
      {"/tmp/../srv", system("/srv")},
  };
  for (const auto& [folder, text] : cases) {
    // Messages that begin this way are the ones about system folders. Where the machine lacks the
    // folder, the answer would be that it does not exist, so the case cannot be judged.
    if (text.starts_with("不往") && !fs::is_directory(folder)) continue;  // not on this machine
    SetupInput in;
    in.client = "claude_code";
    in.scope = "project";
    in.projectPath = folder;
    auto r = setup_mcp_for_client(state().db, folders_, program_, app().data_dir(), in);
    ASSERT_FALSE(r) << folder;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_EQ(r.error().text(), text);
    EXPECT_FALSE(fs::exists(fs::path(folder) / ".mcp.json")) << folder;
  }
  // Not even the first missing parent of the refused path may be left behind.
  EXPECT_FALSE(fs::exists(home("Documents/nonexist")));
  EXPECT_FALSE(fs::exists(fs::current_path() / "relproj"));
}

// A removal names its file; a project's .mcp.json passes set-up's checks
// first, so that neither a link nor a system folder is written through.
TEST_F(ClientIntegration, RemovalOfAProjectFileNeverWritesThroughALinkIntoAHiddenOrSystemFolder) {
  // Holds an entry that removal would take out, so a write through one of the links would change
  // the bytes compared below.
  const std::string entry = R"({"mcpServers":{"scrivane":{"command":"x"}}})";
  write_bytes(home(".ssh/keys.json"), entry);
  fs::create_directories(root_.path() / "novel");
  fs::create_symlink(home(".ssh/keys.json"), root_.path() / "novel/.mcp.json");
  fs::create_directory_symlink(home(".ssh"), root_.path() / "ssh-link");
  // Four wrong ways to name a file: .mcp.json is a link into .ssh, its folder is a link to .ssh,
  // the folder is a system one, and the path is relative.
  for (const std::string path : {(root_.path() / "novel/.mcp.json").string(),
                                 (root_.path() / "ssh-link/.mcp.json").string(), std::string("/etc/.mcp.json"),
                                 std::string(".mcp.json")}) {
    auto r = remove_mcp_from_client(folders_, "claude_code", path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput) << path;
  }
  EXPECT_EQ(read_file_bytes(home(".ssh/keys.json").string()), entry);
  EXPECT_FALSE(fs::exists(home(".ssh/.mcp.json")));

  // A project's own file that is a link elsewhere in the user's folders is removed from.
  write_bytes(root_.path() / "shared/mcp.json", entry);
  fs::remove(root_.path() / "novel/.mcp.json");
  fs::create_symlink(root_.path() / "shared/mcp.json", root_.path() / "novel/.mcp.json");
  auto r = remove_mcp_from_client(folders_, "claude_code", (root_.path() / "novel/.mcp.json").string());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->removed);
  // Read at the link's destination, which is where the change must arrive. The emptied mcpServers
  // object stays; only its member is gone.
  EXPECT_EQ(nlohmann::json::parse(read_file_bytes((root_.path() / "shared/mcp.json").string()))["mcpServers"],
            nlohmann::json::object());
}

// Copying a file makes two targets share one token. Renewing one of them must leave that token
// live for the other, and it may go only when the last file carrying it is set up again.
TEST_F(ClientIntegration, ASetUpRunAgainKeepsTheOldTokenWhileAnotherTargetsFileCarriesIt) {
  fs::create_directories(home(".claude-instance-2"));
  const fs::path global = home(".claude.json"), instance = home(".claude-instance-2/.claude.json");
  ASSERT_TRUE(setup("claude_code"));
  ASSERT_TRUE(setup("claude_code", std::nullopt, instance.string()));
  fs::copy_file(global, instance, fs::copy_options::overwrite_existing);  // people copy these files
  // This is the token of the global file, now in both; the copy has overwritten the one made for
  // the instance.
  const std::string shared = *json_entry_token(read_file_bytes(instance.string()));

  auto again = setup("claude_code");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->replaced_count, 0u);
  auto targets = discover_client_targets(state().db, folders_, "claude_code");
  ASSERT_TRUE(targets);
  EXPECT_EQ((*targets)[1].token_live, true);  // instance 2 still reaches the program

  // Another assistant's file counts too; once no file carries it, it goes.
  fs::create_directories(home(".cursor"));
  fs::copy_file(global, home(".cursor/mcp.json"));
  // The global file got a new token in the set-up above, and the copy shares that one with Cursor,
  // so again nothing may be replaced.
  EXPECT_EQ(setup("claude_code")->replaced_count, 0u);
  auto last = setup("claude_code", std::nullopt, instance.string());
  ASSERT_TRUE(last);
  // Instance 2 was the last file with the shared token, so renewing it deletes the row.
  EXPECT_EQ(last->replaced_count, 1u);
  // The table stores the token's SHA-256 in hex, so the row is looked up by the digest.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM mcp_token WHERE token_hash = ?1", sha256_hex(shared)), 0);
}

TEST_F(ClientIntegration, RemovalTakesOnlyTheEntryAndNeverRewritesAFileWithoutIt) {
  const fs::path file = home(".cursor/mcp.json");
  write_bytes(file, R"({"mcpServers": {"other": {}}})");
  // The time catches a rewrite with the same bytes, which comparing the text alone would miss.
  const auto mtime = fs::last_write_time(file);
  // Removing an entry that is not there succeeds with removed false, however often it is asked.
  for (int i = 0; i < 2; ++i) {
    auto r = remove_mcp_from_client(folders_, "cursor", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->removed);
  }
  EXPECT_EQ(read_file_bytes(file.string()), R"({"mcpServers": {"other": {}}})");
  EXPECT_EQ(fs::last_write_time(file), mtime);
  EXPECT_FALSE(remove_mcp_from_client(folders_, "claude_code", std::nullopt)->removed);  // no file
  EXPECT_FALSE(fs::exists(home(".claude.json")));

  auto made = setup("cursor");
  ASSERT_TRUE(made);
  auto r = remove_mcp_from_client(folders_, "cursor", std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->removed);
  // Once an entry has been written and removed, the file stays in the two-space form: the other
  // server is kept, the user's spacing is not.
  EXPECT_EQ(read_file_bytes(file.string()), nlohmann::json::parse(R"({"mcpServers": {"other": {}}})").dump(2));
  EXPECT_EQ(live("Cursor").size(), 1u);  // the token stays for the writer to revoke
}

// Holds what a splice on text can trip over: comments at line ends and between tables, an entry in
// the middle with a subtable, and a line inside a multi-line string that looks like the entry's
// header. The comment above profiles.fast belongs to what follows and must survive.
constexpr std::string_view kCodex = R"(# my codex settings
model = "o3"   # the model

[mcp_servers.other]
command = "other"
args = ["--x"]

[mcp_servers.scrivane]
command = "old"

[mcp_servers.scrivane.env]
SCRIVANE_TOKEN = "old-token"

# the profile that follows
[profiles.fast]
text = """
[mcp_servers.scrivane]
not a header
"""
)";

TEST_F(ClientIntegration, CodexKeepsEveryByteOutsideTheEntrysTables) {
  write_bytes(home(".codex/config.toml"), kCodex);
  auto made = setup("codex");
  ASSERT_TRUE(made) << made.error().display();
  const std::string text = read_file_bytes(home(".codex/config.toml").string());
  const std::string bridge = (program_.parent_path() / "scrivane-mcp").string();
  const std::string endpoint = (app().data_dir() / "mcp-rpc.json").string();
  // The token is made during set-up, so its line is cut from the result and put into the expected
  // block as it stands.
  const std::string token_line = text.substr(text.find("SCRIVANE_TOKEN"));
  const std::string block = fmt::format(
      "[mcp_servers.scrivane]\ncommand = \"{}\"\n\n[mcp_servers.scrivane.env]\n{}SCRIVANE_RPC_ENDPOINT = \"{}\"\n",
      bridge, token_line.substr(0, token_line.find('\n') + 1), endpoint);
  std::string expected(kCodex);
  // The first match is the real header, well before the look-alike in the string. The old text is
  // replaced up to the comment that follows, and the extra newline restores the blank line between
  // them.
  const auto from = expected.find("[mcp_servers.scrivane]");
  expected.replace(from, expected.find("# the profile") - from, block + "\n");
  EXPECT_EQ(text, expected);
  EXPECT_EQ(live("Codex").size(), 1u);

  auto removed = remove_mcp_from_client(folders_, "codex", std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->removed);
  std::string without(kCodex);
  // The offset still fits because it was found in a copy of the same text. Removal takes the blank
  // line after the entry along with it.
  without.erase(from, without.find("# the profile") - from);
  EXPECT_EQ(read_file_bytes(home(".codex/config.toml").string()), without);

  // An entry appended at the end and removed again gives the file back, cycle after cycle.
  const CodexEntry entry{"/b/scrivane-mcp", {{"SCRIVANE_TOKEN", "t"}, {"SCRIVANE_RPC_ENDPOINT", "/e"}}};
  // The three texts end in one newline, in a blank line and in no newline at all.
  for (const std::string original : {"# mine\nmodel = \"o3\"\n", "[mcp_servers.other]\ncommand = \"o\"\n\n", "model = \"o3\""}) {
    std::string text = original;
    // Repeated because a blank line gained or lost in each round would add up.
    for (int cycle = 0; cycle < 3; ++cycle) {
      // The outer result says whether the splice was possible, the inner one whether there is a
      // new text. Passing a null entry asks for removal.
      auto with = splice_codex_entry(text, &entry);
      ASSERT_TRUE(with && *with);
      auto back = splice_codex_entry(**with, nullptr);
      ASSERT_TRUE(back && *back);
      text = **back;
    }
    // A final newline is added once where it was missing and is the only lasting change.
    EXPECT_EQ(text, original.ends_with('\n') ? original : original + "\n");
  }
}

TEST_F(ClientIntegration, CodexDocumentsTheSpliceCannotKeepAreRefusedWithNothingWritten) {
  // The quote and the backslash have to be escaped in the TOML strings, so C:\x is written with
  // its backslash doubled.
  const CodexEntry entry{"/b/scrivane-mcp", {{"SCRIVANE_TOKEN", "t\"1"}, {"SCRIVANE_RPC_ENDPOINT", "C:\\x"}}};
  // Without mcp_servers the entry's two sections are appended.
  auto appended = splice_codex_entry("model = \"o3\"", &entry);
  ASSERT_TRUE(appended);
  EXPECT_EQ(**appended,
            "model = \"o3\"\n\n[mcp_servers.scrivane]\ncommand = \"/b/scrivane-mcp\"\n\n[mcp_servers.scrivane.env]\n"
            "SCRIVANE_TOKEN = \"t\\\"1\"\nSCRIVANE_RPC_ENDPOINT = \"C:\\\\x\"\n");
  // The first 14 characters are the model line, 12 of them, and two newlines, so an empty text
  // gets the same sections with no blank line ahead of them.
  EXPECT_EQ(**splice_codex_entry("", &entry), (**appended).substr(14));
  EXPECT_FALSE(*splice_codex_entry("[mcp_servers.other]\ncommand = \"x\"\n", nullptr));  // nothing to remove

  struct Case {
    std::string text, error_start;
  };
  // Apart from the first, these are valid TOML, but mcp_servers is an inline table or a number, or
  // the entry itself is inline, so there is no section of lines to exchange.
  const Case cases[] = {
      {"model = ", "解析 Codex config.toml 失败："},
      {"mcp_servers = { other = { command = \"x\" } }", "Codex config.toml 的 mcp_servers 不是普通的表"},
      {"mcp_servers = 3", "Codex config.toml 的 mcp_servers 不是普通的表"},
      {"[mcp_servers]\nscrivane = { command = \"x\" }\n", "Codex config.toml 中 scrivane 条目的写法无法安全改写"},
  };
  const fs::path file = home(".codex/config.toml");
  for (const auto& c : cases) {
    // Each text goes through the splice alone and then through set-up, which must pass the refusal
    // on before it changes the file.
    auto spliced = splice_codex_entry(c.text, &entry);
    ASSERT_FALSE(spliced) << c.text;
    EXPECT_TRUE(spliced.error().text().starts_with(c.error_start)) << spliced.error().text();
    write_bytes(file, c.text);
    ASSERT_FALSE(setup("codex"));
    EXPECT_EQ(read_file_bytes(file.string()), c.text);
  }
  EXPECT_TRUE(live("Codex").empty());
}

// Adds bridges from the farthest place to the nearest, and each new one must win: a binaries
// folder two levels above the program's folder, a binaries folder beside the program, then the
// plain name beside it.
TEST(Sidecar, TheBridgeIsFoundBesideTheProgramOrInABinariesFolderAndTheInstallKindComesFromItsPath) {
  test::TempDir dir;
  const fs::path program = dir.path() / "a/b/bin/scrivane";
  write_bytes(program, "");
  EXPECT_FALSE(resolve_sidecar_path(program));
  // With no bridge the lookup gives nothing, but the info is still a full answer with a null path
  // and the kind missing.
  EXPECT_EQ(resolve_sidecar_info(program).to_json().dump(),
            R"({"found":false,"path":null,"kind":"missing","exists":false,"flavor":"prod","entryName":"scrivane"})");
  write_bytes(dir.path() / "a/binaries/scrivane-mcp-x86_64", "");
  write_bytes(dir.path() / "a/binaries/scrivane-mcp-aarch64", "");
  // Two names fit in the folder and the first in name order is taken: aarch64 before x86_64,
  // though it was written later.
  EXPECT_EQ(*resolve_sidecar_path(program), dir.path() / "a/binaries/scrivane-mcp-aarch64");
  write_bytes(dir.path() / "a/b/bin/binaries/scrivane-mcp-z", "");
  EXPECT_EQ(*resolve_sidecar_path(program), dir.path() / "a/b/bin/binaries/scrivane-mcp-z");
  write_bytes(dir.path() / "a/b/bin/scrivane-mcp", "");
  EXPECT_EQ(*resolve_sidecar_path(program), dir.path() / "a/b/bin/scrivane-mcp");
  EXPECT_TRUE(resolve_sidecar_info(program).exists);

  // The kind is read from the path's text, so these files need not exist. Target/Release matches
  // whatever its case, target/other is no build folder, and usr counts at the start of a path but
  // not below /home/u.
  const std::pair<std::string, std::string> kinds[] = {
      {"/home/u/src/target/debug/scrivane", "dev"},      {"/home/u/src/Target/Release/scrivane", "release"},
      {"/home/u/target/other/scrivane", "other"},        {"/mnt/c/Program Files (x86)/Scrivane/scrivane", "installed"},
      {"/Applications/Scrivane.app/scrivane", "installed"}, {"/usr/bin/scrivane", "installed"},
      {"/opt/scrivane/scrivane", "installed"},            {"/home/u/usr/scrivane", "other"},
      {"", "other"},
  };
  for (const auto& [path, kind] : kinds) EXPECT_EQ(install_kind(path), kind) << path;
}

}  // namespace
}  // namespace scrivane::mcp_host
