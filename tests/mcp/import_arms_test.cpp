// The import tools through the dispatcher: the local-file check in front of
// the page's novel and package imports, and the order of their refusals.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "mcp/dispatch.h"
#include "mcp/mcp_support.h"
#include "services/zip/zip_container.h"
#include "support/app_fixture.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class McpImport : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    in_ = home_->dir().path() / "in";
    fs::create_directories(in_);
    std::ofstream(in_ / "novel.txt") << "第一章 潮起\n海水涨了。\n\n第二章 潮落\n海水退了。\n";
  }
  RpcResult<Json> tool(const std::string& name, json args) { return dispatch_local(app().mcp_host(), name, std::move(args)); }
  std::string error_of(const std::string& name, json args) { return outcome_text(tool(name, std::move(args))); }
  std::string file(const std::string& name) const { return (in_ / name).string(); }
  fs::path in_;
};

TEST_F(McpImport, NovelsArePreviewedAndImportedFromTheCheckedFile) {
  auto preview = tool("import_split_preview", {{"path", " \"" + file("novel.txt") + "\" "}, {"rule", "default"}});
  ASSERT_TRUE(preview) << preview.error().error;
  ASSERT_EQ(preview->size(), 2u);
  EXPECT_EQ((*preview)[0]["title"], "第一章 潮起");
  EXPECT_TRUE((*preview)[0]["word_count"].is_number_integer());
  // A blank custom pattern falls back to the built-in chapter headings, as
  // the page's rule and the description's word for them do.
  for (const char* rule : {"chapter", "默认"}) {
    auto same = tool("import_split_preview", {{"path", file("novel.txt")}, {"rule", rule}});
    ASSERT_TRUE(same) << same.error().error;
    EXPECT_EQ(*same, *preview);
  }
  auto regex = tool("import_split_preview", {{"path", file("novel.txt")}, {"rule", "regex"}, {"custom", " "}});
  ASSERT_TRUE(regex);
  EXPECT_EQ(*regex, *preview);
  for (const char* rule : {"blank", "markdown"}) EXPECT_TRUE(tool("import_split_preview", {{"path", file("novel.txt")}, {"rule", rule}}));
  EXPECT_EQ(int_of("SELECT count(*) FROM project"), 0);

  auto made = tool("import_novel", {{"title", "潮汐"}, {"path", file("novel.txt")}, {"rule", "default"}, {"genre", "都市"}});
  ASSERT_TRUE(made) << made.error().error;
  const auto id = (*made)["projectId"].get<std::int64_t>();
  EXPECT_EQ(*made, (json{{"projectId", id}}));
  EXPECT_EQ(text_of("SELECT title || '|' || genre || '|' || status FROM project WHERE id = ?", id), "潮汐|都市|连载中");
  EXPECT_EQ(int_of("SELECT count(*) FROM chapter WHERE project_id = ?", id), 2);
}

TEST_F(McpImport, RefusalsComeInReadingOrder) {
  std::ofstream(in_ / "a.docx") << "x";
  struct Case {
    std::string tool;
    json args;
    std::string want;
  } cases[] = {
      {"import_novel", json::object(), "error: 缺少参数 title（非空字符串）"},
      {"import_novel", {{"title", "甲"}, {"rule", "default"}}, "error: 缺少参数 path（非空字符串）"},
      {"import_novel", {{"title", "甲"}, {"path", file("novel.txt")}}, "error: 缺少参数 rule（非空字符串）"},
      {"import_split_preview", {{"path", "in/novel.txt"}, {"rule", "default"}},
       "error: path 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）"},
      {"import_split_preview", {{"path", file("a.docx")}}, "error: path 的文件类型不支持（只接受 txt / md）"},
      {"import_split_preview", {{"path", "//server/share/a.txt"}},
       "denied: path 不允许使用网络共享（UNC）或设备路径（\\\\、//、\\\\?\\、\\\\.\\、\\??\\ 开头），请先把文件放到本机磁盘"},
      {"import_split_preview", {{"path", file("gone.md")}, {"rule", "blank"}}, "error: path 指向的文件不存在"},
      {"import_novel", {{"title", "甲"}, {"path", file("novel.txt")}, {"rule", "regex"}, {"custom", "("}},
       "error: 参数无效: 正则无效: "},
      // No rule at all would split by the chapter headings without a word.
      {"import_novel", {{"title", "甲"}, {"path", file("novel.txt")}, {"rule", std::string(5000, 'R')}},
       "error: rule 只能是 chapter（按「第X章」，默认规则，也可写 default / 默认）/ blank（按空行）/ regex（按 custom 正则）/ "
       "markdown（按 # / ## 标题），收到「" + std::string(32, 'R') + "…」"},
      {"import_split_preview", {{"path", file("novel.txt")}, {"rule", "Blank"}}, "error: rule 只能是 chapter"},
      {"import_project_package", {{"src", file("novel.txt")}}, "error: src 的文件类型不支持（只接受 zip）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const std::string got = error_of(c.tool, c.args);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want);
  }
  EXPECT_EQ(int_of("SELECT count(*) FROM project"), 0);
}

TEST_F(McpImport, PackagesAreSizedBeforeTheyAreOpened) {
  // Sparse: five GiB on paper, nothing on disk and no zip inside.
  const fs::path huge = in_ / "huge.zip";
  std::ofstream(huge).close();
  fs::resize_file(huge, 5ull << 30);
  EXPECT_EQ(error_of("import_project_package", {{"src", huge.string()}}),
            "error: src 文件过大（5368709120 字节 ≈ 5120.00 MB，上限 4294967296 字节 = 4096 MB）");

  auto zip = zip::ZipWriter::create(in_ / "bare.zip", 0);
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->add("notes.txt", 0, "x"));
  ASSERT_TRUE(zip->finish());
  EXPECT_EQ(error_of("import_project_package", {{"src", file("bare.zip")}}),
            "error: 参数无效: 不是有效的工程包（缺 manifest.json）");

  // A package the page wrote comes back as a new work beside the first,
  // which its one warning says.
  insert("INSERT INTO project (title) VALUES ('潮汐')");
  insert("INSERT INTO chapter (project_id, title, content) VALUES (1, '第一章', '海水涨了。')");
  ok("export_project_package", R"({"projectId":1,"dest":")" + file("p.zip") + R"(","includeMedia":true})");
  auto imported = tool("import_project_package", {{"src", file("p.zip")}});
  ASSERT_TRUE(imported) << imported.error().error;
  EXPECT_EQ((*imported)["chapters"], 1);
  EXPECT_EQ((*imported)["project_id"], 2);
  EXPECT_EQ((*imported)["warnings"].dump(),
            R"(["书架上已有同名作品「潮汐」，这次导入另加了一份副本，原来的作品没有改动"])");
  McpHost bare = app().mcp_host();
  bare.data_dir.clear();
  EXPECT_EQ(dispatch_mcp_tool(bare, RpcReq{"import_project_package", {{"src", file("p.zip")}}}, McpCaller::local()).error(),
            (RpcError{"error", "媒体功能未就绪（主应用未注册 AppHandle）"}));
}

}  // namespace
}  // namespace scrivane::mcp
