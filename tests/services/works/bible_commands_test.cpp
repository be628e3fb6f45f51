/*
 * Drives the create, list, update and delete commands for characters, worldbuilding terms and
 * timeline events through their JSON arguments, and compares the JSON answers and error records.
 * Small helpers paste the argument text together, ok() or err() runs the command, and a list
 * command then reads the result back. Some steps go round the commands with direct SQL, either to
 * plant values the inputs do not carry or to see the stored form. Answers are held as
 * ordered_json, which keeps keys in the order they were written, so the field order of a record
 * can be checked too.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/works/bible.h"
#include "services/works/bible_support.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;

// The input is pasted in as raw JSON rather than built from a struct, so a test can leave a key
// out, which is a different case from passing an empty value. It must already be valid JSON, since
// nothing is escaped here.
std::string input_args(const std::string& input) { return R"({"input":)" + input + "}"; }
std::string id_input_args(std::int64_t id, const std::string& input) {
  return R"({"id":)" + std::to_string(id) + R"(,"input":)" + input + "}";
}
std::string id_args(std::int64_t id) { return R"({"id":)" + std::to_string(id) + "}"; }
std::string project_args(std::int64_t id) { return R"({"projectId":)" + std::to_string(id) + "}"; }

// The fixed prefix belongs to the error kind, so callers pass the part after it. Code and message
// are compared together, which pins the exact wording the user sees.
OJson not_found(const std::string& text) {
  return OJson{{"code", "NOT_FOUND"}, {"message", "未找到: " + text}};
}
OJson invalid(const std::string& text) {
  return OJson{{"code", "INVALID_INPUT"}, {"message", "参数无效: " + text}};
}

using BibleCommandsCharacters = BibleTest;

// Passes a few fields and checks that the listed record still carries the whole set of keys, with
// empty text or null for what was not given.
TEST_F(BibleCommandsCharacters, CreateListsEveryFieldInRecordOrder) {
  auto id = ok("create_character",
               input_args(R"({"project_id":7,"name":" 李雷 ","role":"主角","traits":["勇敢","固执"]})"))
                .get<std::int64_t>();
  auto list = ok("list_characters", project_args(7));
  ASSERT_EQ(list.size(), 1u);
  const auto& c = list[0];
  // Collected in the order of the answer itself, so a field moved within the record fails the
  // check just as a missing one does.
  std::vector<std::string> keys;
  for (const auto& [k, v] : c.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "name", "role", "one_liner",
                                            "appearance", "personality", "relations", "traits",
                                            "notes", "ref_image_path", "seed", "lora_tag",
                                            "image_prompt", "voice_id", "voice_style",
                                            "created_at", "updated_at"}));
  EXPECT_EQ(c["id"], id);
  EXPECT_EQ(c["name"], " 李雷 ");  // stored as passed
  EXPECT_EQ(c["traits"], OJson::array({"勇敢", "固执"}));
  EXPECT_EQ(c["one_liner"], "");
  EXPECT_TRUE(c["ref_image_path"].is_null());
  // Traits are kept in one text column as compact JSON, with the characters unescaped.
  EXPECT_EQ(text_of("SELECT traits FROM character WHERE id = ?1", id), R"(["勇敢","固执"])");
  // A work without characters answers with an empty array, neither null nor an error.
  EXPECT_EQ(ok("list_characters", project_args(8)), OJson::array());
}

TEST_F(BibleCommandsCharacters, BlankNamesAndMissingRowsAreRefused) {
  EXPECT_EQ(err("create_character", input_args(R"({"project_id":1,"name":" \u3000 "})")),
            invalid("角色名不能为空"));
  // The refusal comes before the insert, so the table is still empty.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM character"), 0);
  auto id = ok("create_character", input_args(R"({"project_id":1,"name":"甲"})")).get<std::int64_t>();
  EXPECT_EQ(err("update_character", id_input_args(id, R"({"project_id":1,"name":""})")),
            invalid("角色名不能为空"));
  EXPECT_EQ(err("update_character", id_input_args(99, R"({"project_id":1,"name":"乙"})")),
            not_found("角色 '99' 不存在"));
  // A successful delete answers null. Deleting the same id again is reported as a missing row, not
  // as a second success.
  EXPECT_EQ(ok("delete_character", id_args(id)), nullptr);
  EXPECT_EQ(err("delete_character", id_args(id)), not_found(fmt::format("角色 '{}' 不存在", id)));
  EXPECT_EQ(ok("list_characters", project_args(1)), OJson::array());
  // An argument that cannot be read never reaches the service.
  EXPECT_EQ(err("create_character", input_args(R"({"project_id":1})")),
            "invalid args `input` for command `create_character`: missing field `name`");
}

// An update is a full replacement of the card: fields absent from the input are reset, not kept.
// The image prompt, voice and reference image are the exception and survive.
TEST_F(BibleCommandsCharacters, UpdateReplacesTheCardButKeepsMediaFields) {
  auto id = ok("create_character",
               input_args(R"({"project_id":1,"name":"甲","role":"主角","appearance":"高",)"
                          R"("traits":["a"],"notes":"n"})"))
                .get<std::int64_t>();
  // Written straight into the row, so that the update below has media values it could lose.
  exec("UPDATE character SET image_prompt = 'p', voice_id = 'v', voice_style = 's', "
       "ref_image_path = 'character_refs/1.png' WHERE id = ?1",
       id);
  EXPECT_EQ(ok("update_character", id_input_args(id, R"({"project_id":555,"name":"乙"})")), nullptr);
  auto c = ok("list_characters", project_args(1))[0];
  EXPECT_EQ(c["name"], "乙");
  EXPECT_EQ(c["project_id"], 1);  // the input's work id is ignored
  for (const char* key : {"role", "appearance", "notes"}) EXPECT_EQ(c[key], "") << key;
  EXPECT_EQ(c["traits"], OJson::array());
  EXPECT_EQ(c["image_prompt"], "p");
  EXPECT_EQ(c["voice_id"], "v");
  EXPECT_EQ(c["voice_style"], "s");
  EXPECT_EQ(c["ref_image_path"], "character_refs/1.png");
}

// Covers text that is not JSON, JSON that is no array, and an array with one entry that is no
// string. The last gives an empty list as a whole: the good entry "a" is not saved from ["a",2].
TEST_F(BibleCommandsCharacters, StoredTraitsThatAreNoStringListReadAsEmpty) {
  for (const char* stored : {"not json", R"({"a":1})", R"(["a",2])"}) {
    auto id = insert("INSERT INTO character (project_id, name, traits) VALUES (3, 'x', ?1)",
                     std::string(stored));
    auto list = ok("list_characters", project_args(3));
    // The rows of earlier rounds stay in work 3, so the newest one is looked for at the end of the
    // list.
    EXPECT_EQ(list.back()["id"], id);
    EXPECT_EQ(list.back()["traits"], OJson::array()) << stored;
  }
}

// Reads records straight through from_json, without a command. The JSON leaves out ref_image_path,
// seed, lora_tag and voice_style and is still accepted, while dropping voice_id fails and names
// the missing key.
TEST_F(BibleCommandsCharacters, PackageRecordsNeedEveryKeyButTheOptionalOnes) {
  auto full = nlohmann::json::parse(
      R"({"id":1,"project_id":2,"name":"甲","role":"","one_liner":"","appearance":"",)"
      R"("personality":"","relations":"","traits":["t"],"notes":"","image_prompt":"",)"
      R"("voice_id":"v","created_at":"c","updated_at":"u"})");
  auto c = works::Character::from_json(full);
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_FALSE(c->ref_image_path.has_value());
  // Absent optional keys do not all read alike: voice_style becomes empty text, ref_image_path
  // stays without a value.
  EXPECT_EQ(c->voice_style, "");
  EXPECT_EQ(c->traits, std::vector<std::string>{"t"});
  full.erase("voice_id");
  auto missing = works::Character::from_json(full);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::json("missing field `voice_id`"));

  auto t = works::Timeline::from_json(nlohmann::json::parse(
      R"({"id":1,"project_id":2,"time_label":"","event":"e","order_index":0,"created_at":"c","updated_at":"u"})"));
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->related_chapter_id.has_value());
  EXPECT_FALSE(works::Worldbuilding::from_json(nlohmann::json::parse(R"({"id":1})")));
}

using BibleCommandsWorldbuilding = BibleTest;

// An absent category becomes 设定, while an explicit empty one is stored as empty. The first two
// rows differ in nothing else but their term.
TEST_F(BibleCommandsWorldbuilding, CategoryDefaultsOnlyWhenNotGiven) {
  ok("create_worldbuilding", input_args(R"({"project_id":1,"term":"灵石"})"));
  ok("create_worldbuilding", input_args(R"({"project_id":1,"category":"","term":"宗门"})"));
  ok("create_worldbuilding", input_args(R"({"project_id":1,"category":"地理","term":"东洲","description":"d"})"));
  ok("create_worldbuilding", input_args(R"({"project_id":1,"category":"设定","term":"灵根"})"));
  auto list = ok("list_worldbuilding", project_args(1));
  ASSERT_EQ(list.size(), 4u);
  // Creation order, not grouped by category.
  std::vector<std::string> got;
  // Joined as category/term, so one comparison covers both the values and the order; the row with
  // the empty category shows as "/宗门".
  for (const auto& w : list) got.push_back(w["category"].get<std::string>() + "/" + w["term"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"设定/灵石", "/宗门", "地理/东洲", "设定/灵根"}));
  EXPECT_EQ(list[0]["description"], "");

  auto id = list[2]["id"].get<std::int64_t>();
  // The default applies on update as well: leaving the category out turns 地理 into 设定 instead of
  // keeping it, and the description is emptied.
  ok("update_worldbuilding", id_input_args(id, R"({"project_id":1,"term":"西洲"})"));
  auto w = ok("list_worldbuilding", project_args(1))[2];
  EXPECT_EQ(w["category"], "设定");
  EXPECT_EQ(w["term"], "西洲");
  EXPECT_EQ(w["description"], "");
}

// The same refusals as for characters, with the term in place of the name. The \t is a JSON escape
// and reaches the command as a tab.
TEST_F(BibleCommandsWorldbuilding, BlankTermsAndMissingRowsAreRefused) {
  EXPECT_EQ(err("create_worldbuilding", input_args(R"({"project_id":1,"term":"  "})")),
            invalid("词条名不能为空"));
  auto id = ok("create_worldbuilding", input_args(R"({"project_id":1,"term":"a"})")).get<std::int64_t>();
  EXPECT_EQ(err("update_worldbuilding", id_input_args(id, R"({"project_id":1,"term":"\t"})")),
            invalid("词条名不能为空"));
  EXPECT_EQ(err("update_worldbuilding", id_input_args(42, R"({"project_id":1,"term":"b"})")),
            not_found("词条 '42' 不存在"));
  ok("delete_worldbuilding", id_args(id));
  EXPECT_EQ(err("delete_worldbuilding", id_args(id)), not_found(fmt::format("词条 '{}' 不存在", id)));
  EXPECT_EQ(ok("list_worldbuilding", project_args(1)), OJson::array());
}

using BibleCommandsTimeline = BibleTest;

// Cuts a listed timeline down to event and position, in list order, so that a whole timeline
// compares in one line.
std::vector<std::pair<std::string, std::int64_t>> positions(const OJson& list) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& t : list) out.emplace_back(t["event"].get<std::string>(), t["order_index"].get<std::int64_t>());
  return out;
}

// A new event without a position gets the highest live position of its work plus one, or 0 in an
// empty work. With a at 0, d at 2 and b deleted, e is given 3.
TEST_F(BibleCommandsTimeline, NewEventsGoAfterTheLastLiveOne) {
  auto event = [&](const char* e, std::int64_t project = 1) {
    return ok("create_timeline",
              input_args(fmt::format(R"({{"project_id":{},"time_label":"","event":"{}"}})", project, e)))
        .get<std::int64_t>();
  };
  using P = std::vector<std::pair<std::string, std::int64_t>>;
  event("a");
  auto b = event("b");
  auto c = event("c");
  event("x", 2);  // each work has its own positions
  EXPECT_EQ(positions(ok("list_timeline", project_args(1))), (P{{"a", 0}, {"b", 1}, {"c", 2}}));
  EXPECT_EQ(positions(ok("list_timeline", project_args(2))), (P{{"x", 0}}));

  // Deleting the last live event frees its position for the next one.
  ok("delete_timeline", id_args(c));
  auto d = event("d");
  EXPECT_EQ(positions(ok("list_timeline", project_args(1))), (P{{"a", 0}, {"b", 1}, {"d", 2}}));
  // A gap in the middle is not closed; new events still follow the last one.
  ok("delete_timeline", id_args(b));
  event("e");
  EXPECT_EQ(positions(ok("list_timeline", project_args(1))), (P{{"a", 0}, {"d", 2}, {"e", 3}}));

  // A move is an update with order_index; equal positions list by id.
  ok("update_timeline", id_input_args(d, R"({"project_id":1,"time_label":"","event":"d","order_index":0})"));
  // Both events now stand at 0, and a comes first because it was created before d.
  EXPECT_EQ(positions(ok("list_timeline", project_args(1))), (P{{"a", 0}, {"d", 0}, {"e", 3}}));
  // An explicit position on create is written as passed, even when taken.
  ok("create_timeline", input_args(R"({"project_id":1,"time_label":"","event":"f","order_index":3})"));
  // The highest position is 3, held by e and f together, so g gets 4.
  event("g");
  EXPECT_EQ(positions(ok("list_timeline", project_args(1))),
            (P{{"a", 0}, {"d", 0}, {"e", 3}, {"f", 3}, {"g", 4}}));
}

// The two optional fields behave differently when an update leaves them out: related_chapter_id is
// cleared, order_index keeps its 3.
TEST_F(BibleCommandsTimeline, UpdateReplacesTheLinkAndKeepsAnAbsentPosition) {
  auto id = ok("create_timeline",
               input_args(R"({"project_id":1,"time_label":"开篇","event":"e","related_chapter_id":5,"order_index":3})"))
                .get<std::int64_t>();
  auto t = ok("list_timeline", project_args(1))[0];
  EXPECT_EQ(t["related_chapter_id"], 5);
  EXPECT_EQ(t["time_label"], "开篇");
  ok("update_timeline", id_input_args(id, R"({"project_id":1,"time_label":"","event":"e2"})"));
  t = ok("list_timeline", project_args(1))[0];
  EXPECT_TRUE(t["related_chapter_id"].is_null());
  EXPECT_EQ(t["order_index"], 3);
  EXPECT_EQ(t["event"], "e2");
  EXPECT_EQ(t["time_label"], "");

  EXPECT_EQ(err("create_timeline", input_args(R"({"project_id":1,"time_label":"x","event":" "})")),
            invalid("事件内容不能为空"));
  EXPECT_EQ(err("update_timeline", id_input_args(id, R"({"project_id":1,"time_label":"","event":""})")),
            invalid("事件内容不能为空"));
  EXPECT_EQ(err("update_timeline", id_input_args(77, R"({"project_id":1,"time_label":"","event":"e"})")),
            not_found("时间线条目 '77' 不存在"));
  ok("delete_timeline", id_args(id));
  EXPECT_EQ(err("delete_timeline", id_args(id)), not_found(fmt::format("时间线条目 '{}' 不存在", id)));
  // time_label may be empty, as in the updates above, but its key must be present, or the
  // arguments are refused before the command runs.
  EXPECT_EQ(err("create_timeline", input_args(R"({"project_id":1,"event":"e"})")),
            "invalid args `input` for command `create_timeline`: missing field `time_label`");
}

}  // namespace
}  // namespace scrivane::test
