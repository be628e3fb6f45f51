/*
 * Writes small novels to a temporary folder and imports many at a time, by folder or by file,
 * checking what the preview promises against what the import stores. Folder and file tests go
 * through the back end's batch_import_preview and batch_import, then read the created rows back
 * with SQL or list_chapters. An import reports item by item in "created" and "failed", so one bad
 * source is an entry in the result and not a failed command. The last two tests call the Markdown
 * chapter reader and the front-matter splitter directly, with no back end started.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/exports/exports_support.h"
#include "services/exports/novel/batch_import.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;
namespace fs = std::filesystem;


// Two characters and one worldbuilding entry, with no timeline, give the counts 2, 1 and 0 in the
// import result. The cover names a file outside the novel's folder, and the folder test expects no
// cover path to be stored from it.
const std::string kMeta =
    "title: 长夜尽头\ngenre: 玄幻\nsummary: 一句话简介\ncover: /etc/passwd\n"
    "characters:\n  - { name: 林轩, role: 主角, one_liner: 背负灭门之仇的剑修 }\n  - { name: 苏晚 }\n"
    "worldbuilding:\n  - { category: 势力, term: 天机阁, description: 隐世门派 }\n";

std::vector<std::string> titles(const OJson& previews) {
  std::vector<std::string> out;
  for (const auto& c : previews) out.push_back(c["title"]);
  return out;
}

class BatchImport : public ExportsTest {
 protected:
  // Failed items still come back through ok, since the command itself succeeds; callers have to
  // look at result["failed"]. The rule defaults to "markdown".
  OJson import(const std::string& mode, const OJson& items, const std::string& rule = "markdown") {
    return ok("batch_import", OJson{{"req", {{"mode", mode}, {"rule", rule}, {"items", items}}}}.dump());
  }
};

TEST_F(BatchImport, FolderNovelWithMetaFile) {
  // The metadata file is found whatever the case of its name, while _meta.md is neither read as
  // metadata nor counted as a chapter.
  file("书/META.YAML", kMeta);
  file("书/1.md", "## 第一章 出发\n一");
  file("书/2.md", "# \n二");
  file("书/10.md", "十");
  file("书/_meta.md", "---\ntitle: 不读\n---\n");
  auto units = ok("batch_import_preview", OJson{{"paths", {path_of("书")}}, {"mode", "folder"}, {"rule", ""}}.dump());
  ASSERT_EQ(units.size(), 1u);
  const auto& u = units[0];
  EXPECT_EQ(u["suggested_title"], "长夜尽头");
  EXPECT_EQ(u["has_front_matter"], true);
  EXPECT_EQ(u["warning"], "");
  // Files are ordered by name as text, not by number: "1.md", "10.md", "2.md". The last two have
  // no usable heading, so their titles are the file names without the extension.
  EXPECT_EQ(titles(u["chapters"]), (std::vector<std::string>{"第一章 出发", "10", "2"}));
  EXPECT_EQ(u["meta"]["characters"].size(), 2u);

  // An empty item title falls back to the title in the metadata.
  auto result = import("folder", {{{"source", path_of("书")}, {"title", ""}}});
  ASSERT_EQ(result["created"].size(), 1u) << result.dump();
  const auto& one = result["created"][0];
  // Comparing the dumps checks the order of the keys as well as the values. The project id is made
  // by the database, so it is copied from the result.
  EXPECT_EQ(one.dump(), OJson({{"source", path_of("书")}, {"project_id", one["project_id"]}, {"title", "长夜尽头"},
                               {"chapters", 3}, {"characters", 2}, {"worldbuilding", 1}, {"timeline", 0}})
                            .dump());
  auto id = one["project_id"].get<std::int64_t>();
  // In SQL, joining with NULL gives NULL, so IFNULL keeps a missing cover from wiping out the
  // whole string.
  EXPECT_EQ(text_of("SELECT status || '|' || genre || '|' || summary || '|' || IFNULL(cover_path, 'none') "
                    "FROM project WHERE id = ?1",
                    id),
            "已完结|玄幻|一句话简介|none");
  auto chapters = ok("list_chapters", OJson{{"projectId", id}}.dump());
  std::vector<std::string> got;
  for (const auto& c : chapters) got.push_back(c["title"].get<std::string>() + "=" + c["content"].get<std::string>());
  // A "#" with no text after it is not taken as a title, so that line stays in the content of
  // chapter 2.
  EXPECT_EQ(got, (std::vector<std::string>{"第一章 出发=一", "10=十", "2=# \n二"}));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM character WHERE project_id = ?1", id), 2);
}

TEST_F(BatchImport, FolderDiscovery) {
  // 库 has no .md file of its own, so its direct subfolders are tried. 甲 counts; 乙 has just
  // metadata names, 丙 has no .md, and the file under 丁 lies one level too deep.
  file("库/甲/1.md", "一");
  file("库/乙/meta.md", "---\ntitle: 乙\n---\n");
  file("库/乙/_meta.md", "x");
  file("库/丙/x.txt", "不是 md");
  file("库/丁/坏/1.md", "太深");
  // A folder with its own .md file is one work, and its subfolder 子 is not listed as another.
  file("自身/1.md", "一");
  file("自身/子/1.md", "子");
  // The path 无 does not exist; it adds no unit and does not make the preview fail.
  auto units = ok("batch_import_preview",
                  OJson{{"paths", {path_of("库"), path_of("自身"), path_of("无")}}, {"mode", "folder"}, {"rule", ""}}.dump());
  std::vector<std::string> sources;
  for (const auto& u : units) sources.push_back(u["source"]);
  EXPECT_EQ(sources, (std::vector<std::string>{path_of("库/甲"), path_of("自身")}));
}

TEST_F(BatchImport, BadMetaIsAWarningInThePreviewAndAFailureInTheImport) {
  const std::string bad = "---\ntitle: [\n---\n## 第一章\n正文";
  auto path = file("坏.md", bad);
  // The repeated key "a" is what makes this YAML fail to parse.
  file("坏目录/meta.yml", "a: 1\na: 2\n");
  file("坏目录/1.md", "一");
  auto units = ok("batch_import_preview", OJson{{"paths", {path}}, {"mode", "file"}, {"rule", "markdown"}}.dump());
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(units[0]["warning"].get<std::string>().starts_with("front-matter 已忽略：参数无效: front-matter YAML 解析失败: "))
      << units[0].dump();
  // The whole text is split, the unparsed block included.
  EXPECT_EQ(titles(units[0]["chapters"]), (std::vector<std::string>{"开头", "第一章"}));
  EXPECT_EQ(units[0]["meta"], nullptr);
  auto folder = ok("batch_import_preview", OJson{{"paths", {path_of("坏目录")}}, {"mode", "folder"}, {"rule", ""}}.dump());
  EXPECT_TRUE(folder[0]["warning"].get<std::string>().starts_with("元数据解析失败：参数无效: meta.yml 解析失败: "))
      << folder.dump();

  // The same file that previewed with a warning is refused here, and the project count below shows
  // that no row was left behind.
  auto result = import("file", {{{"source", path}, {"title", "t"}}});
  ASSERT_EQ(result["failed"].size(), 1u);
  EXPECT_TRUE(result["failed"][0]["error"].get<std::string>().starts_with("参数无效: front-matter YAML 解析失败: "));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project"), 0);
}

TEST_F(BatchImport, FileModeFrontMatterAndItemTitles) {
  auto with_meta = file("a.md", "---\ntitle: 长夜尽头\ngenre: 玄幻\n---\n\n## 第一章\n一\n## 第二章\n二");
  // The upper-case extension is accepted and cut off, which leaves 长夜 as the suggested title.
  auto plain = file("长夜.MD", "第一章\n一");
  auto empty = file("空.txt", "\n\n");
  auto units = ok("batch_import_preview",
                  OJson{{"paths", {with_meta, plain, empty, path_of("无.md")}}, {"mode", "file"}, {"rule", "markdown"}}.dump());
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0]["suggested_title"], "长夜尽头");
  EXPECT_EQ(units[0]["meta"]["genre"], "玄幻");
  EXPECT_EQ(titles(units[0]["chapters"]), (std::vector<std::string>{"第一章", "第二章"}));
  EXPECT_EQ(units[1]["suggested_title"], "长夜");
  EXPECT_EQ(units[1]["has_front_matter"], false);
  EXPECT_EQ(units[2]["chapters"].size(), 1u);  // markdown: one empty 正文
  EXPECT_TRUE(units[3]["warning"].get<std::string>().starts_with("读取失败: IO 错误: "));

  // This import uses the "chapter" rule, under which the blank file has no chapters and fails,
  // though the Markdown preview gave it one. The first item fails as well, and the later ones are
  // still imported.
  auto result = import("file",
                       {{{"source", path_of("无.md")}, {"title", "缺"}},
                        {{"source", with_meta}, {"title", "改名"}, {"summary", " 简介 "}},
                        {{"source", plain}},
                        {{"source", empty}}},
                       "chapter");
  std::vector<std::string> created;
  for (const auto& c : result["created"]) created.push_back(c["title"]);
  // 改名 from the item wins over the front matter's title; the plain file, given no title, takes its
  // file name.
  EXPECT_EQ(created, (std::vector<std::string>{"改名", "长夜"}));
  ASSERT_EQ(result["failed"].size(), 2u);
  EXPECT_EQ(result["failed"][0]["title"], "缺");
  EXPECT_EQ(result["failed"][1]["error"], "参数无效: 未能切分出任何章节");
  auto id = result["created"][0]["project_id"].get<std::int64_t>();
  // The genre was not in the item and comes from the front matter, while the item's summary is
  // stored trimmed.
  EXPECT_EQ(text_of("SELECT genre || '|' || summary FROM project WHERE id = ?1", id), "玄幻|简介");
}

TEST_F(BatchImport, AStoryBibleFailureSendsTheWorkToTheRecycleBin) {
  file("书/meta.yaml", kMeta);
  file("书/1.md", "一");
  file("好/1.md", "一");
  // The trigger aborts the one worldbuilding insert that kMeta causes. 好 has no metadata, so it
  // never reaches the trigger and shows that the batch carries on.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON worldbuilding BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto result = import("folder", {{{"source", path_of("书")}, {"title", ""}}, {{"source", path_of("好")}}});
  ASSERT_EQ(result["failed"].size(), 1u);
  EXPECT_EQ(result["failed"][0]["source"], path_of("书"));
  EXPECT_TRUE(result["failed"][0]["error"].get<std::string>().find("refused") != std::string::npos);
  ASSERT_EQ(result["created"].size(), 1u);
  EXPECT_EQ(result["created"][0]["title"], "好");
  // The failed work's row stays with deleted_at set, so it is counted here but is absent from
  // list_projects.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project WHERE deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(ok("list_projects").size(), 1u);
}

TEST(MarkdownChapter, TitleSources) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text, title, content;
  };
  // A title is sought in the front matter, then in a heading on the first line that isn't blank,
  // then in the file name. In d.md the front matter wins and the heading line is still removed. In
  // e.md the broken block stays in the text, so the first line is "---" and the later heading is
  // not used.
  const Case cases[] = {
      {"a.md", "\n## 第一章 出发\n\n正文", "第一章 出发", "正文"},
      {"b.md", "#\n正文", "b", "#\n正文"},
      {"c.md", "###标题\n正文", "标题", "正文"},
      {"d.md", "---\ntitle: 前言\n---\n# 标题\n正文", "前言", "正文"},
      {"e.md", "---\ntitle: [\n---\n# 标题\n正文", "e", "---\ntitle: [\n---\n# 标题\n正文"},
      {"f.md", "# 标题\n\n\u3000\u3000正文\n", "标题", "\u3000\u3000正文"},
  };
  for (const auto& c : cases) {
    auto p = dir.path() / c.name;
    write_bytes(p, c.text);
    auto r = exports::read_markdown_chapter(p);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->title, c.title) << c.name;
    EXPECT_EQ(r->content, c.content) << c.name;
  }
}

TEST(FrontMatter, OnlyAClosedBlockAtTheTopIsMeta) {
  // Without a closing fence the text is no error: the result holds no metadata and the body is
  // unchanged.
  auto unclosed = exports::split_front_matter("---\ntitle: x\n正文");
  ASSERT_TRUE(unclosed);
  EXPECT_FALSE(unclosed->meta);
  EXPECT_EQ(unclosed->body, "---\ntitle: x\n正文");
  // Spaces after the fence and CR LF endings are accepted. An empty block still counts as
  // metadata, with an empty title; the body loses its leading white space and its CR characters.
  auto empty = exports::split_front_matter("---  \r\n---\r\n\r\n  正文\r\n");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->meta);
  EXPECT_EQ(empty->meta->title, "");
  EXPECT_EQ(empty->body, "正文\n");
}

}  // namespace
}  // namespace scrivane::test
