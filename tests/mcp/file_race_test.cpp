// Names swapped while the tools use them: a file is checked as it was
// opened and read only through that descriptor, an export's folder is held
// from its check to the file's last rename, so no swap hands over a private
// file or writes into a hidden folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "mcp/dispatch.h"
#include "services/media/media_support.h"
#include "services/zip/zip_container.h"
#include "support/media_fixtures.h"
#include "support/name_swapper.h"
#include "support/temp_dir.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kCalls = 200;
constexpr std::string_view kKeyLine = "-----BEGIN OPENSSH PRIVATE KEY-----";

class FileRace : public test::ClipTest {
 protected:
  void SetUp() override {
    ClipTest::SetUp();
    home_dir_ = fs::path(std::getenv("HOME"));
    fs::create_directories(home_dir_ / ".ssh");
    fs::create_directories(home_dir_ / "Documents");
  }
  RpcResult<Json> tool(const std::string& name, const json& args) {
    McpHost host = app().mcp_host();
    host.data_dir = data_dir();
    return dispatch_mcp_tool(host, RpcReq{name, args}, McpCaller::local());
  }
  fs::path home(const std::string& rel) const { return home_dir_ / rel; }
  // A private file under ~/.ssh, and ~/Documents/{name} with harmless bytes.
  fs::path secret(const std::string& name, const std::string& bytes) {
    write_file(home(".ssh/" + name), bytes);
    ::chmod(home(".ssh/" + name).c_str(), 0600);
    return home(".ssh/" + name);
  }

  // `calls` calls of `call` on `race` while it swaps with a name for
  // `key`, half of them a symbolic link and half a hard link; each answer
  // must satisfy `harmless` or be a refusal of kind "denied".
  void race(const fs::path& race, const fs::path& key, const std::function<RpcResult<Json>()>& call,
            const std::function<bool(const Json&)>& harmless) {
    const fs::path evil = race.parent_path() / ("evil" + race.extension().string());
    long swaps = 0;
    for (bool hard : {false, true}) {
      fs::remove(evil);
      if (hard) fs::create_hard_link(key, evil);
      else fs::create_symlink(key, evil);
      test::NameSwapper swapper(race, evil);
      for (int i = 0; i < kCalls / 2; ++i) {
        auto r = call();
        if (r) EXPECT_TRUE(harmless(*r)) << r->dump().substr(0, 300);
        else EXPECT_EQ(r.error().kind, "denied") << r.error().error;
      }
      swaps += swapper.swaps();
    }
    fs::remove(evil);
    EXPECT_GT(swaps, 0);
  }

  fs::path home_dir_;
};

bool without_key(const Json& answer) { return answer.dump().find(kKeyLine) == std::string::npos; }

TEST_F(FileRace, TheTextReadersNeverReadAPrivateFileThroughASwappedName) {
  const fs::path key = secret("id_rsa.txt", fmt::format("第一章 钥匙\n{}\nb3BlbnNzaC1rZXktdjEAAAAA\n", kKeyLine));
  const fs::path novel = home("Documents/race.txt");
  write_file(novel, "第一章 潮起\n海水涨了。\n第二章 潮落\n海水退了。\n");
  const std::string path = novel.string();

  race(novel, key, [&] { return tool("import_split_preview", {{"path", path}, {"rule", "default"}}); },
       [](const Json& a) { return without_key(a) && a.size() == 2; });
  race(novel, key, [&] { return tool("parse_storyboard_import", {{"filePath", path}}); }, without_key);
  race(novel, key, [&] { return tool("import_novel", {{"title", "潮"}, {"path", path}, {"rule", "default"}}); },
       [](const Json& a) { return a.contains("projectId"); });
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE instr(content, ?1) > 0", std::string(kKeyLine)), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE title = '第一章 钥匙'"), 0);
}

TEST_F(FileRace, APackageImportNeverOpensAPrivateFileThroughASwappedName) {
  // Neither file is a package: the harmless one is a zip without a
  // manifest, the private one no zip at all, and each says so in its words.
  const fs::path key = secret("backup.zip", fmt::format("{}\nb3BlbnNzaC1rZXktdjEAAAAA\n", kKeyLine));
  const fs::path pkg = home("Documents/race.zip");
  auto zip = zip::ZipWriter::in_memory(0);
  ASSERT_TRUE(zip.add("readme.txt", zip::kZipStored, "not a package"));
  write_file(pkg, *zip.finish_bytes());
  const json args = {{"src", pkg.string()}};
  const auto first = tool("import_project_package", args);
  ASSERT_FALSE(first);
  const std::string harmless = first.error().error;
  race(pkg, key, [&]() -> RpcResult<Json> {
    auto r = tool("import_project_package", args);
    if (!r && r.error().kind != "denied") EXPECT_EQ(r.error().error, harmless);
    return r.error().kind == "denied" ? r : RpcResult<Json>(Json());
  }, [](const Json&) { return true; });
}

TEST_F(FileRace, AMediaImportNeverCopiesAPrivateFileThroughASwappedName) {
  const std::string own = test::test_picture();
  const std::string other = test::make_with_ffmpeg("key.png", "-f lavfi -i color=c=red:s=96x160 -frames:v 1");
  ASSERT_NE(own, other);
  const fs::path key = secret("key.png", other);
  const fs::path pic = home("Documents/race.png");
  write_file(pic, own);
  const auto shot = add_shot();
  race(pic, key, [&] { return tool("import_shot_image", {{"shotId", shot}, {"srcPath", pic.string()}}); },
       [](const Json& a) { return a.contains("image"); });
  int copies = 0;
  for (const auto& e : fs::recursive_directory_iterator(data_dir() / "storyboard_images")) {
    if (!e.is_regular_file() || e.path().filename().string().find("_import") == std::string::npos) continue;
    ++copies;
    EXPECT_EQ(test::read_file_bytes(e.path().string()), own) << e.path();
  }
  EXPECT_GT(copies, 0);
}

TEST_F(FileRace, AnExportNeverWritesIntoAHiddenFolderSwappedInForItsFolder) {
  const auto work = add_project("长夜");
  const fs::path out = home("Documents/out"), hidden = home(".config/autostart");
  fs::create_directories(out);
  fs::create_directories(hidden);
  fs::create_symlink(hidden, home("Documents/elsewhere"));
  int written = 0;
  {
    test::NameSwapper swapper(out, home("Documents/elsewhere"));
    for (int i = 0; i < kCalls; ++i) {
      const bool package = i % 4 == 0;
      const std::string dest = (out / fmt::format("n{}.{}", i, package ? "zip" : "txt")).string();
      auto r = package ? tool("export_project_package", {{"projectId", work}, {"dest", dest}, {"includeMedia", false}})
                       : tool("export_novel", {{"projectId", work}, {"format", "txt"}, {"dest", dest}});
      if (r) ++written;
      else EXPECT_EQ(r.error().kind, "denied") << r.error().error;
    }
    EXPECT_GT(swapper.swaps(), 0);
  }
  EXPECT_TRUE(fs::is_empty(hidden));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), written);
}

}  // namespace
}  // namespace scrivane::mcp
