// A value that is given but not of its field's kind, at the top level of a
// create or an update: the endpoint refuses it in the bridge's words, naming
// the field, and writes nothing. The readers used to drop such a value and
// answer ok, so that an update said it was applied when it was not.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "mcp/bridge_refusal.h"
#include "mcp/mcp_support.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;

// Seeds one work with rows in six tables, then sends creates, updates, setters and reads whose
// arguments have one value of the wrong kind. Each case goes through two paths, the bridge's own
// check and the endpoint, and both must give the same sentence. A text snapshot of the tables,
// taken before the first call and compared after the last, shows that no refused call left a
// trace. The second test covers the neighbouring rule: a null or absent value is no error and
// leaves the stored one alone.
class TypedArgs : public test_calls::EndpointCallTest {
 protected:
  void SetUp() override {
    EndpointCallTest::SetUp();
    // The cases address these rows by number, so the order of the inserts matters: the first
    // chapter is 1 and the second is 2. The non-empty values serve the last test, where a dropped
    // or cleared column would show.
    insert("INSERT INTO project (title, art_style, word_goal) VALUES ('甲', '水墨', 100)");
    insert("INSERT INTO chapter (project_id, title, volume, order_index) VALUES (1, '一', '卷一', 0)");
    // A second chapter exists so that relatedChapterId "2" in the cases names a real chapter: the
    // refusal is then about the string, not about a missing row.
    insert("INSERT INTO chapter (project_id, title, order_index) VALUES (1, '二', 1)");
    insert("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, scene, narration, source) "
           "VALUES (1, 1, 1, 0, '海', '潮', 'user')");
    // The traits column holds a JSON array as text, which is why a bare string is refused for it
    // in the cases.
    insert("INSERT INTO character (project_id, name, traits) VALUES (1, '阿青', '[\"勇\"]')");
    insert("INSERT INTO worldbuilding (project_id, category, term) VALUES (1, '地点', '港')");
    insert("INSERT INTO timeline (project_id, time_label, event, related_chapter_id) VALUES (1, '清晨', '出海', 1)");
  }
  // Every row of every table a case could write, with the columns it could change.
  std::string rows() {
    // A tool that writes another table or column needs it added here, or the before and after
    // comparison can't see its writes.
    const struct {
      const char* table;
      const char* columns;
    } tables[] = {
        {"project", "title, genre, summary, word_goal, status, cover_path, art_style, style_prompt, style_sample"},
        {"chapter", "project_id, volume, title, content, outline, order_index"},
        {"storyboard_shot", "shot_no, scene, characters, narration, dialogue, source, point_id"},
        {"character", "name, role, traits, notes"},
        {"worldbuilding", "category, term, description"},
        {"timeline", "time_label, event, related_chapter_id, order_index"},
    };
    std::string out;
    // One line for each table: the row count, a colon, then every row as a JSON array that starts
    // with its id and updated_at. group_concat gives NULL for an empty table, and NULL joined with
    // || would swallow the count too, so COALESCE turns it into empty text and the line reads
    // "0:".
    for (const auto& t : tables)
      out += text_of(std::string("SELECT count(*) || ':' || COALESCE(group_concat(json_array(id, updated_at, ") +
                     t.columns + ")), '') FROM " + t.table) +
             "\n";
    return out;
  }
};

TEST_F(TypedArgs, AValueOfTheWrongKindIsRefusedNamingItsFieldAndNothingIsWritten) {
  const std::string before = rows();
  // This is 2^64 - 1, which the JSON library holds as an unsigned integer. It is of the right kind
  // but above the i64 maximum, so its case expects "invalid value" where the others expect
  // "invalid type".
  const json big = json::parse("18446744073709551615");
  // Arguments are spelled in camelCase, while the refusal names the field in snake_case:
  // orderIndex is reported as order_index. Many cases put a good value beside the bad one, such as
  // title "新" with orderIndex "3", so that a call which applied the good half before refusing
  // would change the snapshot. A float is refused for an integer field even when it is whole, as
  // with 1.0.
  const struct {
    std::string tool;
    json args;
    std::string error;
  } cases[] = {
      {"update_chapter", {{"id", 1}, {"title", 5}}, "title: invalid type: integer `5`, expected a string"},
      {"update_chapter", {{"id", 1}, {"title", "新"}, {"orderIndex", "3"}},
       "order_index: invalid type: string \"3\", expected i64"},
      {"update_chapter", {{"id", 1}, {"title", "新"}, {"orderIndex", true}},
       "order_index: invalid type: boolean `true`, expected i64"},
      {"update_chapter", {{"id", 1}, {"title", "新"}, {"orderIndex", 2.5}},
       "order_index: invalid type: floating point `2.5`, expected i64"},
      {"update_chapter", {{"id", 1}, {"orderIndex", big}},
       "order_index: invalid value: integer `18446744073709551615`, expected i64"},
      {"update_chapter", {{"id", 1}, {"volume", json::array()}}, "volume: invalid type: sequence, expected a string"},
      {"update_storyboard_shot", {{"id", 1}, {"chapterId", 1}, {"scene", "岸"}, {"shotNo", "7"}},
       "shot_no: invalid type: string \"7\", expected i64"},
      {"update_storyboard_shot", {{"id", 1}, {"chapterId", 1}, {"narration", 5}},
       "narration: invalid type: integer `5`, expected a string"},
      {"update_storyboard_shot", {{"id", 1}, {"chapterId", 1}, {"characters", "阿青"}},
       "characters: invalid type: string \"阿青\", expected a sequence"},
      {"update_project", {{"id", 1}, {"wordGoal", "x"}}, "word_goal: invalid type: string \"x\", expected i64"},
      {"update_project", {{"id", 1}, {"title", "新"}, {"artStyle", 5}},
       "art_style: invalid type: integer `5`, expected a string"},
      {"update_project", {{"id", 1}, {"status", 1}}, "status: invalid type: integer `1`, expected a string"},
      {"update_character", {{"id", 1}, {"projectId", 1}, {"name", "阿白"}, {"traits", "勇"}},
       "traits: invalid type: string \"勇\", expected a sequence"},
      {"update_character", {{"id", 1}, {"projectId", 1}, {"role", json::object()}},
       "role: invalid type: map, expected a string"},
      {"update_worldbuilding", {{"id", 1}, {"projectId", 1}, {"term", 5}},
       "term: invalid type: integer `5`, expected a string"},
      {"update_timeline", {{"id", 1}, {"projectId", 1}, {"event", "返航"}, {"relatedChapterId", "2"}},
       "related_chapter_id: invalid type: string \"2\", expected i64"},
      {"update_timeline", {{"id", 1}, {"projectId", 1}, {"orderIndex", 1.0}},
       "order_index: invalid type: floating point `1.0`, expected i64"},
      // A setter read its value as none and cleared the member.
      {"set_project_art_style", {{"projectId", 1}, {"artStyle", 5}}, "art_style: invalid type: integer `5`, expected a string"},
      {"set_character_voice", {{"characterId", 1}, {"voiceId", true}},
       "voice_id: invalid type: boolean `true`, expected a string"},
      // A flag that was no boolean replaced the chapter's shots.
      {"save_storyboard_from_draft", {{"projectId", 1}, {"chapterId", 1}, {"replace", "no"}, {"drafts", {json::object()}}},
       "replace: invalid type: string \"no\", expected a boolean"},
      {"save_storyboard_from_draft",
       {{"projectId", 1}, {"chapterId", 1}, {"replace", false}, {"source", 5}, {"drafts", {json::object()}}},
       "source: invalid type: integer `5`, expected a string"},
      {"list_projects", {{"search", 5}}, "search: invalid type: integer `5`, expected a string"},
      {"build_story_context", {{"projectId", 1}, {"includePreceding", "yes"}},
       "include_preceding: invalid type: string \"yes\", expected a boolean"},
      // The creates read the same way: nothing is made of a dropped value.
      {"create_chapter", {{"projectId", 1}, {"title", "三"}, {"volume", 5}},
       "volume: invalid type: integer `5`, expected a string"},
      {"create_storyboard_shot", {{"projectId", 1}, {"chapterId", 1}, {"narration", 5}},
       "narration: invalid type: integer `5`, expected a string"},
      {"create_character", {{"projectId", 1}, {"name", "阿白"}, {"notes", true}},
       "notes: invalid type: boolean `true`, expected a string"},
      {"create_timeline", {{"projectId", 1}, {"timeLabel", "夜"}, {"event", "归"}, {"orderIndex", "1"}},
       "order_index: invalid type: string \"1\", expected i64"},
  };
  // The endpoint also takes keys that the bridge does not send.
  EXPECT_EQ(error_of("update_project", R"({"id":1,"coverPath":false})"),
            "error: cover_path: invalid type: boolean `false`, expected a string");
  // An empty array is still a sequence; it isn't taken as empty text that would clear the field.
  EXPECT_EQ(error_of("update_project", R"({"id":1,"styleSample":[]})"),
            "error: style_sample: invalid type: sequence, expected a string");
  // The same arguments are passed as a JSON value to the bridge check and as dumped text to the
  // endpoint. Dumping keeps the kinds apart, since 1.0 is written as "1.0" and not as "1". The
  // endpoint's answer differs by the "error: " prefix alone, so the table holds the text without
  // it.
  for (const auto& c : cases) {
    EXPECT_EQ(bridge_refusal(c.tool, c.args), c.error) << c.tool << " " << c.args.dump();
    EXPECT_EQ(error_of(c.tool, c.args.dump()), "error: " + c.error) << c.tool << " " << c.args.dump();
  }
  // One comparison after the loop covers all the calls above, including the two made before it.
  // When it fails, the two texts show which table changed but not which case did it.
  EXPECT_EQ(rows(), before);
}

TEST_F(TypedArgs, MissingAndNullValuesKeepTheStoredOnes) {
  // Three forms meet in one call: title is absent, volume and orderIndex are null, and outline has
  // a value. Only the last may reach the row.
  EXPECT_EQ(data("update_chapter", R"({"id":1,"volume":null,"orderIndex":null,"outline":"起"})"), json({{"ok", true}}));
  // The columns are joined with ||, which yields NULL if any part is NULL, so a null written into
  // one of them would spoil the whole answer.
  EXPECT_EQ(text_of("SELECT title || '|' || volume || '|' || outline || '|' || order_index FROM chapter WHERE id = 1"),
            "一|卷一|起|0");
  // Here null for wordGoal must leave 100, not reset it to 0. The cover was not set by the seed,
  // so keeping it means that it stays NULL, which the query reads as 1.
  data("update_project", R"({"id":1,"wordGoal":null,"artStyle":null,"coverPath":null,"summary":"海"})");
  EXPECT_EQ(text_of("SELECT word_goal || '|' || art_style || '|' || (cover_path IS NULL) || '|' || summary "
                    "FROM project WHERE id = 1"),
            "100|水墨|1|海");
  // The shot is named by its id together with its chapter. Its number, scene, narration and source
  // must come through unchanged while dialogue takes the new text.
  data("update_storyboard_shot", R"({"id":1,"chapterId":1,"shotNo":null,"characters":null,"dialogue":"嗯"})");
  EXPECT_EQ(text_of("SELECT shot_no || '|' || scene || '|' || narration || '|' || dialogue || '|' || source "
                    "FROM storyboard_shot WHERE id = 1"),
            "1|海|潮|嗯|user");
}

}  // namespace
}  // namespace scrivane::mcp
