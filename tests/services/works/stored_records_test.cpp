// Every stored record of works and the story bible, from a full row of the
// real schema through its service reader to JSON (member order, null and
// absent, number forms) and, where the record reads packages, back again.
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "services/works/works_support.h"

namespace scrivane::test {
namespace {

using OJson = nlohmann::ordered_json;

// Work 1 has every optional column filled, work 2 leaves them NULL, so both forms of the record
// are read. Chapter 3 is deleted and carries 100 words: work 1 must still report 3 + 4 = 7 words
// in 2 chapters. The stored word counts differ from the length of the texts (3 for the two
// characters of chapter 1), which shows that the readers return the column and do not count again.
// The two timeline rows cover a set and a NULL related chapter.
constexpr const char* kRows =
    "INSERT INTO project (id, title, genre, summary, word_goal, status, cover_path, created_at, updated_at, "
    "art_style, style_prompt, bgm_path, bgm_volume, content_type, style_sample, product_id) VALUES "
    "(1, '书', '玄幻', '概要', 100, '连载', 'project_covers/a.png', 'c1', 'u1', '水墨', 'p', 'bgm/a.mp3', 0.5, "
    "'novel', 's', 5), (2, '空', '', '', 0, '草稿', NULL, 'c0', 'u0', '', '', NULL, 1, 'free', '', NULL);"
    "INSERT INTO chapter (id, project_id, volume, title, content, word_count, order_index, outline, summary, "
    "created_at, updated_at, deleted_at) VALUES "
    "(1, 1, '卷一', '第一章', '正文', 3, 0, '纲', '要', 'c2', 'u2', NULL),"
    "(2, 1, '', '第二章', '', 4, 1, '', '', 'c3', 'u3', NULL),"
    "(3, 1, '', '删', '', 100, 2, '', '', 'c3', 'u3', 'd');"
    "INSERT INTO chapter_version (id, chapter_id, title, content, word_count, source, created_at) VALUES "
    "(1, 1, '旧', '旧文', 2, 'manual', 'c4');"
    "INSERT INTO character (id, project_id, name, role, one_liner, appearance, personality, relations, traits, "
    "notes, ref_image_path, seed, lora_tag, created_at, updated_at, image_prompt, voice_id, voice_style) VALUES "
    "(1, 1, '林远', '主角', '一句', '高', '冷', '师徒', '[\"坚毅\"]', '注', 'ref/a.png', '42', NULL, 'c5', 'u5', "
    "'ip', 'v1', '沉稳');"
    "INSERT INTO worldbuilding (id, project_id, category, term, description, created_at, updated_at) VALUES "
    "(1, 1, '地理', '北境', '寒冷', 'c6', 'u6');"
    "INSERT INTO timeline (id, project_id, time_label, event, related_chapter_id, order_index, created_at, "
    "updated_at) VALUES (1, 1, '元年', '出门', 1, 0, 'c7', 'u7'), (2, 1, '二年', '归来', NULL, 1, 'c8', 'u8');";

// Turns a reader's result into JSON and passes an error on unchanged, so that the test body can
// print it.
template <class T>
Result<OJson> as_json(Result<T> r) {
  if (!r) return fail(r.error());
  return r->to_json();
}

// Overload for readers that return a list. It is more specialized than the one above, so it is
// chosen for vectors, which have no to_json of their own. Rows keep the reader's order, and no
// rows give an empty array, not null.
template <class T>
Result<OJson> as_json(Result<std::vector<T>> r) {
  if (!r) return fail(r.error());
  auto list = OJson::array();
  for (const auto& item : *r) list.push_back(item.to_json());
  return list;
}

// A record that reads packages, read back from its own JSON.
template <class T>
Result<OJson> read_back(const nlohmann::json& j) {
  // A failure in from_json travels through as_json as an error, so one check at the call site
  // covers both parsing and writing.
  return as_json(T::from_json(j));
}

// One reader with the exact JSON text it must give. The reader is stored as a function, so it runs
// inside the loop, after the rows are in place.
struct Case {
  const char* name;
  std::function<Result<OJson>(db::SharedDb&)> read;
  const char* json;
  Result<OJson> (*back)(const nlohmann::json&);  // nullptr: not read from JSON
};

using StoredRecords = WorksTest;

TEST_F(StoredRecords, EveryRecordFromItsRowToJsonAndBack) {
  {
    // The lock lives only in this block; the readers below are handed the shared database itself,
    // not this connection.
    auto conn = db().lock();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->exec_batch(kRows));
  }
  // The adjacent raw strings join into one line without spaces, the form dump() gives by default.
  // The two project cases show the difference between null and absent: without a value, cover_path
  // and bgm_path are written as null, while product_id is left out. The traits column holds JSON
  // text and must come out as a real array, and a volume stored as 1 must print as 1.0.
  const Case cases[] = {
      {"project", [](db::SharedDb& db) { return as_json(works::get_project(db, 1)); },
       R"({"id":1,"title":"书","genre":"玄幻","summary":"概要","word_goal":100,"status":"连载",)"
       R"("cover_path":"project_covers/a.png","art_style":"水墨","style_prompt":"p","style_sample":"s",)"
       R"("bgm_path":"bgm/a.mp3","bgm_volume":0.5,"content_type":"novel","word_count":7,"chapter_count":2,)"
       R"("created_at":"c1","updated_at":"u1","product_id":5})",
       read_back<works::Project>},
      {"project without the optional columns", [](db::SharedDb& db) { return as_json(works::get_project(db, 2)); },
       R"({"id":2,"title":"空","genre":"","summary":"","word_goal":0,"status":"草稿","cover_path":null,)"
       R"("art_style":"","style_prompt":"","style_sample":"","bgm_path":null,"bgm_volume":1.0,)"
       R"("content_type":"free","word_count":0,"chapter_count":0,"created_at":"c0","updated_at":"u0"})",
       read_back<works::Project>},
      {"chapters", [](db::SharedDb& db) { return as_json(works::query_chapters(db, 1)); },
       R"([{"id":1,"project_id":1,"volume":"卷一","title":"第一章","content":"正文","word_count":3,)"
       R"("order_index":0,"outline":"纲","summary":"要","created_at":"c2","updated_at":"u2"},)"
       R"({"id":2,"project_id":1,"volume":"","title":"第二章","content":"","word_count":4,)"
       R"("order_index":1,"outline":"","summary":"","created_at":"c3","updated_at":"u3"}])",
       nullptr},
      {"chapter", [](db::SharedDb& db) { return as_json(works::get_chapter_or_error(db, 1)); },
       R"({"id":1,"project_id":1,"volume":"卷一","title":"第一章","content":"正文","word_count":3,)"
       R"("order_index":0,"outline":"纲","summary":"要","created_at":"c2","updated_at":"u2"})",
       read_back<works::Chapter>},
      {"chapter version", [](db::SharedDb& db) { return as_json(works::get_chapter_version(db, 1)); },
       R"({"id":1,"chapter_id":1,"title":"旧","content":"旧文","word_count":2,"source":"manual","created_at":"c4"})",
       nullptr},
      {"chapter version list", [](db::SharedDb& db) { return as_json(works::list_chapter_versions(db, 1)); },
       R"([{"id":1,"chapter_id":1,"title":"旧","word_count":2,"source":"manual","created_at":"c4"}])", nullptr},
      {"characters", [](db::SharedDb& db) { return as_json(works::query_characters(db, 1)); },
       R"([{"id":1,"project_id":1,"name":"林远","role":"主角","one_liner":"一句","appearance":"高",)"
       R"("personality":"冷","relations":"师徒","traits":["坚毅"],"notes":"注","ref_image_path":"ref/a.png",)"
       R"("seed":"42","lora_tag":null,"image_prompt":"ip","voice_id":"v1","voice_style":"沉稳",)"
       R"("created_at":"c5","updated_at":"u5"}])",
       nullptr},
      {"worldbuilding", [](db::SharedDb& db) { return as_json(works::query_worldbuilding(db, 1)); },
       R"([{"id":1,"project_id":1,"category":"地理","term":"北境","description":"寒冷","created_at":"c6",)"
       R"("updated_at":"u6"}])",
       nullptr},
      {"timeline", [](db::SharedDb& db) { return as_json(works::query_timeline(db, 1)); },
       R"([{"id":1,"project_id":1,"time_label":"元年","event":"出门","related_chapter_id":1,"order_index":0,)"
       R"("created_at":"c7","updated_at":"u7"},{"id":2,"project_id":1,"time_label":"二年","event":"归来",)"
       R"("related_chapter_id":null,"order_index":1,"created_at":"c8","updated_at":"u8"}])",
       nullptr},
  };
  for (const auto& c : cases) {
    // Names the case in each failure message, since all cases share the same assertion lines.
    SCOPED_TRACE(c.name);
    auto j = c.read(db());
    ASSERT_TRUE(j) << j.error().display();
    // Text is compared, not parsed values, because member order and number forms such as 1.0 are
    // part of what is checked.
    EXPECT_EQ(j->dump(), c.json);
    if (!c.back) continue;
    // Parsing into plain nlohmann::json sorts the members by key, so from_json has to find them by
    // name and cannot lean on the order in which to_json wrote them.
    auto back = c.back(nlohmann::json::parse(j->dump()));
    ASSERT_TRUE(back) << back.error().display();
    // Writing the record again must give the same JSON, so a member that from_json drops or
    // changes shows up here.
    EXPECT_EQ(*back, *j);
  }
}

// The bible's records read packages too: each list entry back from its JSON.
TEST_F(StoredRecords, BibleEntriesReadBackFromTheirJson) {
  {
    auto conn = db().lock();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->exec_batch(kRows));
  }
  // ASSERT_* returns from this lambda only, so a failure in one kind of record does not keep the
  // later calls from running.
  auto each = [](Result<OJson> list, Result<OJson> (*back)(const nlohmann::json&)) {
    ASSERT_TRUE(list) << list.error().display();
    // Without this check an empty list would skip the loop and pass with nothing compared.
    ASSERT_FALSE(list->empty());
    for (const auto& item : *list) {
      // Each entry goes through text first, so from_json gets freshly parsed input and not the
      // object that to_json built.
      auto again = back(nlohmann::json::parse(item.dump()));
      ASSERT_TRUE(again) << again.error().display();
      EXPECT_EQ(*again, item);
    }
  };
  // Chapters appear here entry by entry because the chapter list above has no way back; its
  // from_json reads one record, not an array.
  each(as_json(works::query_chapters(db(), 1)), read_back<works::Chapter>);
  // The fixture row has a filled traits list and a null lora_tag, so both an array and a null make
  // the round trip.
  each(as_json(works::query_characters(db(), 1)), read_back<works::Character>);
  each(as_json(works::query_worldbuilding(db(), 1)), read_back<works::Worldbuilding>);
  each(as_json(works::query_timeline(db(), 1)), read_back<works::Timeline>);
}

}  // namespace
}  // namespace scrivane::test
