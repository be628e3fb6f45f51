// The assistants' files reached through links and names swapped while the
// set-up works: a link is followed only to where the fence lets a door
// write, judged on the real path of what was opened, and the file is read
// and replaced inside the folder held from that check on, so that no link
// or swap carries a live token (or any entry) into a hidden or system folder.
#include <gtest/gtest.h>

#include <unistd.h>


#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/mcp_host/client_home.h"
#include "services/mcp_host/client_integration.h"
#include "support/app_fixture.h"
#include "support/name_swapper.h"

namespace scrivane::mcp_host {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;
using test::write_bytes;

class ConfigLinks : public ClientHomeTest {
 protected:
  void SetUp() override {
    ClientHomeTest::SetUp();
    folders_.home = fs::canonical(root_.path()) / "home";
    folders_.config = folders_.home / ".config";
    fs::create_directories(folders_.home / ".ssh");
  }
  Result<SetupResult> setup(std::string client, std::optional<std::string> project = std::nullopt) {
    SetupInput in;
    in.client = std::move(client);
    if (project) in.scope = "project";
    in.projectPath = std::move(project);
    return setup_with(in);
  }
  // What a refused or raced call may answer: a refusal of the place, or
  // the text of a file changed while it was checked; never an I/O error.
  static void expect_refusal(const AppError& e) {
    const bool raced = e.kind() == AppError::Kind::Custom && e.text().find("在检查期间") != std::string::npos;
    EXPECT_TRUE(e.kind() == AppError::Kind::InvalidInput || raced) << e.display();
  }
};

// Where a link at an assistant's file (or at its folder) leads decides:
// into the home's ordinary folders and the assistant's own folder it is
// written through, the link kept; into another hidden folder or a system
// folder it is refused, with no token made and nothing written.
TEST_F(ConfigLinks, AUserFileIsWrittenThroughALinkOnlyWhereTheFenceAllows) {
  const std::string keys = R"({"mcpServers":{}})";
  write_bytes(home(".ssh/keys.json"), keys);
  struct Case {
    std::string client;
    fs::path link, target;
    bool written;
  };
  const Case cases[] = {
      {"claude_code", home(".claude.json"), home(".ssh/keys.json"), false},
      {"claude_code", home(".claude.json"), "/etc/passwd", false},
      {"claude_code", home(".claude.json"), home("dotfiles/claude.json"), true},
      {"claude_code", home(".claude.json"), home(".claude/claude.json"), true},  // the assistant's own folder
      {"codex", home(".codex"), home(".ssh"), false},                            // the folder itself a link
      {"codex", home(".codex"), home("dotfiles/codex"), true},
      {"cursor", home(".cursor/mcp.json"), home(".cursor/real.json"), true},
      {"cursor", home(".cursor/mcp.json"), home(".config/x/mcp.json"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.string() + " -> " + c.target.string());
    const bool folder = c.client == "codex";
    if (c.target.string().starts_with(folders_.home.string()) && c.target != home(".ssh/keys.json")) {
      if (folder) fs::create_directories(c.target);
      else write_bytes(c.target, "{}");
    }
    fs::create_directories(c.link.parent_path());
    folder ? fs::create_directory_symlink(c.target, c.link) : fs::create_symlink(c.target, c.link);
    const std::string before = folder ? "" : read_file_bytes(c.target.string());
    auto r = setup(c.client);
    EXPECT_EQ(bool(r), c.written) << (r ? "" : r.error().display());
    EXPECT_TRUE(fs::is_symlink(c.link));
    const fs::path file = folder ? c.target / "config.toml" : c.target;
    if (c.written) {
      EXPECT_NE(read_file_bytes(file.string()).find("SCRIVANE_TOKEN"), std::string::npos);
    } else {
      ASSERT_FALSE(r);
      expect_refusal(r.error());
      EXPECT_NE(r.error().text().find("不往那里写 MCP 配置"), std::string::npos) << r.error().text();
      if (!folder) EXPECT_EQ(read_file_bytes(c.target.string()), before);
      EXPECT_FALSE(fs::exists(home(".ssh/config.toml")));
    }
    fs::remove(c.link);
  }
  EXPECT_EQ(read_file_bytes(home(".ssh/keys.json").string()), keys);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM mcp_token WHERE revoked = 0"), 4);

  // A removal goes by the same judgement.
  const std::string entry = R"({"mcpServers":{"scrivane":{"command":"x"}}})";
  write_bytes(home(".ssh/keys.json"), entry);
  fs::create_symlink(home(".ssh/keys.json"), home(".claude.json"));
  auto removed = remove_mcp_from_client(folders_, "claude_code", std::nullopt);
  ASSERT_FALSE(removed);
  expect_refusal(removed.error());
  EXPECT_EQ(read_file_bytes(home(".ssh/keys.json").string()), entry);
}

// A project folder that does not exist holds no entry to remove: none is
// made, and the answer says nothing was removed; one that exists is still
// judged before anything is written there.
TEST_F(ConfigLinks, RemovingFromAProjectFolderThatDoesNotExistRemovesNothing) {
  for (const fs::path& file : {home("nowhere/.mcp.json"), home("novel.txt/.mcp.json")}) {
    if (file.parent_path().extension() == ".txt") write_bytes(file.parent_path(), "a file, no folder");
    auto r = remove_mcp_from_client(folders_, "claude_code", file.string());
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(r->removed);
    EXPECT_EQ(r->config_path, file.string());
  }
  EXPECT_FALSE(fs::exists(home("nowhere")));
  const std::string entry = R"({"mcpServers":{"scrivane":{"command":"x"}}})";
  write_bytes(home(".ssh/.mcp.json"), entry);
  auto hidden = remove_mcp_from_client(folders_, "claude_code", home(".ssh/.mcp.json").string());
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().kind(), AppError::Kind::InvalidInput);
  EXPECT_EQ(read_file_bytes(home(".ssh/.mcp.json").string()), entry);
}

// The assistant's folder swapped for a link into ~/.ssh while set-ups run:
// each one writes into the folder it checked, or is refused.
TEST_F(ConfigLinks, AUserFolderSwappedForALinkNeverTakesTheToken) {
  fs::create_directories(home(".codex"));
  fs::create_directory_symlink(home(".ssh"), home("codex-link"));
  {
    test::NameSwapper swap(home(".codex"), home("codex-link"));
    for (int i = 0; i < 100; ++i)
      if (auto r = setup("codex"); !r) expect_refusal(r.error());
    EXPECT_GT(swap.swaps(), 0);
  }
  EXPECT_FALSE(fs::exists(home(".ssh/config.toml")));
  EXPECT_EQ(fs::directory_iterator(home(".ssh")), fs::directory_iterator());  // not even a temporary
}

// The file itself exchanged with a link into ~/.ssh.
TEST_F(ConfigLinks, AUserFileSwappedForALinkNeverTakesTheToken) {
  const std::string keys = R"({"keys":[]})";
  write_bytes(home(".ssh/keys.json"), keys);
  write_bytes(home(".claude.json"), "{}");
  fs::create_symlink(home(".ssh/keys.json"), home("claude-link"));
  {
    test::NameSwapper swap(home(".claude.json"), home("claude-link"));
    for (int i = 0; i < 100; ++i)
      if (auto r = setup("claude_code"); !r) expect_refusal(r.error());
    EXPECT_GT(swap.swaps(), 0);
  }
  EXPECT_EQ(read_file_bytes(home(".ssh/keys.json").string()), keys);
}

// A project folder swapped for a link into ~/.ssh: the folder checked is the
// one written in, so the entry lands in the project or the call is refused,
// never with a raw I/O text about a name of ours.
TEST_F(ConfigLinks, AProjectFolderSwappedForALinkIsWrittenInOnlyAsChecked) {
  fs::create_directories(home("proj"));
  fs::create_directory_symlink(home(".ssh"), home("proj-link"));
  int written = 0;
  {
    test::NameSwapper swap(home("proj"), home("proj-link"));
    for (int i = 0; i < 150; ++i) {
      if (auto r = setup("claude_code", home("proj").string())) ++written;
      else expect_refusal(r.error());
    }
    EXPECT_GT(swap.swaps(), 0);
  }
  EXPECT_FALSE(fs::exists(home(".ssh/.mcp.json")));
  EXPECT_EQ(fs::directory_iterator(home(".ssh")), fs::directory_iterator());
  if (written > 0) EXPECT_TRUE(nlohmann::json::parse(read_file_bytes(home("proj/.mcp.json").string())).is_object());
}

}  // namespace
}  // namespace scrivane::mcp_host
