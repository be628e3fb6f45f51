/*
 * Renames a character throughout one work and checks which texts change, which stay, and what the
 * answer counts. The fixture spreads the old name over the summary, chapters, character cards,
 * terms, timeline and shots, next to look-alike rows in another work, in deleted rows and in
 * unreadable columns. Most tests send the rename command and then read single columns. Tests of
 * refusals and failures compare a text snapshot taken before with one taken after, since a rename
 * is to happen as a whole or not at all.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/works/bible.h"
#include "services/works/bible_support.h"
#include "shared/text.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;

// Built as JSON and dumped, so tabs and other special characters in a name are escaped properly.
std::string rename_args(std::int64_t project, const std::string& from, const std::string& to) {
  return OJson{{"projectId", project}, {"oldName", from}, {"newName", to}}.dump();
}

// "chapters" counts rows in which the outline or the text changed, "contents" those whose text
// did. "settings" adds up characters, terms and timeline events.
OJson counts(int project, int chapters, int contents, int settings, int shots) {
  return OJson{{"project", project}, {"chapters", chapters}, {"contents", contents},
               {"settings", settings}, {"shots", shots}};
}

// One work with the old name spread over every kind of text, plus rows that
// must stay as they are.
class CharacterRename : public BibleTest {
 protected:
  // The counts the tests expect follow from these rows, so a row added or changed here shifts
  // them. Rows without the name are there to prove they are not counted.
  void SetUp() override {
    BibleTest::SetUp();
    work = add_project("书", "李雷的故事");
    other = add_project("别的书", "李雷也在这里");
    ch_content = chapter("第一章", "", "李雷走进教室。李雷坐下。");
    ch_outline = chapter("第二章", "李雷登场", "无关的正文");
    ch_plain = chapter("第三章", "", "什么也没有");
    ch_deleted = chapter("旧章", "", "李雷");
    exec("UPDATE chapter SET deleted_at = '2020-01-01 00:00:00' WHERE id = ?1", ch_deleted);
    // The name as title and text in another work, to catch a rename that forgets to filter by
    // work.
    exec("INSERT INTO chapter (project_id, title, content) VALUES (?1, '李雷', '李雷')", other);

    hero = insert(
        "INSERT INTO character (project_id, name, appearance, traits) VALUES (?1, '李雷', "
        "'李雷很高', '[\"李雷式微笑\",\"沉默\"]')",
        work);
    // The traits hold the name but are not JSON, so they must stay untouched while the notes of
    // the same row change.
    friend_ = insert(
        "INSERT INTO character (project_id, name, notes, traits) VALUES (?1, '王', '李雷的朋友', "
        "'not json 李雷')",
        work);
    // The name occurs in the traits alone, so this row counts as a setting by way of its trait
    // list.
    traits_only = insert(
        "INSERT INTO character (project_id, name, traits) VALUES (?1, '丙', '[\"怕李雷\"]')", work);
    insert("INSERT INTO character (project_id, name, notes) VALUES (?1, '丁', '无关')", work);
    insert("INSERT INTO character (project_id, name, notes, deleted_at) VALUES (?1, '戊', '李雷', "
           "'2020-01-01')",
           work);
    insert("INSERT INTO worldbuilding (project_id, term, description) VALUES (?1, '学校', '李雷的学校')",
           work);
    insert("INSERT INTO worldbuilding (project_id, term) VALUES (?1, '城市')", work);
    insert("INSERT INTO timeline (project_id, time_label, event) VALUES (?1, '李雷十岁', '入学')", work);

    // Three ways to carry the name in one shot: an entry equal to it after trimming, a longer name
    // that merely starts with it, and a narration containing it.
    shot_cast = shot(R"([" 李雷 ","李雷雷"])", "", "李雷雷笑了");
    shot_speaker = shot("[]", "李雷 ", "");
    shot_mixed = shot(R"(["李雷和王"])", "", "");
    shot_bad_cast = shot("garbage", "", "李雷说");
  }

  // Stores the true word count, so that a count that changes later comes from the rename.
  std::int64_t chapter(const std::string& title, const std::string& outline,
                       const std::string& content) {
    return insert(
        "INSERT INTO chapter (project_id, title, outline, content, word_count) VALUES (?1, ?2, ?3, "
        "?4, ?5)",
        work, title, outline, content, text::count_words(content));
  }

  std::int64_t shot(const std::string& cast, const std::string& speaker,
                    const std::string& narration) {
    return insert(
        "INSERT INTO storyboard_shot (project_id, chapter_id, characters, speaker, narration) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        work, ch_content, cast, speaker, narration);
  }

  // Everything a rename may touch, as one text, to prove nothing changed.
  std::string snapshot() {
    std::string out;
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    for (const char* sql :
         {"SELECT group_concat(summary || updated_at, '|') FROM project",
          "SELECT group_concat(title || outline || summary || content || word_count || updated_at, '|') FROM chapter",
          "SELECT COUNT(*) || '' FROM chapter_version",
          "SELECT group_concat(one_liner || appearance || notes || traits || updated_at, '|') FROM character",
          "SELECT group_concat(term || description || updated_at, '|') FROM worldbuilding",
          "SELECT group_concat(time_label || event || updated_at, '|') FROM timeline",
          "SELECT group_concat(characters || speaker || narration || updated_at, '|') FROM storyboard_shot"}) {
      // The reader takes text, which is why the version count above is joined to an empty string.
      auto r = (*conn)->query_opt<std::string>(
          sql, [](const db::Statement& row) { return row.read_text(0); });
      EXPECT_TRUE(r) << sql;
      out += (r && *r ? **r : "") + "\n";
    }
    return out;
  }

  std::int64_t work = 0, other = 0;
  std::int64_t ch_content = 0, ch_outline = 0, ch_plain = 0, ch_deleted = 0;
  std::int64_t hero = 0, friend_ = 0, traits_only = 0;
  std::int64_t shot_cast = 0, shot_speaker = 0, shot_mixed = 0, shot_bad_cast = 0;
};

// Expected settings are five: the characters 李雷, 王 and 丙, the term 学校 and one timeline event. The
// three shots are those with the matching cast entry, the speaker and the unreadable cast. A row
// with several hits counts once.
TEST_F(CharacterRename, RewritesEveryTextOfTheWorkAndCountsEachRowOnce) {
  // Both names are trimmed before use, so the spaces and tab around the old one do not stop it
  // from matching.
  EXPECT_EQ(ok("sync_character_rename", rename_args(work, " 李雷\t", "韩梅")),
            counts(1, 2, 1, 5, 3));

  EXPECT_EQ(text_of("SELECT summary FROM project WHERE id = ?1", work), "韩梅的故事");
  EXPECT_EQ(text_of("SELECT summary FROM project WHERE id = ?1", other), "李雷也在这里");

  // Only the chapter whose text held the name got a version, of the old text.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter_version"), 1);
  EXPECT_EQ(int_of("SELECT chapter_id FROM chapter_version WHERE source = 'rename'"), ch_content);
  EXPECT_EQ(text_of("SELECT content FROM chapter_version"), "李雷走进教室。李雷坐下。");
  EXPECT_EQ(text_of("SELECT content FROM chapter WHERE id = ?1", ch_content), "韩梅走进教室。韩梅坐下。");
  // Seven characters up to the first 。 and five after it, with the punctuation counted.
  EXPECT_EQ(int_of("SELECT word_count FROM chapter WHERE id = ?1", ch_content), 12);
  // An outline change is written without storing a version, since versions keep a chapter's text.
  EXPECT_EQ(text_of("SELECT outline FROM chapter WHERE id = ?1", ch_outline), "韩梅登场");
  EXPECT_EQ(text_of("SELECT content FROM chapter WHERE id = ?1", ch_deleted), "李雷");

  // The character's own name stays; its descriptions and traits change.
  EXPECT_EQ(text_of("SELECT name FROM character WHERE id = ?1", hero), "李雷");
  EXPECT_EQ(text_of("SELECT appearance FROM character WHERE id = ?1", hero), "韩梅很高");
  EXPECT_EQ(text_of("SELECT traits FROM character WHERE id = ?1", hero), R"(["韩梅式微笑","沉默"])");
  // Traits that are no list are left alone; the row still counts by its notes.
  EXPECT_EQ(text_of("SELECT traits FROM character WHERE id = ?1", friend_), "not json 李雷");
  EXPECT_EQ(text_of("SELECT notes FROM character WHERE id = ?1", friend_), "韩梅的朋友");
  EXPECT_EQ(text_of("SELECT traits FROM character WHERE id = ?1", traits_only), R"(["怕韩梅"])");
  EXPECT_EQ(text_of("SELECT description FROM worldbuilding WHERE term = '学校'"), "韩梅的学校");
  EXPECT_EQ(text_of("SELECT time_label FROM timeline"), "韩梅十岁");

  // Cast lists take exact (trimmed) matches only; narration is a substring.
  EXPECT_EQ(text_of("SELECT characters FROM storyboard_shot WHERE id = ?1", shot_cast), R"(["韩梅","李雷雷"])");
  EXPECT_EQ(text_of("SELECT narration FROM storyboard_shot WHERE id = ?1", shot_cast), "韩梅雷笑了");
  // The speaker was stored with a trailing space. It matches after trimming and is replaced as a
  // whole, so the space goes too.
  EXPECT_EQ(text_of("SELECT speaker FROM storyboard_shot WHERE id = ?1", shot_speaker), "韩梅");
  EXPECT_EQ(text_of("SELECT characters FROM storyboard_shot WHERE id = ?1", shot_mixed), R"(["李雷和王"])");
  EXPECT_EQ(text_of("SELECT characters FROM storyboard_shot WHERE id = ?1", shot_bad_cast), "garbage");
  EXPECT_EQ(text_of("SELECT narration FROM storyboard_shot WHERE id = ?1", shot_bad_cast), "韩梅说");
}

// Dates every row back, so that a write which sets a new time becomes visible even if the text
// stays the same.
TEST_F(CharacterRename, UntouchedRowsKeepTheirUpdateTime) {
  // The summary loses the name in the same step, so the project row has nothing to replace and
  // must keep the old time.
  exec("UPDATE project SET summary = '无关', updated_at = '2000-01-01 00:00:00'");
  exec("UPDATE chapter SET updated_at = '2000-01-01 00:00:00'");
  exec("UPDATE storyboard_shot SET updated_at = '2000-01-01 00:00:00'");
  auto r = ok("sync_character_rename", rename_args(work, "李雷", "韩梅"));
  EXPECT_EQ(r["project"], 0);
  EXPECT_EQ(text_of("SELECT updated_at FROM project WHERE id = ?1", work), "2000-01-01 00:00:00");
  EXPECT_EQ(text_of("SELECT updated_at FROM chapter WHERE id = ?1", ch_plain), "2000-01-01 00:00:00");
  EXPECT_EQ(text_of("SELECT updated_at FROM storyboard_shot WHERE id = ?1", shot_mixed), "2000-01-01 00:00:00");
  // The counter-check: a chapter that was rewritten must not keep the old time.
  EXPECT_NE(text_of("SELECT updated_at FROM chapter WHERE id = ?1", ch_outline), "2000-01-01 00:00:00");
}

// The order of the checks shows in the cases: equal names are answered with zeros even for work
// 9999, while differing names for that work are an error.
TEST_F(CharacterRename, RefusalsAndNoOpsChangeNothing) {
  auto before = snapshot();
  struct Case {
    const char* from;
    const char* to;
    std::int64_t project;  // 0: the fixture's work
    // The expected answer is either the counts or the error record, and the flag after it chooses
    // which helper reads the reply.
    OJson answer;
    bool ok;
  };
  const Case cases[] = {
      {"  ", "韩梅", 0, {{"code", "INVALID_INPUT"}, {"message", "参数无效: 新旧角色名都不能为空"}}, false},
      {"李雷", "\u3000", 0, {{"code", "INVALID_INPUT"}, {"message", "参数无效: 新旧角色名都不能为空"}}, false},
      {" 雷 ", "韩梅梅梅", 0,
       {{"code", "INVALID_INPUT"},
        {"message", "参数无效: 旧名「雷」只有一个字，自动替换会误改大量无关文字，请到正文里手动修改"}},
       false},
      // Equal after trimming: zeros, and the work is not even looked up.
      {"李雷", " 李雷 ", 0, counts(0, 0, 0, 0, 0), true},
      {"李雷", "李雷", 9999, counts(0, 0, 0, 0, 0), true},
      {"李雷", "韩梅", 9999, {{"code", "NOT_FOUND"}, {"message", "未找到: 作品 '9999' 不存在"}}, false},
      // A name found nowhere rewrites nothing.
      {"张三", "李四", 0, counts(0, 0, 0, 0, 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    auto args = rename_args(c.project ? c.project : work, c.from, c.to);
    EXPECT_EQ(c.ok ? ok("sync_character_rename", args) : err("sync_character_rename", args), c.answer);
  }
  // One comparison after the loop covers all the cases, as none of them may leave a trace.
  EXPECT_EQ(snapshot(), before);

  // A deleted work is refused just like one that never existed. The mark is set after the
  // comparison so as not to disturb it.
  exec("UPDATE project SET deleted_at = '2020-01-01' WHERE id = ?1", work);
  EXPECT_EQ(err("sync_character_rename", rename_args(work, "李雷", "韩梅")),
            (OJson{{"code", "NOT_FOUND"}, {"message", fmt::format("未找到: 作品 '{}' 不存在", work)}}));
}

TEST_F(CharacterRename, ANewNameExtendingTheOldOneIsReplacedAgainInsideIt) {
  // A new name that starts with the old one is replaced again inside a text
  // that already holds the longer name: plain substring replacement.
  EXPECT_EQ(ok("sync_character_rename", rename_args(work, "李雷", "李雷雷"))["shots"], 3);
  EXPECT_EQ(text_of("SELECT narration FROM storyboard_shot WHERE id = ?1", shot_cast), "李雷雷雷笑了");
  // Cast entries must match whole, so the existing 李雷雷 stays. The list then holds the name twice,
  // as equal entries are not merged.
  EXPECT_EQ(text_of("SELECT characters FROM storyboard_shot WHERE id = ?1", shot_cast), R"(["李雷雷","李雷雷"])");
}

// Makes any shot update fail, so the other tables show whether their changes were taken back along
// with it.
TEST_F(CharacterRename, AFailedShotUpdateRollsBackEverything) {
  exec("CREATE TRIGGER no_shot_updates BEFORE UPDATE ON storyboard_shot BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto before = snapshot();
  auto rejection = err("sync_character_rename", rename_args(work, "李雷", "韩梅"));
  EXPECT_EQ(rejection["code"], "DATABASE_ERROR");
  EXPECT_EQ(snapshot(), before);

  // The lock and connection are usable again, and the rename then works.
  exec("DROP TRIGGER no_shot_updates");
  // The same counts as on untouched data prove that the failed attempt left no text already
  // renamed.
  EXPECT_EQ(ok("sync_character_rename", rename_args(work, "李雷", "韩梅")), counts(1, 2, 1, 5, 3));
}

// Lengths are judged by what the texts would become. The new name has nine characters against two,
// and all chapters above the limit are named in one message.
TEST_F(CharacterRename, ARenameThatWouldTakeChaptersPastTheLimitIsRefusedWhole) {
  auto times = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Each "林晚" grows by seven: 199,998 becomes 899,991.
  const auto full = chapter("长章", "", times("林晚", 99'999));
  chapter("刚好", "", times("字", 199'991) + "林晚");  // 200,000 afterwards: within
  // 199,994 characters now and 200,001 afterwards, one too many. The message shows the title
  // without its surrounding spaces.
  chapter(" 差一字 ", "", times("字", 199'992) + "林晚");
  auto before = snapshot();
  EXPECT_EQ(err("sync_character_rename", rename_args(work, "林晚", "林晚晴林晚晴林晚晴")),
            (OJson{{"code", "INVALID_INPUT"},
                   {"message",
                    "参数无效: 改名后章节「长章」将有 899,991 字、章节「差一字」将有 200,001 字，超过单章 200,000 字的上限，"
                    "未做任何替换；请先把这些章节分成几章，或换一个短些的新名字"}}));
  EXPECT_EQ(snapshot(), before);

  // A name no longer than the old one leaves every length within.
  EXPECT_EQ(ok("sync_character_rename", rename_args(work, "林晚", "苏棠"))["contents"], 3);
  EXPECT_EQ(text_of("SELECT content FROM chapter WHERE id = ?1", full), times("苏棠", 99'999));
}

TEST_F(CharacterRename, ServiceAnswersTheSameRecord) {
  auto r = works::sync_character_rename(state().db, work, "李雷", "韩梅");
  ASSERT_TRUE(r) << r.error().display();
  // The fields are in the same order as the command's answer: project, chapters, contents,
  // settings, shots.
  EXPECT_EQ(*r, (works::RenameSyncResult{1, 2, 1, 5, 3}));
  // What is left of the old name (names, unreadable traits, partial cast
  // entries, other works) is out of the rename's reach.
  auto again = works::sync_character_rename(state().db, work, "李雷", "韩梅");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, works::RenameSyncResult{});
}

}  // namespace
}  // namespace scrivane::test
