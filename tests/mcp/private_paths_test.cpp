// File arguments through the endpoint: hidden entries of the home folder and
// the system folders are refused for every tool that reads or writes a file,
// also when a link leads there; ordinary folders stay open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "mcp/mcp_support.h"
#include "support/temp_dir.h"

namespace scrivane::mcp {
namespace {

namespace fs = std::filesystem;

class PrivatePaths : public test_calls::EndpointCallTest {
 protected:
  fs::path home(const std::string& rel) const {
    const fs::path p = fs::path(std::getenv("HOME")) / rel;
    fs::create_directories(p.parent_path());
    return p;
  }
  fs::path put(const std::string& rel, const std::string& text) const {
    const fs::path p = home(rel);
    std::ofstream(p) << text;
    return p;
  }
};

TEST_F(PrivatePaths, HiddenHomeEntriesAndSystemFoldersAreDeniedAfterLinksAreResolved) {
  const auto docker = put(".docker/config.json", R"({"auths":{"r":{"auth":"c2VjcmV0"}}})");
  const auto key = put(".ssh/id_rsa.txt", "-----BEGIN-----");
  const auto creds = put(".aws/credentials.txt", "aws_secret_access_key=x");
  put("in/第一章.txt", "第一章 潮起\n海水涨了。\n");
  fs::create_symlink(creds, home("in/notes.txt"));
  fs::create_symlink(home(".ssh"), home("in/keys"));
  fs::create_symlink("/etc/passwd", home("in/users.txt"));
  fs::create_directories(home(".config/autostart"));
  const auto project = data("create_project", R"({"title":"长夜"})")["id"];

  const std::string denied = "denied: ";
  struct Case {
    std::string tool;
    json args;
  } cases[] = {
      {"parse_storyboard_import", {{"filePath", docker.string()}, {"format", "prompts"}}},
      {"parse_storyboard_import", {{"filePath", key.string()}}},
      {"parse_storyboard_import", {{"filePath", home("in/keys/id_rsa.txt").string()}}},
      {"import_split_preview", {{"path", home("in/notes.txt").string()}, {"rule", "default"}}},
      {"import_novel", {{"title", "t"}, {"path", home("in/users.txt").string()}, {"rule", "default"}}},
      {"import_novel", {{"title", "t"}, {"path", home("in/../.aws/credentials.txt").string()}, {"rule", "default"}}},
      {"import_split_preview", {{"path", "/proc/self/cwd/a.txt"}, {"rule", "default"}}},
      {"import_split_preview", {{"path", "/root/a.txt"}, {"rule", "default"}}},
      {"import_project_package", {{"src", home(".cache/old.zip").string()}}},
      {"import_shot_image", {{"shotId", 1}, {"srcPath", home(".local/share/a.png").string()}}},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", home(".config/autostart/x.txt").string()}}},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", home(".bashrc.txt").string()}}},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", home("in/keys/authorized_keys.txt").string()}}},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", "/etc/x.txt"}}},
      // Every system folder, the root itself among them, whoever runs it.
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", "/run/x.txt"}}},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", "/var/tmp/x.txt"}}},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", "/usr/local/x.txt"}}},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", "/x.txt"}}},
      {"export_project_package", {{"projectId", project}, {"dest", "/boot/x.zip"}}},
      {"import_split_preview", {{"path", "/var/log/x.txt"}, {"rule", "default"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.dump());
    const std::string got = error_of(c.tool, c.args.dump());
    EXPECT_TRUE(got.starts_with(denied + (c.args.contains("dest") ? "dest" : c.args.contains("srcPath") ? "srcPath"
                                                                           : c.args.contains("src")     ? "src"
                                                                           : c.args.contains("path")    ? "path"
                                                                                                        : "filePath") +
                                " 指向主目录下的隐藏文件夹或文件")) << got;
  }
  EXPECT_FALSE(fs::exists(home(".config/autostart/x.txt")));
  EXPECT_FALSE(fs::exists(home(".ssh/authorized_keys.txt")));

  // Ordinary folders: below the home folder, and a hidden folder elsewhere.
  EXPECT_EQ(data("import_split_preview", json{{"path", home("in/第一章.txt").string()}, {"rule", "default"}}.dump()).size(), 1u);
  test::TempDir elsewhere;
  fs::create_directories(elsewhere.path() / ".drafts");
  std::ofstream(elsewhere.path() / ".drafts/a.txt") << "镜头一";
  EXPECT_EQ(error_of("parse_storyboard_import", json{{"filePath", (elsewhere.path() / ".drafts/a.txt").string()}}.dump()), "ok");
  EXPECT_EQ(error_of("export_novel", json{{"projectId", project}, {"format", "txt"}, {"dest", home("in/长夜.txt").string()}}.dump()),
            "ok");
}

TEST_F(PrivatePaths, AFileWithAnotherHardLinkIsDeniedForReadingAndOverwriting) {
  // A second name in an ordinary folder for a key's bytes: no check of that
  // name can see where the other one lies.
  const auto key = put(".ssh/key.txt", "第一章 钥匙\n-----BEGIN OPENSSH PRIVATE KEY-----\n");
  const auto pic = put(".ssh/pic.png", "key bytes");
  ASSERT_EQ(::link(key.c_str(), home("Documents/hard.txt").c_str()), 0);
  ASSERT_EQ(::link(pic.c_str(), home("Documents/pic.png").c_str()), 0);
  const fs::path shot_png = app().data_dir() / "storyboard_images/b.png";
  fs::create_directories(shot_png.parent_path());
  std::ofstream(shot_png) << "png bytes";
  const auto project = data("create_project", R"({"title":"长夜"})")["id"];
  const std::string hard = home("Documents/hard.txt").string();

  const std::string reading = " 指向的文件还有别的硬链接（同一份内容同时挂在其它路径下，可能连着存放密钥的文件），助手不能经由它读取；"
                              "请先把文件复制一份，再传副本的路径";
  const std::string overwriting = "denied: dest 指向的文件还有别的硬链接（同一份内容同时挂在其它路径下，可能连着存放密钥的文件），"
                                  "助手不能覆盖它；请先把文件复制一份替换它，或换一个文件名";
  struct Case {
    std::string tool;
    json args;
    std::string want;
  } cases[] = {
      {"import_novel", {{"title", "t"}, {"path", hard}, {"rule", "default"}}, "denied: path" + reading},
      {"import_split_preview", {{"path", hard}, {"rule", "default"}}, "denied: path" + reading},
      {"parse_storyboard_import", {{"filePath", hard}}, "denied: filePath" + reading},
      {"import_shot_image", {{"shotId", 1}, {"srcPath", home("Documents/pic.png").string()}}, "denied: srcPath" + reading},
      {"export_media_file",
       {{"relPath", "storyboard_images/b.png"}, {"dest", home("Documents/pic.png").string()}, {"overwrite", true}},
       overwriting},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", hard}, {"overwrite", true}}, overwriting},
      {"export_novel", {{"projectId", project}, {"format", "txt"}, {"dest", hard}}, overwriting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.dump());
    EXPECT_EQ(error_of(c.tool, c.args.dump()), c.want);
  }
  std::stringstream kept;
  kept << std::ifstream(pic).rdbuf() << "|" << std::ifstream(key).rdbuf();
  EXPECT_EQ(kept.str(), "key bytes|第一章 钥匙\n-----BEGIN OPENSSH PRIVATE KEY-----\n");
  EXPECT_EQ(data("list_projects", "{}").size(), 1u);

  // A copy is a file of its own.
  fs::copy_file(hard, home("Documents/copy.txt"));
  EXPECT_EQ(data("import_split_preview", json{{"path", home("Documents/copy.txt").string()}, {"rule", "default"}}.dump()).size(),
            1u);
}

}  // namespace
}  // namespace scrivane::mcp
