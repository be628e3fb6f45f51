/*
 * Exports one stored novel as plain text, Markdown or a zip and compares the written bytes with
 * the exact text expected. The fixture inserts a work with three chapters whose titles and marks
 * are chosen to be awkward, and run() sends export_novel and reads the file back. read_zip unpacks
 * the archive so that its text entry can be compared with a plain export. Title and mark clean-up
 * are also tested by direct calls, without a database.
 */
#include <zip.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/exports/exports_support.h"
#include "services/exports/novel/novel_export.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;

// Every entry of a zip by name, in archive order, with its method.
struct Entry {
  std::string name, bytes;
  // The compression method as libzip reports it, for comparison with the ZIP_CM_ constants.
  int method;
};
// An archive that does not open is recorded as a failure and gives an empty list, so callers must
// assert the size before they index it.
std::vector<Entry> read_zip(const std::string& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EXPECT_TRUE(z) << error;
  std::vector<Entry> out;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    // st.size is the uncompressed size, so the buffer holds the whole entry after decompression.
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    out.push_back({st.name, bytes, st.comp_method});
  }
  zip_close(z);
  return out;
}

class NovelExport : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    // The base SetUp has to run first, as the inserts need its database.
    project_ = exec("INSERT INTO project (title, genre, summary) VALUES ('长夜', '玄幻', '简介')");
    chapter("第一章 初见", "## **重点** `code`\n> 引用\n\n\n\n尾", 0);
    // The outer spaces here and the empty title below show whether titles are kept as stored or
    // normalized.
    chapter(" 第二回 ", "二", 1);
    chapter("", "三", 2);
  }
  void chapter(const std::string& title, const std::string& content, std::int64_t order) {
    exec("INSERT INTO chapter (project_id, title, content, order_index) VALUES (?1, ?2, ?3, ?4)", project_, title,
         content, order);
  }
  // Null options leave the key out of the request altogether. The file name depends on the format
  // alone, so a second run with the same format overwrites the first, while a txt run leaves
  // out.zip in place.
  std::string run(const std::string& format, const OJson& options) {
    auto dest = path_of("out." + format);
    OJson a{{"projectId", project_}, {"format", format}, {"dest", dest}};
    if (!options.is_null()) a["options"] = options;
    EXPECT_TRUE(ok("export_novel", a.dump()).is_null());
    return read_file_bytes(dest);
  }
  std::int64_t project_ = 0;
};

TEST_F(NovelExport, PlainTextAndMarkdown) {
  // Each chapter is its title, a blank line, its content and another blank line. The empty third
  // title therefore leaves four line breaks in a row before 三.
  const std::string stored = "第一章 初见\n\n## **重点** `code`\n> 引用\n\n\n\n尾\n\n 第二回 \n\n二\n\n\n\n三\n\n";
  EXPECT_EQ(run("txt", nullptr), stored);
  // Options may also come as an array, and three false values give the same text as no options.
  EXPECT_EQ(run("txt", OJson::array({false, false, false})), stored);
  // Words are counted after the marks are stripped, without white space: 重点 2, code 4, 引用 2 and 尾
  // 1 make 9. The Markdown export below keeps the marks and counts 18.
  EXPECT_EQ(run("txt", {{"normalize_titles", true}, {"append_word_count", true}, {"strip_ai_marks", true}}),
            "第一章 初见\n\n重点 code\n引用\n\n尾\n\n（本章 9 字）\n\n"
            "第二回\n\n二\n\n（本章 1 字）\n\n"
            "第3章 \n\n三\n\n（本章 1 字）\n\n");
  EXPECT_EQ(run("md", {{"append_word_count", true}}),
            "# 长夜\n\n## 第一章 初见\n\n## **重点** `code`\n> 引用\n\n\n\n尾\n\n（本章 18 字）\n\n"
            "##  第二回 \n\n二\n\n（本章 1 字）\n\n## \n\n三\n\n（本章 1 字）\n\n");
}

TEST(NovelExportTitles, NormalizeTitles) {
  exports::ExportOptions o;
  o.normalize_titles = true;
  struct Case {
    const char* title;
    std::int64_t n;
    const char* want;
  };
  // The number is used only when the title has no chapter or volume heading of its own. 第一幕 is not
  // such a heading, so it gets 第1章 in front; 第二回 is one and is merely trimmed.
  const Case cases[] = {{"第一章 初见", 1, "第一章 初见"}, {"第十卷 终", 2, "第十卷 终"}, {"楔子", 3, "第3章 楔子"},
                        {"第一幕", 1, "第1章 第一幕"}, {" 第二回 ", 2, "第二回"}};
  for (const auto& c : cases) EXPECT_EQ(exports::export_chapter(c.title, "", c.n, o).title, c.want) << c.title;
  // An indented "##" loses its indent but stays. Both ">" go, the bare "#" becomes an empty line,
  // and runs of blank lines shrink to one.
  EXPECT_EQ(exports::strip_ai_marks("  ## x\n\n\n\n>> y  \n#\n\nz"), "## x\n\ny\n\nz");
}

TEST_F(NovelExport, ZipHoldsTheStoredTextAndTheStoryBible) {
  exec("INSERT INTO timeline (project_id, time_label, event, order_index) VALUES (?1, '第一年', '灭门', 0)",
       project_);
  run("zip", {{"normalize_titles", true}, {"append_word_count", true}, {"strip_ai_marks", true}});
  auto entries = read_zip(path_of("out.zip"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "正文.txt");
  EXPECT_EQ(entries[0].method, ZIP_CM_DEFLATE);
  // The zip run asked for all three options, yet its text must equal a txt export made without
  // them.
  EXPECT_EQ(entries[0].bytes, run("txt", nullptr));
  EXPECT_EQ(entries[1].name, "story-bible.json");
  // An ordered parse keeps the keys as they stand in the file; a plain nlohmann::json would sort
  // them itself and prove nothing.
  auto bible = nlohmann::ordered_json::parse(entries[1].bytes);
  std::vector<std::string> keys;
  for (const auto& [k, v] : bible.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"characters", "project", "timeline", "worldbuilding"}));
  EXPECT_EQ(bible["characters"], OJson::array());
  EXPECT_EQ(bible["project"].dump(), R"({"genre":"玄幻","summary":"简介","title":"长夜"})");
  ASSERT_EQ(bible["timeline"].size(), 1u);
  std::vector<std::string> event_keys;
  for (const auto& [k, v] : bible["timeline"][0].items()) event_keys.push_back(k);
  EXPECT_TRUE(std::is_sorted(event_keys.begin(), event_keys.end()));
  EXPECT_EQ(bible["timeline"][0]["event"], "灭门");
  EXPECT_TRUE(entries[1].bytes.starts_with("{\n  \"characters\": []"));
}

TEST_F(NovelExport, MissingWorkAndUnwritableDestination) {
  auto e = err("export_novel", OJson{{"projectId", 99}, {"format", "txt"}, {"dest", path_of("x.txt")}}.dump());
  EXPECT_EQ(e["message"], "未找到: 作品不存在");
  exec("UPDATE project SET deleted_at = '2026-01-01 00:00:00'");
  EXPECT_EQ(err("export_novel", OJson{{"projectId", project_}, {"format", "md"}, {"dest", path_of("x.md")}}.dump())["code"],
            "NOT_FOUND");
  // The work is restored so that the next export gets past the lookup and fails on the folder 无,
  // which does not exist.
  exec("UPDATE project SET deleted_at = NULL");
  e = err("export_novel", OJson{{"projectId", project_}, {"format", "zip"}, {"dest", path_of("无/x.zip")}}.dump());
  EXPECT_EQ(e["code"], "IO_ERROR");
}

}  // namespace
}  // namespace scrivane::test
