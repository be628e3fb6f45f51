// Exporting a chapter's storyboard as JSON, Markdown and plain text, and
// replacing the user's file only whole.
#include <gtest/gtest.h>

#include <fstream>

#include "services/storyboard/storyboard_support.h"

namespace scrivane::test {
namespace {

// Binary mode returns the bytes as stored, so newline translation cannot hide a difference from
// the exact texts below. A file that cannot be opened gives an empty string, so a missing export
// shows up as a failed comparison.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The fixture holds two complementary shots: what the first leaves empty the second fills. Between
// them the expected texts show each optional line both written and left out.
class ExportStoryboard : public StoryboardTest {
 protected:
  void SetUp() override {
    StoryboardTest::SetUp();
    const auto a = add_shot(0);
    // The padded type and action must come out trimmed. The two blank names count as no characters
    // at all, so the first shot has no character line rather than an empty one.
    exec("UPDATE storyboard_shot SET shot_type = ' 近景 ', scene = '', characters = '[\"\",\" \"]', "
         "action = ' 拔剑 ', image_prompt = '雨夜，少年' WHERE id = ?1",
         a);
    const auto b = add_shot(1);
    exec("UPDATE storyboard_shot SET scene = '雨巷', characters = '[\" 林夜 \",\"苏晴\"]', dialogue = '走！', "
         "negative_prompt = '模糊' WHERE id = ?1",
         b);
    dest_ = home_->dir().path() / "分镜.txt";
  }
  // 0 stands for the fixture's own chapter. The destination keeps its .txt name for every format,
  // so the format argument alone picks the writer.
  Answer run(const std::string& format, const std::filesystem::path& dest, std::int64_t chapter = 0) {
    return invoke("export_storyboard", nlohmann::json{{"chapterId", chapter ? chapter : chapter_},
                                                      {"format", format},
                                                      {"dest", dest.string()}}
                                           .dump());
  }
  std::filesystem::path dest_;
};

TEST_F(ExportStoryboard, MarkdownAndPlainText) {
  ASSERT_TRUE(run("md", dest_).ok);
  EXPECT_EQ(read_file(dest_),
            "# 分镜脚本\n\n"
            "## 镜 1 · 近景\n\n- **动作**：拔剑\n- **出图提示词**：雨夜，少年\n\n"
            "## 镜 2\n\n- **场景**：雨巷\n- **角色**：林夜、苏晴\n- **对白**：走！\n- **反向提示词**：模糊\n\n");
  // The format is compared exactly: "MD" is plain text.
  ASSERT_TRUE(run("MD", dest_).ok);
  // This export goes over the Markdown written to the same path. Comparing the whole text also
  // proves that nothing of the earlier content remains.
  EXPECT_EQ(read_file(dest_),
            "镜 1　[近景]\n动作：拔剑\n出图提示词：雨夜，少年\n\n"
            "镜 2　雨巷\n角色：林夜、苏晴\n对白：走！\n反向提示词：模糊\n\n");
}

TEST_F(ExportStoryboard, JsonIsTheShotsJsonForm) {
  ASSERT_TRUE(run("json", dest_).ok);
  const auto text = read_file(dest_);
  // Pins the layout: two spaces of indent and "id" as the first key. The comparison of parsed
  // values below ignores both whitespace and key order.
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": ")) << text.substr(0, 40);
  const auto listed = ok("list_storyboard_shots", fmt::format(R"({{"chapterId":{}}})", chapter_));
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(listed.dump()));
}

TEST_F(ExportStoryboard, RefusalsAndFailedWritesLeaveNothingBehind) {
  const auto empty = add_chapter(work_, "空章", 1);
  EXPECT_EQ(run("md", dest_, empty).value["message"], "参数无效: 本章还没有分镜，无可导出");
  EXPECT_EQ(run("md", "relative.md").value["message"], "参数无效: 导出位置必须是绝对路径");

  // A folder in the file's place: the rename fails, the folder stays and
  // the temporary file is gone.
  const auto blocked = dest_.parent_path() / "blocked";
  // A file cannot be renamed over a directory, so this makes the export fail at its last step,
  // after the content has been produced.
  std::filesystem::create_directories(blocked / "out.md");
  const auto failed = run("md", blocked / "out.md");
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.value["code"], "IO_ERROR");
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "out.md"));
  std::size_t leftovers = 0;
  // The whole folder is scanned because the temporary file's name is not known here; any entry
  // besides the blocking folder counts as a leftover.
  for (const auto& e : std::filesystem::directory_iterator(blocked)) leftovers += e.path().filename() != "out.md";
  EXPECT_EQ(leftovers, 0u);

  // A missing parent folder is an error; the export does not create it.
  EXPECT_EQ(run("md", dest_.parent_path() / "无此目录" / "out.md").value["code"], "IO_ERROR");
}

}  // namespace
}  // namespace scrivane::test
