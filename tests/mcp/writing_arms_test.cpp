// The writing tools for works, chapters and the story bible through the
// endpoint's request handler: their answers, their argument rules, the
// overlay of the stored record and what each call leaves in the database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/mcp_support.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;

// Sends tool calls with JSON text and checks each twice: by the answer and by a query on the rows.
// Successful calls go through data, refused ones through error_of, whose text begins with "error:
// " or, for a missing record, "notfound: ". The fixture seeds two works with a chapter and a
// character each, so that a record can exist and still belong to the wrong work. Calls within a
// test build on each other's rows, so their order matters.
class McpWriting : public test_calls::EndpointCallTest {
 protected:
  void SetUp() override {
    EndpointCallTest::SetUp();
    insert("INSERT INTO project (title, art_style) VALUES ('甲', '水墨')");
    insert("INSERT INTO project (title) VALUES ('乙')");
    // The stored word count of 4 leaves out the space in the text. The seed writes it by hand
    // because a plain insert doesn't go through the tool that computes it.
    insert("INSERT INTO chapter (project_id, title, content, word_count, outline) VALUES (1, '第一章', '潮水 涨了', 4, '起')");
    insert("INSERT INTO chapter (project_id, title) VALUES (2, '第二章')");
    // Work 1 owns character 1 and work 2 owns character 2; the cases with crossed ids rely on
    // this.
    insert("INSERT INTO character (project_id, name, traits) VALUES (1, '阿青', '[\"勇\"]')");
    insert("INSERT INTO character (project_id, name) VALUES (2, '阿白')");
    insert("INSERT INTO timeline (project_id, time_label, event, related_chapter_id) VALUES (1, '清晨', '出海', 1)");
  }
  std::string text(const std::string& sql) { return text_of(sql); }
};

TEST_F(McpWriting, CreateProjectNormalisesTheContentTypeAndNamesFreeWorks) {
  // Spaces around the type are dropped and its case is ignored, so "  Free " is stored as "free".
  // This type alone may come without a title.
  json free = data("create_project", R"({"contentType":"  Free "})");
  // Stops the test if an id is absent, since both are pasted into the queries that follow.
  ASSERT_TRUE(free["id"].is_number_integer() && free["chapterId"].is_number_integer()) << free.dump();
  const auto id = free["id"].get<std::int64_t>();
  EXPECT_EQ(text("SELECT title || '|' || content_type FROM project WHERE id = " + std::to_string(id)), "自由创作 1|free");
  // A free work is created together with a first chapter that belongs to it, and the answer gives
  // both ids.
  EXPECT_EQ(text("SELECT title || '|' || project_id FROM chapter WHERE id = " + free["chapterId"].dump()),
            "分镜集 1|" + std::to_string(id));
  // A null title counts as no title. The two members of the answer are again the work's id and its
  // chapter's.
  EXPECT_EQ(data("create_project", R"({"contentType":"free","title":null})").size(), 2u);
  // The number in the automatic name moves on from the free work already there.
  EXPECT_EQ(text("SELECT title FROM project ORDER BY id DESC LIMIT 1"), "自由创作 2");

  // No content type, "" and null make a novel work that needs its title.
  for (const char* ct : {R"("")", "null"}) {
    // ct is raw JSON, either a quoted empty string or the bare word null, and is spliced in
    // without further quotes.
    json novel = data("create_project", std::string(R"({"title":"海","contentType":)") + ct + "}");
    // One member means the id alone: a novel work gets no first chapter.
    ASSERT_EQ(novel.size(), 1u);
    EXPECT_EQ(text("SELECT content_type FROM project WHERE id = " + novel["id"].dump()), "novel");
  }

  const std::string ids = "novel / science_video / product / course / kids / free";
  const std::string no_title = "error: 缺少参数 title（非空字符串；只有 contentType=free 可省略，自动命名为「自由创作 N」）";
  // The order of the checks shows in the wording: a contentType of 3 is reported before the
  // missing title. An unknown type is quoted without its outer spaces and cut after 32 characters
  // with an ellipsis, so the 40 letters here end at F. A title of spaces counts as missing, while
  // a number is a wrong kind. Cover paths are quoted trimmed, and an absolute path, a drive letter
  // and a path with ".." get the same refusal.
  struct Case {
    std::string args, want;
  } cases[] = {
      {R"({"contentType":"comic","title":"a"})", "error: 参数无效: contentType「comic」无效，只能是 " + ids + "（不传 = novel）"},
      {R"({"contentType":3})", "error: 参数无效: contentType 必须是字符串（收到数字），只能是 " + ids + "（不传 = novel）"},
      {R"({"contentType":[]})", "error: 参数无效: contentType 必须是字符串（收到数组），只能是 " + ids + "（不传 = novel）"},
      {R"({"contentType":" abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN "})",
       "error: 参数无效: contentType「abcdefghijklmnopqrstuvwxyzABCDEF…」无效，只能是 " + ids + "（不传 = novel）"},
      {R"({"contentType":"novel","title":"   "})", no_title},
      {R"({"title":5})", "error: title: invalid type: integer `5`, expected a string"},
      {R"({"title":"a","coverPath":"/etc/passwd"})",
       "error: coverPath 必须是应用媒体目录内的相对路径（如 project_covers/1_x.png），不接受绝对路径、UNC 或含 .. 的路径：/etc/passwd"},
      {R"({"title":"a","coverPath":" project_covers/../../app.db "})",
       "error: coverPath 必须是应用媒体目录内的相对路径（如 project_covers/1_x.png），不接受绝对路径、UNC 或含 .. 的路径：project_covers/../../app.db"},
      {R"({"contentType":"free","coverPath":"C:\\a.png"})",
       "error: coverPath 必须是应用媒体目录内的相对路径（如 project_covers/1_x.png），不接受绝对路径、UNC 或含 .. 的路径：C:\\a.png"},
  };
  // Counted after the successful creates above, so that the comparison concerns the refused calls
  // alone.
  const std::string before = text("SELECT count(*) || '' FROM project");
  for (const auto& c : cases) EXPECT_EQ(error_of("create_project", c.args), c.want) << c.args;
  EXPECT_EQ(text("SELECT count(*) || '' FROM project"), before);

  // A relative path inside the covers folder is accepted as it is. On a create there is no stored
  // goal to keep, so null becomes 0.
  json covered = data("create_project", R"({"title":"封","coverPath":"project_covers/1_x.png","wordGoal":null})");
  EXPECT_EQ(text("SELECT cover_path || '|' || word_goal FROM project WHERE id = " + covered["id"].dump()),
            "project_covers/1_x.png|0");
}

TEST_F(McpWriting, UpdatesOverlayTheGivenArgumentsOntoTheStoredRecord) {
  EXPECT_EQ(data("update_project", R"({"id":1,"summary":"海边","wordGoal":null})"), json({{"ok", true}}));
  // Title and style were not sent and must be as seeded; a tool that wrote a whole record from its
  // arguments would blank them.
  EXPECT_EQ(text("SELECT title || '|' || summary || '|' || art_style FROM project WHERE id = 1"), "甲|海边|水墨");
  // The style texts and the cover are stored too, through the page's setters.
  data("update_project",
       R"({"id":1,"artStyle":"油画","stylePrompt":"暖色","styleSample":"样例","coverPath":"project_covers/c.png"})");
  EXPECT_EQ(text("SELECT art_style || '|' || style_prompt || '|' || style_sample || '|' || cover_path FROM project WHERE id = 1"),
            "油画|暖色|样例|project_covers/c.png");
  // An empty string clears the cover to NULL, unlike a null argument, which means no change.
  data("update_project", R"({"id":1,"coverPath":""})");
  EXPECT_EQ(text("SELECT (cover_path IS NULL) || '' FROM project WHERE id = 1"), "1");
  // This path is relative and has no "..", so its form is fine; it is refused for lying outside
  // the covers folder. The new title in the same call must not be stored, which the next check
  // reads back.
  EXPECT_EQ(error_of("update_project", R"({"id":1,"title":"新","coverPath":"storyboard_images/x.png"})"),
            "error: 参数无效: 封面图「storyboard_images/x.png」不在作品封面目录里，请重新选择");
  EXPECT_EQ(text("SELECT title FROM project WHERE id = 1"), "甲");

  // update_chapter never touches the text: one sent is refused with the rest.
  EXPECT_EQ(error_of("update_chapter", R"({"id":1,"title":"新章","content":"别的"})"),
            "error: unknown field `content`, expected one of `id`, `volume`, `title`, `outline`, `orderIndex`");
  // The title sent beside the unknown field was not applied: the keys are checked before the first
  // write.
  EXPECT_EQ(text("SELECT title FROM chapter WHERE id = 1"), "第一章");
  data("update_chapter", R"({"id":1,"title":"新章","orderIndex":null})");
  // The text and the outline survive although the call didn't mention them.
  EXPECT_EQ(text("SELECT title || '|' || content || '|' || outline || '|' || order_index FROM chapter WHERE id = 1"),
            "新章|潮水 涨了|起|0");

  // traits: null keeps it, an array its strings in order, [] clears.
  data("update_character", R"({"id":1,"projectId":1,"traits":null})");
  EXPECT_EQ(text("SELECT traits FROM character WHERE id = 1"), R"(["勇"])");
  data("update_character", R"({"id":1,"projectId":1,"traits":["稳","快"],"notes":""})");
  // The name wasn't sent and stays, even though a blank name that is sent gets refused further
  // down.
  EXPECT_EQ(text("SELECT name || '|' || traits FROM character WHERE id = 1"), R"(阿青|["稳","快"])");
  data("update_character", R"({"id":1,"projectId":1,"traits":[]})");
  // Clearing leaves an empty JSON array in the column, not NULL or empty text.
  EXPECT_EQ(text("SELECT traits FROM character WHERE id = 1"), "[]");

  // A null chapter link keeps the link.
  data("update_timeline", R"({"id":1,"projectId":1,"relatedChapterId":null,"event":"返航"})");
  EXPECT_EQ(text("SELECT event || '|' || related_chapter_id FROM timeline WHERE id = 1"), "返航|1");

  // Character 2 exists but belongs to work 2, so asking for it under work 1 gives "not found"
  // instead of revealing or changing it. Chapter 2 as a link is treated differently: it is an
  // invalid argument, and the message names the work that owns it. Worldbuilding entry 1 is
  // missing because the seed makes none. An empty title or blank name is an error, although
  // leaving either out is fine.
  struct Case {
    std::string tool, args, want;
  } cases[] = {
      {"update_project", R"({"id":9})", "notfound: 未找到: 工程 '9' 不存在"},
      {"update_chapter", R"({"id":1,"title":""})", "error: 参数无效: 章节标题不能为空"},
      {"update_chapter", R"({"id":9})", "notfound: 未找到: 章节 '9' 不存在"},
      {"update_character", R"({"id":2,"projectId":1,"name":"x"})", "notfound: 角色 2 不存在于作品 1"},
      {"update_character", R"({"id":1,"projectId":1,"name":" "})", "error: 参数无效: 角色名不能为空"},
      {"update_worldbuilding", R"({"id":1,"projectId":1})", "notfound: 世界观词条 1 不存在于作品 1"},
      {"update_timeline", R"({"id":1,"projectId":2})", "notfound: 时间线条目 1 不存在于作品 2"},
      {"update_timeline", R"({"id":1,"projectId":1,"relatedChapterId":2})",
       "error: 参数无效: 章节 2 不属于作品 1（它属于作品 2），请核对 projectId 与 chapterId"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.tool, c.args), c.want) << c.tool << " " << c.args;
  // The refused call tried to name this character "x".
  EXPECT_EQ(text("SELECT name FROM character WHERE id = 2"), "阿白");
}

TEST_F(McpWriting, ChapterTextWritesKeepTheOldTextAsAVersion) {
  // An empty string is a real value here and clears the text.
  EXPECT_EQ(data("update_chapter_content", R"({"id":1,"content":""})"), json({{"wordCount", 0}}));
  EXPECT_EQ(text("SELECT content || '|' || word_count FROM chapter WHERE id = 1"), "|0");
  // The row keeps the replaced text with its own count of 4, not the new count of 0.
  EXPECT_EQ(text("SELECT source || '|' || content || '|' || word_count FROM chapter_version WHERE chapter_id = 1"),
            "ai_revise|潮水 涨了|4");
  // Also when the text does not change.
  data("update_chapter_content", R"({"id":1,"content":""})");
  // The second call replaced empty text with empty text and still added a row, so callers get one
  // version for each successful write.
  EXPECT_EQ(text("SELECT count(*) || '' FROM chapter_version WHERE source = 'ai_revise'"), "2");
  // Neither the spaces nor the line break count, which leaves three characters.
  EXPECT_EQ(data("update_chapter_content", R"({"id":1,"content":" 海 风\n吹 "})"), json({{"wordCount", 3}}));

  const std::string versions = text("SELECT count(*) || '' FROM chapter_version");
  // A content that isn't a string is answered in the words for a missing one, and the message
  // tells how to clear the text on purpose. Guessing an empty string instead would wipe the
  // chapter.
  EXPECT_EQ(error_of("update_chapter_content", R"({"id":1,"content":5})"),
            "error: 缺少参数 content（字符串；传空串 \"\" 表示清空正文）");
  EXPECT_EQ(error_of("update_chapter_content", R"({"id":9,"content":"x"})"), "notfound: 未找到: 章节 '9' 不存在");
  // Both refusals happen before the old text is saved, so no stray version remains.
  EXPECT_EQ(text("SELECT count(*) || '' FROM chapter_version"), versions);

  // The restore keeps the current text as a manual version.
  data("restore_chapter_version", R"({"versionId":1})");
  // Version 1 was made by the first write in this test and holds the seeded text.
  EXPECT_EQ(text("SELECT content FROM chapter WHERE id = 1"), "潮水 涨了");
  // The replaced text comes back with its outer spaces and line break, so it was stored untrimmed.
  EXPECT_EQ(text("SELECT content FROM chapter_version WHERE source = 'manual'"), " 海 风\n吹 ");
  EXPECT_EQ(error_of("restore_chapter_version", R"({"versionId":99})"), "notfound: 未找到: 版本 '99' 不存在");
}

TEST_F(McpWriting, CreationsCheckTheWorkBeforeWriting) {
  const json created = data("create_chapter", R"({"projectId":1,"title":"第二章","content":"风 起"})");
  // The seeded chapter has order 0, so the next one gets 1. The space in "风 起" isn't counted,
  // which gives 2.
  EXPECT_EQ(text("SELECT order_index || '|' || word_count FROM chapter WHERE id = " + created["id"].dump()), "1|2");
  // The line with "#" is a volume heading and not a chapter, so three lines create two chapters.
  EXPECT_EQ(data("create_chapters_from_outline", R"({"projectId":1,"outline":"# 第一卷\n1. 起 | 开端\n2. 承"})"),
            json({{"created", 2}}));
  // An outline with nothing but a heading is an error, not a success with a count of 0.
  EXPECT_EQ(error_of("create_chapters_from_outline", R"({"projectId":1,"outline":"# 只有卷"})"),
            "error: 参数无效: 未能从大纲解析出任何章节");
  data("create_character", R"({"projectId":1,"name":"阿紫","traits":["静"],"oneLiner":"一句"})");
  EXPECT_EQ(text("SELECT traits || '|' || one_liner FROM character WHERE name = '阿紫'"), R"(["静"]|一句)");
  const json entry = data("create_worldbuilding", R"({"projectId":1,"term":"潮汐"})");
  // The category was left out, and the stored row shows the default.
  EXPECT_EQ(text("SELECT category FROM worldbuilding WHERE id = " + entry["id"].dump()), "设定");
  data("create_timeline", R"({"projectId":1,"timeLabel":"午后","event":"靠岸","relatedChapterId":1})");
  EXPECT_EQ(text("SELECT related_chapter_id || '' FROM timeline WHERE time_label = '午后'"), "1");

  // The row stays in the table with a deletion time. For the creates below, such a work must be as
  // absent as work 9, which has no row.
  exec("UPDATE project SET deleted_at = datetime('now') WHERE id = 2");
  const std::string chapters = text("SELECT count(*) || '' FROM chapter");
  // The work is checked for creates of several kinds, and a required field that is absent is named
  // in the refusal. A link to an unknown chapter is refused before the timeline entry is written.
  struct Case {
    std::string tool, args, want;
  } cases[] = {
      {"create_chapter", R"({"projectId":2,"title":"x"})", "notfound: 作品 '2' 不存在"},
      {"create_chapter", R"({"projectId":1})", "error: 缺少参数 title（非空字符串）"},
      {"create_chapters_from_outline", R"({"projectId":2,"outline":"1. a"})", "notfound: 作品 '2' 不存在"},
      {"create_character", R"({"projectId":2,"name":"x"})", "notfound: 作品 '2' 不存在"},
      {"create_worldbuilding", R"({"projectId":9,"term":"x"})", "notfound: 作品 '9' 不存在"},
      {"create_timeline", R"({"projectId":1,"event":"x"})", "error: 缺少参数 timeLabel（非空字符串）"},
      {"create_timeline", R"({"projectId":1,"timeLabel":"t","event":"x","relatedChapterId":99})",
       "notfound: 未找到: 章节 '99' 不存在"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.tool, c.args), c.want) << c.tool << " " << c.args;
  EXPECT_EQ(text("SELECT count(*) || '' FROM chapter"), chapters);
  // The two are the seeded entry and the one at "午后"; the refused creates added none.
  EXPECT_EQ(text("SELECT count(*) || '' FROM timeline"), "2");
}

TEST_F(McpWriting, SettersStoreTheirValueAndDeletesRefuseTheSecondTime) {
  EXPECT_EQ(data("set_project_art_style", R"({"projectId":1})"), json({{"ok", true}}));
  // With the value left out, the setter clears the style that was "水墨". update_project keeps it in
  // the same situation, so the two tools can't be swapped.
  EXPECT_EQ(text("SELECT art_style FROM project WHERE id = 1"), "");
  data("set_project_style_prompt", R"({"projectId":1,"stylePrompt":" 冷色 "})");
  // The outer spaces are stored as sent.
  EXPECT_EQ(text("SELECT style_prompt FROM project WHERE id = 1"), " 冷色 ");
  data("set_character_image_prompt", R"({"characterId":1,"imagePrompt":"少年"})");
  data("set_character_voice", R"({"characterId":1,"voiceId":"v1"})");
  data("set_character_voice_style", R"({"characterId":1,"voiceStyle":null})");
  // The null voice style was stored as empty text: a NULL in the column would make the whole
  // joined result NULL.
  EXPECT_EQ(text("SELECT image_prompt || '|' || voice_id || '|' || voice_style FROM character WHERE id = 1"), "少年|v1|");
  EXPECT_EQ(error_of("set_project_art_style", R"({"projectId":9,"artStyle":"a"})"), "notfound: 未找到: 作品 '9' 不存在");
  // No voiceId is sent, which by itself would clear the voice, so the refusal comes from the
  // missing character.
  EXPECT_EQ(error_of("set_character_voice", R"({"characterId":9})"), "notfound: 未找到: 角色 '9' 不存在");

  struct Case {
    std::string tool, again;
  } cases[] = {
      {"delete_chapter", "notfound: 未找到: 章节 '1' 不存在"},
      {"delete_character", "notfound: 未找到: 角色 '1' 不存在"},
      {"delete_timeline", "notfound: 未找到: 时间线条目 '1' 不存在"},
  };
  // error_of gives "ok" for a call that succeeds. The chapter goes first, yet timeline entry 1,
  // which is linked to it, can still be deleted afterwards, so deleting a chapter leaves its
  // entries in place.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.tool, R"({"id":1})"), "ok") << c.tool;
    EXPECT_EQ(error_of(c.tool, R"({"id":1})"), c.again) << c.tool;
  }
  // The seed has no worldbuilding entry, so the first delete is already the refused one.
  EXPECT_EQ(error_of("delete_worldbuilding", R"({"id":1})"), "notfound: 未找到: 词条 '1' 不存在");
}

}  // namespace
}  // namespace scrivane::mcp
