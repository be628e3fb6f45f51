/*
 * Drives the work, chapter, version and cover commands end to end, from JSON arguments to JSON
 * replies. The fixture's ok() and err() send a command and hand back its result or its error; the
 * tests then compare values, exact error objects and the order of the record keys. Most tests are
 * one sequence on a single work, where ids returned by earlier commands feed later ones, so their
 * steps cannot be reordered. SQL is used where a command cannot show the state, such as counting
 * the rows left after a hard delete.
 */
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/works/works_support.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;

// ordered_json iterates in the order the members were written, so comparing this list checks the
// order as well as the names.
std::vector<std::string> keys_of(const OJson& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// Errors are compared as whole objects, so an extra member fails the test just as a wrong message
// does.
OJson error_of(const std::string& code, const std::string& message) {
  return OJson{{"code", code}, {"message", message}};
}

// Doubled braces are literal ones in fmt, so arg("id", 7) gives {"id":7}.
std::string arg(const char* key, std::int64_t id) { return fmt::format(R"({{"{}":{}}})", key, id); }

using WorksCommands = WorksTest;

TEST_F(WorksCommands, FreeWorksAreNumberedAndBlankTitlesRefused) {
  // An empty title and a missing one both lead to a numbered default.
  auto first = ok("create_free_project", R"({"title":""})");
  auto second = ok("create_free_project", "{}");
  EXPECT_EQ(keys_of(first), (std::vector<std::string>{"project", "chapter"}));
  EXPECT_EQ(first["project"]["title"], "自由创作 1");
  EXPECT_EQ(second["project"]["title"], "自由创作 2");
  for (const auto* made : {&first, &second}) {
    EXPECT_EQ((*made)["chapter"]["order_index"], 0);
    EXPECT_EQ((*made)["chapter"]["title"], "分镜集 1");
    EXPECT_EQ((*made)["chapter"]["project_id"], (*made)["project"]["id"]);
    EXPECT_EQ((*made)["project"]["content_type"], "free");
  }
  EXPECT_EQ(err("create_project", R"({"input":{"title":"\u3000"}})"),
            error_of("INVALID_INPUT", "参数无效: 书名不能为空"));
  EXPECT_EQ(err("create_project", R"({"input":{"title":"\u3000","content_type":"free"}})"),
            error_of("INVALID_INPUT", "参数无效: 书名不能为空"));
  EXPECT_EQ(err("update_project", R"({"id":1,"input":{"title":" "}})"),
            error_of("INVALID_INPUT", "参数无效: 书名不能为空"));
  // Only the two free works exist: the refused calls left no row behind.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project"), 2);
}

TEST_F(WorksCommands, ProjectRecordKeysInOrder) {
  auto id = ok("create_project", R"({"input":{"title":"长夜","genre":"悬疑"}})").get<std::int64_t>();
  // The four and two letters of these chapters add up to the word_count of 6 expected below.
  add_chapter(id, "一", 0, "abcd");
  add_chapter(id, "二", 1, "ef");
  auto p = ok("get_project", arg("id", id));
  EXPECT_EQ(keys_of(p), (std::vector<std::string>{"id", "title", "genre", "summary", "word_goal", "status",
                                                  "cover_path", "art_style", "style_prompt", "style_sample",
                                                  "bgm_path", "bgm_volume", "content_type", "word_count",
                                                  "chapter_count", "created_at", "updated_at"}));
  EXPECT_EQ(p["status"], "草稿");
  EXPECT_EQ(p["content_type"], "novel");
  EXPECT_TRUE(p["cover_path"].is_null());
  EXPECT_TRUE(p["bgm_path"].is_null());
  EXPECT_EQ(p["bgm_volume"], 0.2);
  EXPECT_EQ(p["word_count"], 6);
  EXPECT_EQ(p["chapter_count"], 2);
  EXPECT_TRUE(std::regex_match(p["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  // product_id is absent from the key list above and is written, as the last member, only once the
  // column has a value.
  exec("UPDATE project SET product_id = 5 WHERE id = ?1", id);
  // A null search is accepted and filters nothing out here.
  auto bound = ok("list_projects", R"({"search":null})")[0];
  EXPECT_EQ(keys_of(bound).back(), "product_id");
  EXPECT_EQ(bound["product_id"], 5);
  EXPECT_EQ(err("get_project", arg("id", 99)), error_of("NOT_FOUND", "未找到: 工程 '99' 不存在"));
}

TEST_F(WorksCommands, RecycleBinAndHardDelete) {
  auto id = ok("create_project", R"({"input":{"title":"书"}})").get<std::int64_t>();
  auto chapter = ok("create_chapter", fmt::format(R"({{"input":{{"project_id":{},"title":"章"}}}})", id));
  ok("snapshot_chapter", fmt::format(R"({{"chapterId":{},"source":"manual"}})", chapter.get<std::int64_t>()));
  // The work is still live, so restoring it must fail; the same call succeeds after delete_project
  // below.
  EXPECT_EQ(err("restore_project", arg("id", id)),
            error_of("NOT_FOUND", fmt::format("未找到: 工程 '{}' 不存在或未在回收站", id)));
  EXPECT_EQ(ok("delete_project", arg("id", id)), nullptr);
  EXPECT_EQ(ok("list_projects").size(), 0u);
  EXPECT_EQ(ok("list_deleted_projects").size(), 1u);
  EXPECT_EQ(ok("restore_project", arg("id", id)), nullptr);
  // The work was restored just before, so this also shows that a hard delete does not need it to
  // be in the recycle bin.
  EXPECT_EQ(ok("hard_delete_project", arg("id", id)), nullptr);
  // The chapter and its snapshot were made through commands above; both must go together with the
  // work.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter"), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter_version"), 0);
  EXPECT_EQ(err("hard_delete_project", arg("id", id)),
            error_of("NOT_FOUND", fmt::format("未找到: 工程 '{}' 不存在", id)));
  EXPECT_EQ(ok("list_deleted_projects"), OJson::array());
}

TEST_F(WorksCommands, OutlineGivesTheRowsOfTheExample) {
  auto id = ok("create_project", R"({"input":{"title":"书"}})").get<std::int64_t>();
  // Covers a volume heading with and without "#", and the numberings "1.", "2、" and "3)". Only the
  // first bar splits title from outline, so the full-width bar in the last line stays part of the
  // outline text.
  OJson args = {{"projectId", id},
                {"outline", "# 第一卷 风起\n1. 少年出山 | 主角离开师门\n2、初入江湖\n第二卷 潮涌\n"
                            "3) 夜探 | 潜入敌营｜失手被擒\n"}};
  EXPECT_EQ(ok("create_chapters_from_outline", args.dump()), 3);
  auto list = ok("list_chapters", arg("projectId", id));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"id", "project_id", "volume", "title", "content",
                                                        "word_count", "order_index", "outline", "summary",
                                                        "created_at", "updated_at"}));
  const std::tuple<const char*, const char*, const char*> want[] = {
      {"第一卷 风起", "少年出山", "主角离开师门"},
      {"第一卷 风起", "初入江湖", ""},
      {"第二卷 潮涌", "夜探", "潜入敌营｜失手被擒"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]["volume"], std::get<0>(want[i]));
    EXPECT_EQ(list[i]["title"], std::get<1>(want[i]));
    EXPECT_EQ(list[i]["outline"], std::get<2>(want[i]));
    // Positions run on across volumes: the only chapter of the second volume gets 2, not 0.
    EXPECT_EQ(list[i]["order_index"], static_cast<int>(i));
    EXPECT_EQ(list[i]["content"], "");
  }
  // A volume heading alone yields no chapter, which is an error and not a count of 0.
  EXPECT_EQ(err("create_chapters_from_outline", OJson({{"projectId", id}, {"outline", "# 卷\n"}}).dump()),
            error_of("INVALID_INPUT", "参数无效: 未能从大纲解析出任何章节"));
}

// The page's first chapters of a long work: the same rows and order as the
// whole list, cut after `limit`.
TEST_F(WorksCommands, ChapterListCutAfterALimit) {
  auto id = ok("create_project", R"({"input":{"title":"书"}})").get<std::int64_t>();
  ok("create_chapters_from_outline", OJson({{"projectId", id}, {"outline", "1. 甲\n2. 乙\n3. 丙\n"}}).dump());
  const auto whole = ok("list_chapters", arg("projectId", id));
  ASSERT_EQ(whole.size(), 3u);
  // Zero and negative limits give an empty list, and a limit above the length gives the whole one:
  // -1 becomes 0 and 9 becomes 3.
  for (const std::int64_t limit : {0, 2, 3, 9, -1}) {
    const auto cut = ok("list_chapters", OJson({{"projectId", id}, {"limit", limit}}).dump());
    const std::size_t want = std::clamp<std::int64_t>(limit, 0, 3);
    ASSERT_EQ(cut.size(), want) << limit;
    for (std::size_t i = 0; i < want; ++i) EXPECT_EQ(cut[i], whole[i]) << limit;
  }
}

TEST_F(WorksCommands, VersionRestoreThroughCommands) {
  auto id = ok("create_chapter", R"({"input":{"project_id":1,"title":"章","content":"初稿"}})").get<std::int64_t>();
  auto v1 = ok("snapshot_chapter", fmt::format(R"({{"chapterId":{},"source":"auto"}})", id)).get<std::int64_t>();
  // The reply is the new word count. Spaces are not counted, so the text gives 2 + 1 + 2 = 5.
  EXPECT_EQ(ok("save_chapter_content", fmt::format(R"({{"id":{},"content":"第二 稿 更长"}})", id)), 5);
  EXPECT_EQ(ok("restore_chapter_version", arg("versionId", v1)), nullptr);
  auto chapter = ok("get_chapter", arg("id", id));
  EXPECT_EQ(chapter["content"], "初稿");
  EXPECT_EQ(chapter["word_count"], 2);
  auto versions = ok("list_chapter_versions", arg("chapterId", id));
  // One version came from the snapshot; the second was made by the restore, which keeps the
  // replaced text as a "manual" version. It is listed first, before the older one.
  ASSERT_EQ(versions.size(), 2u);
  // The list leaves out content; only the single version read below carries it.
  EXPECT_EQ(keys_of(versions[0]),
            (std::vector<std::string>{"id", "chapter_id", "title", "word_count", "source", "created_at"}));
  EXPECT_EQ(versions[0]["source"], "manual");
  auto backup = ok("get_chapter_version", arg("versionId", versions[0]["id"].get<std::int64_t>()));
  EXPECT_EQ(keys_of(backup),
            (std::vector<std::string>{"id", "chapter_id", "title", "content", "word_count", "source", "created_at"}));
  // The backup must hold the text from just before the restore, otherwise restoring would lose the
  // latest edit.
  EXPECT_EQ(backup["content"], "第二 稿 更长");
  EXPECT_EQ(backup["word_count"], 5);
  EXPECT_EQ(ok("delete_chapter_version", arg("versionId", v1)), nullptr);
  // Deleting the same version twice is an error, so the command does not pass over a missing row
  // in silence.
  EXPECT_EQ(err("delete_chapter_version", arg("versionId", v1)),
            error_of("NOT_FOUND", fmt::format("未找到: 版本 '{}' 不存在", v1)));
  EXPECT_EQ(ok("delete_chapter", arg("id", id)), nullptr);
  EXPECT_EQ(err("get_chapter", arg("id", id)), error_of("NOT_FOUND", fmt::format("未找到: 章节 '{}' 不存在", id)));
}

TEST_F(WorksCommands, CoverImportAndReadBack) {
  auto id = ok("create_project", R"({"input":{"title":"书"}})").get<std::int64_t>();
  const std::string jpeg = make_with_ffmpeg("cover.jpg", "-f lavfi -i testsrc2=s=192x320 -frames:v 1");
  auto src = home_->dir().path() / "Cover.JPG";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command reads it.
  std::ofstream(src, std::ios::binary) << jpeg;
  auto rel = ok("import_project_cover", OJson({{"projectId", id}, {"srcPath", src.string()}}).dump());
  ASSERT_TRUE(rel.is_string());
  // The stored name is built from the work id and 14 digits, and the upper-case extension of the
  // source becomes "jpg".
  EXPECT_TRUE(std::regex_match(rel.get<std::string>(),
                               std::regex("project_covers/" + std::to_string(id) + R"(_\d{14}\.jpg)")))
      << rel;
  // The image must be copied byte for byte, not encoded again.
  EXPECT_EQ(read_file_bytes((data_dir() / rel.get<std::string>()).string()), jpeg);
  EXPECT_EQ(ok("get_project", arg("id", id))["cover_path"], rel);
  auto url = ok("read_project_cover", arg("projectId", id)).get<std::string>();
  // A JPEG starts with the bytes FF D8 FF, which are "/9j/" in base64.
  EXPECT_TRUE(url.starts_with("data:image/jpeg;base64,/9j/")) << url;

  auto text = home_->dir().path() / "notes.png";
  // Plain text under a .png name: the content decides whether a file is accepted, not its
  // extension.
  std::ofstream(text) << std::string(2000, 'h');
  EXPECT_EQ(err("import_project_cover", OJson({{"projectId", id}, {"srcPath", text.string()}}).dump()),
            error_of("INVALID_INPUT", "参数无效: 文件内容不是有效的 png / jpg / webp 图片"));
  EXPECT_EQ(ok("clear_project_cover", arg("projectId", id)), nullptr);
  EXPECT_EQ(err("read_project_cover", arg("projectId", id)), error_of("INVALID_INPUT", "参数无效: 该作品还没有封面"));
  // Volumes above the range are accepted and limited, so 1.7 is stored as 1.0.
  EXPECT_EQ(ok("set_project_bgm_volume", OJson({{"projectId", id}, {"volume", 1.7}}).dump()), nullptr);
  EXPECT_EQ(ok("get_project", arg("id", id))["bgm_volume"], 1.0);
}

}  // namespace
}  // namespace scrivane::test
