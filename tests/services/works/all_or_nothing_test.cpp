// Writes of several rows are all or nothing: a statement failing part-way
// (here a trigger that aborts one row, as a crash or a full disk would)
// leaves none of the rows written before it.
#include <gtest/gtest.h>

#include <functional>

#include "services/ai/records.h"
#include "services/ai/crypto.h"
#include "services/writing/drafts.h"
#include "services/ai/interchange.h"
#include "services/ai/provider.h"
#include "services/writing/bible_draft.h"
#include "services/works/chapter.h"
#include "services/works/works_support.h"

namespace scrivane::test {
namespace {

namespace sv = works;

class AllOrNothingTest : public WorksTest {};

TEST_F(AllOrNothingTest, AFailurePartWayLeavesNoRow) {
  const std::int64_t project = add_project("长夜");
  const std::int64_t chapter = add_chapter(project, "第一章", 0, "旧正文");
  // The restore case needs a stored version whose text differs from the chapter's, so that the
  // last check can tell 存档正文 from 旧正文.
  const std::int64_t version = exec(
      "INSERT INTO chapter_version (chapter_id, title, content, word_count, source) VALUES (?1, '第一章', '存档正文', 4, 'manual')",
      chapter);
  writing::SettingDraft draft;
  draft.characters = {{.name = "林夜"}, {.name = "苏晴"}};
  draft.worldbuilding = {{.term = "灵脉"}};
  draft.timeline = {{.event = "出山"}};
  const std::string bundle =
      R"({"kind":"tessel.bundle","v":1,"data":{"profiles":[)"
      R"({"name":"甲","baseURL":"https://a.example/v1","model":"m","apiKey":"k1"},)"
      R"({"name":"乙","baseURL":"https://b.example/v1","model":"m","apiKey":"k2"}]}})";

  // Each trigger is aimed at a write that follows others of the same call, such as the third of
  // three outline chapters or the timeline row after the characters and the term. The counts use
  // literal ids and rely on the project, chapter and version added above each having id 1.
  struct Case {
    const char* name;
    const char* trigger;  // aborts the write that must undo the others
    std::function<bool()> run;
    const char* count_sql;  // rows the operation must not leave
  } cases[] = {
      {"outline import", "BEFORE INSERT ON chapter WHEN NEW.title = '第三章'",
       [&] { return bool(sv::create_chapters_from_outline(db(), project, "第一章\n第二章\n第三章\n")); },
       "SELECT COUNT(*) FROM chapter WHERE project_id = 1 AND id <> 1"},
      {"version restore", "BEFORE UPDATE OF content ON chapter",
       [&] { return bool(sv::restore_chapter_version(db(), version)); },
       "SELECT COUNT(*) FROM chapter_version WHERE id <> 1"},
      {"bible draft", "BEFORE INSERT ON timeline",
       [&] { return bool(writing::create_bible_from_draft(db(), project, draft)); },
       "SELECT (SELECT COUNT(*) FROM character) + (SELECT COUNT(*) FROM worldbuilding)"},
      {"provider bundle", "BEFORE INSERT ON api_provider WHEN NEW.name = '乙'",
       [&] { return bool(ai::import_provider_bundle(db(), state().cipher, bundle)); },
       "SELECT COUNT(*) FROM api_provider"},
      {"first provider of its kind", "BEFORE UPDATE OF enabled ON api_provider WHEN NEW.enabled = 1",
       [&] {
         // The trigger lets the new row be inserted and stops the update that switches it on, so a
         // refused call must take back its own insert.
         ai::ApiProviderInput input;
         input.name = "丙";
         input.endpoint = "https://c.example/v1";
         input.model = "m";
         input.kind = "image";
         return bool(ai::insert_api_provider(db(), state().cipher, input));
       },
       "SELECT COUNT(*) FROM api_provider"},
  };
  // The cases share one database and run in order, so what one case writes is still there for the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted afresh for each case: the last one, for instance, starts with the providers that the
    // bundle case imported.
    const std::int64_t before = int_of(c.count_sql);
    // RAISE(ABORT) undoes just the statement that fired the trigger. Earlier statements of an open
    // transaction stand until the caller rolls back, and that rollback is what the case checks.
    exec(std::string("CREATE TRIGGER abort_write ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_FALSE(c.run());
    EXPECT_EQ(int_of(c.count_sql), before);
    // The trigger has to go before the second run, and its fixed name must be free again for the
    // next case.
    exec("DROP TRIGGER abort_write");
    // Without the fault the same call writes everything.
    EXPECT_TRUE(c.run());
    EXPECT_GT(int_of(c.count_sql), before);
  }
  EXPECT_EQ(text_of("SELECT content FROM chapter WHERE id = ?1", chapter), "存档正文");
}

}  // namespace
}  // namespace scrivane::test
