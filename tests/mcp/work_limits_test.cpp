// The bounds of a work's order numbers and field lengths, through both doors
// that write them (the page's commands and the assistants' tools): a value
// past them is refused before anything is written, and a database that
// already holds one from before still takes new rows.
#include <gtest/gtest.h>

#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "mcp/mcp_support.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;
using test_calls::DoorCase;

// Runs tables of calls through the page's commands and the tools and compares each refusal with
// its exact text. The fixture adds a character and a worldbuilding entry to the base's work,
// chapter and shot, and the tests share their ids. A typical test takes a snapshot of the stored
// values, runs its table, compares the snapshot again and then sends a value at the limit that
// must be accepted. Two tests plant values directly with SQL first, because the doors themselves
// would refuse to store such values or are not what is under test at that point.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Builds the expected refusal for an order or shot number. The offending value is printed in full,
// even for the ends of the 64-bit range.
std::string order_text(const std::string& what, std::int64_t value) {
  return "参数无效: " + what + " " + std::to_string(value) + " 超出范围：须在 -1000000000 到 1000000000 之间";
}

// The base is taken by value, so several cases can start from the same chapter object without
// seeing each other's keys. An existing key is overwritten.
json with(json base, const std::string& key, const json& value) {
  base[key] = value;
  return base;
}

// Each character takes three bytes in UTF-8, so chinese(201) has 603 bytes. A limit that counted
// bytes would report another number than 201.
std::string chinese(int chars) {
  std::string out;
  for (int i = 0; i < chars; ++i) out += "阿";
  return out;
}

// The message carries both the measured length and the limit, so a case also checks how the length
// was counted.
std::string length_text(const std::string& label, std::size_t chars, std::size_t limit) {
  return "参数无效: " + label + "过长（" + std::to_string(chars) + " 字，上限 " + std::to_string(limit) + " 字）";
}

// The protected helpers are shared by all the tests; work_, chapter_ and shot_ come from the base.
class WorkLimits : public test_calls::DoorCaseTest {
 protected:
  void SetUp() override {
    DoorCaseTest::SetUp();
    character_ = insert("INSERT INTO character (project_id, name) VALUES (?1, '阿青')", work_);
    // The description mentions the character's name on purpose: a rename that went through would
    // alter this entry, and the snapshot would show it.
    entry_ = insert("INSERT INTO worldbuilding (project_id, term, description) VALUES (?1, '潮', '阿青的海')", work_);
  }
  void expect_refusals(std::span<const DoorCase> cases) {
    for (const auto& c : cases) {
      // All the cases fail on the same line of this loop, so the trace adds the door and the name
      // of the command or tool to the message.
      SCOPED_TRACE((c.page ? "page " : "tool ") + c.name);
      EXPECT_EQ(refusal(c), c.refusal);
    }
  }
  std::int64_t chapters() { return int_of("SELECT COUNT(*) FROM chapter"); }
  // Joins stored values of chapters, shots and worldbuilding entries into one string for a before
  // and after comparison. Works, characters and timeline entries are not in it, so tests that try
  // to write those count their rows as well.
  std::string changed() {
    return text_of("SELECT group_concat(updated_at || order_index || title || outline || volume) FROM chapter") +
           text_of("SELECT group_concat(shot_no) FROM storyboard_shot") +
           text_of("SELECT group_concat(term || description) FROM worldbuilding");
  }

  // Set afresh by SetUp, since each test gets its own fixture object.
  std::int64_t character_ = 0, entry_ = 0;
};

TEST_F(WorkLimits, OrderNumbersPastTheBoundAreRefusedAtEachDoor) {
  const json chapter = {{"project_id", work_}, {"title", "一"}};
  // In a DoorCase the first member picks the door: true is a page command, false a tool. Here the
  // page nests snake_case fields under "input", while the tools take camelCase keys at the top
  // level. The cases mix the ends of the integer range with 1,000,000,001 and its negative, the
  // first values outside the bound.
  const DoorCase cases[] = {
      {true, "update_chapter", {{"id", chapter_}, {"input", with(chapter, "order_index", kMax)}},
       order_text("排序序号", kMax)},
      {false, "update_chapter", {{"id", chapter_}, {"orderIndex", kMin}}, order_text("排序序号", kMin)},
      {true, "create_chapter", {{"input", with(chapter, "order_index", 1'000'000'001)}},
       order_text("排序序号", 1'000'000'001)},
      {true, "create_timeline",
       {{"input", {{"project_id", work_}, {"time_label", "a"}, {"event", "b"}, {"order_index", -1'000'000'001}}}},
       order_text("排序序号", -1'000'000'001)},
      {false, "create_timeline", {{"projectId", work_}, {"timeLabel", "a"}, {"event", "b"}, {"orderIndex", kMax}},
       order_text("排序序号", kMax)},
      {false, "create_storyboard_shot", {{"projectId", work_}, {"chapterId", chapter_}, {"orderIndex", kMax}},
       order_text("排序序号", kMax)},
      {true, "create_storyboard_shot",
       {{"input", {{"project_id", work_}, {"chapter_id", chapter_}, {"shot_no", kMin}}}}, order_text("镜号", kMin)},
      {false, "update_storyboard_shot", {{"id", shot_}, {"chapterId", chapter_}, {"shotNo", kMax}},
       order_text("镜号", kMax)},
  };
  // Taken after the table is built and before the first call, so that it shows the seeded state.
  const std::string before = changed();
  expect_refusals(cases);
  EXPECT_EQ(changed(), before);
  // The sum is the one seeded chapter plus the one seeded shot, with no timeline entry; a refused
  // create that still inserted its row would make it 3.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM timeline") + int_of("SELECT COUNT(*) FROM storyboard_shot") + chapters(), 2);
  // The bound itself is an order number.
  ok("update_chapter", json{{"id", chapter_}, {"input", with(chapter, "order_index", 1'000'000'000)}}.dump());
}

TEST_F(WorkLimits, AStoredOrderAtTheIntegersEndIsKeptAndNewRowsFollowWithinTheBound) {
  // The value is planted by SQL because a command that brings in this number as a new one is
  // refused, as the test above shows.
  exec("UPDATE chapter SET order_index = ?1", kMax);
  exec("UPDATE storyboard_shot SET order_index = ?1", kMax);
  insert("INSERT INTO timeline (project_id, time_label, event, order_index) VALUES (?1, 'a', 'b', ?2)", work_, kMax);
  // The page saves a chapter with the order it read.
  ok("update_chapter", json{{"id", chapter_}, {"input", {{"project_id", work_}, {"title", "一改"}, {"order_index", kMax}}}}.dump());
  // The same number that update_chapter refuses in the test above is accepted here, where the row
  // already holds it. Without this exception such a chapter could not be saved from the page at
  // all, not even for a new title.
  EXPECT_EQ(int_of("SELECT order_index FROM chapter WHERE id = ?1", chapter_), kMax);

  const auto made = ok("create_chapter", json{{"input", {{"project_id", work_}, {"title", "二"}}}}.dump());
  // Counting on from the stored maximum would overflow a signed 64-bit integer. The new row gets
  // the bound itself instead, 1,000,000,000.
  EXPECT_EQ(int_of("SELECT order_index FROM chapter WHERE id = ?1", made.get<std::int64_t>()), 1'000'000'000);
  // Both chapters of the outline land on the bound, so equal order numbers are accepted there.
  EXPECT_EQ(data("create_chapters_from_outline", json{{"projectId", work_}, {"outline", "1. 三\n2. 四"}}.dump()),
            json({{"created", 2}}));
  // The three are the chapter made by the page and the two from the outline. The old chapter still
  // holds the maximum and is not counted.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE order_index = 1000000000"), 3);
  data("create_storyboard_shot", json{{"projectId", work_}, {"chapterId", chapter_}}.dump());
  // The old shot sits at the integer's maximum, so MIN picks out the new one.
  EXPECT_EQ(int_of("SELECT MIN(order_index) FROM storyboard_shot"), 1'000'000'000);
  ok("create_timeline", json{{"input", {{"project_id", work_}, {"time_label", "c"}, {"event", "d"}}}}.dump());
  // The same holds for the timeline: the planted entry is the larger, and the smaller is the one
  // just created.
  EXPECT_EQ(int_of("SELECT MIN(order_index) FROM timeline"), 1'000'000'000);
}

TEST_F(WorkLimits, FieldsPastTheirLengthAreRefusedAtEachDoor) {
  // Both are one character past their limit, 200 for short fields and 20,000 for long ones. They
  // are ASCII, so their bytes and characters agree.
  const std::string title(201, 'x'), long_text(20'001, 'y');
  // Traits have two separate limits: each tag may have 200 characters and a list may have 100
  // tags. One case breaks the first with a single long tag, another the second with 101 tags of
  // one character, and the two refusals are worded differently.
  const DoorCase cases[] = {
      {true, "create_project", {{"input", {{"title", title}}}}, length_text("书名", 201, 200)},
      {false, "update_project", {{"id", work_}, {"title", title}}, length_text("书名", 201, 200)},
      {false, "create_chapter", {{"projectId", work_}, {"title", title}}, length_text("章节标题", 201, 200)},
      {false, "update_chapter", {{"id", chapter_}, {"volume", title}}, length_text("卷名", 201, 200)},
      {true, "update_chapter", {{"id", chapter_}, {"input", {{"project_id", work_}, {"title", "一"}, {"outline", long_text}}}},
       length_text("章节大纲", 20'001, 20'000)},
      // Counted in characters, not bytes (a name of 200 Chinese characters passes below).
      {true, "create_character", {{"input", {{"project_id", work_}, {"name", "阿"}, {"role", chinese(201)}}}},
       length_text("定位", 201, 200)},
      {false, "update_character", {{"id", character_}, {"projectId", work_}, {"name", "阿青"}, {"notes", long_text}},
       length_text("备注", 20'001, 20'000)},
      {false, "create_character", {{"projectId", work_}, {"name", "阿"}, {"traits", json::array({title})}},
       length_text("特征标签", 201, 200)},
      {true, "create_character",
       {{"input", {{"project_id", work_}, {"name", "阿"}, {"traits", std::vector<std::string>(101, "勇")}}}},
       "参数无效: 特征标签太多（101 项，上限 100 项）"},
      {false, "update_worldbuilding", {{"id", entry_}, {"projectId", work_}, {"term", "潮"}, {"description", long_text}},
       length_text("说明", 20'001, 20'000)},
      {true, "create_worldbuilding", {{"input", {{"project_id", work_}, {"term", title}}}}, length_text("词条", 201, 200)},
      {false, "create_timeline", {{"projectId", work_}, {"timeLabel", "a"}, {"event", long_text}},
       length_text("事件", 20'001, 20'000)},
  };
  const std::string before = changed();
  // Works and characters are added into one number, which is enough because the cases contain
  // creates and no deletes.
  const auto works = int_of("SELECT COUNT(*) FROM project") + int_of("SELECT COUNT(*) FROM character");
  expect_refusals(cases);
  EXPECT_EQ(changed(), before);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project") + int_of("SELECT COUNT(*) FROM character"), works);
  // These 200 characters are 600 bytes, so the call succeeds only if the limit counts characters.
  ok("create_character", json{{"input", {{"project_id", work_}, {"name", chinese(200)}}}}.dump());
}

TEST_F(WorkLimits, SingleLineFieldsTakeNoControlCharactersAtEachDoor) {
  // The cases differ in the label alone; the rest of the sentence is the same for each field.
  auto control = [](const std::string& label) {
    return "参数无效: " + label + "不能含控制字符（换行、制表符、NUL 等）";
  };
  const json chapter = {{"project_id", work_}, {"title", "一"}};
  // The NUL case passes a length of 7, three bytes for each character and one for the NUL; without
  // it the string would end at the NUL and the title would be valid. U+0085 is a control character
  // that UTF-8 writes as two bytes, so a check for single bytes below 0x20 and for 0x7f would not
  // find it. The others cover tab, line breaks, escape and delete, in the middle or at the end of
  // a value.
  const DoorCase cases[] = {
      {true, "create_project", {{"input", {{"title", std::string("作\0品", 7)}}}}, control("书名")},
      {false, "create_project", {{"title", "作\x01品"}}, control("书名")},
      {false, "update_project", {{"id", work_}, {"title", "书\n名"}}, control("书名")},
      {false, "create_chapter", {{"projectId", work_}, {"title", "一\t二"}}, control("章节标题")},
      {true, "update_chapter", {{"id", chapter_}, {"input", with(chapter, "volume", "卷\x7f")}}, control("卷名")},
      {false, "update_chapter", {{"id", chapter_}, {"volume", "卷\r"}}, control("卷名")},
      {false, "create_character", {{"projectId", work_}, {"name", "阿\u0085青"}}, control("姓名")},
      {true, "create_character", {{"input", {{"project_id", work_}, {"name", "阿"}, {"traits", {"勇\n"}}}}},
       control("特征标签")},
      {false, "update_character", {{"id", character_}, {"projectId", work_}, {"name", "阿青"}, {"role", "主\v角"}},
       control("定位")},
      {true, "create_worldbuilding", {{"input", {{"project_id", work_}, {"term", "潮\x1b"}}}}, control("词条")},
      {false, "create_timeline", {{"projectId", work_}, {"timeLabel", "a\x02"}, {"event", "b"}}, control("时间标签")},
      {true, "sync_character_rename", {{"projectId", work_}, {"oldName", "阿青"}, {"newName", "阿\n蓝"}},
       control("姓名")},
  };
  const std::string before = changed();
  // The timeline joins the count here because one of the cases tries to create an entry.
  const auto works = int_of("SELECT COUNT(*) FROM project") + int_of("SELECT COUNT(*) FROM character") +
                     int_of("SELECT COUNT(*) FROM timeline");
  expect_refusals(cases);
  EXPECT_EQ(changed(), before);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project") + int_of("SELECT COUNT(*) FROM character") +
                int_of("SELECT COUNT(*) FROM timeline"),
            works);
  // The rename is among the refused calls, and the snapshot doesn't include names, so the name is
  // read back separately.
  EXPECT_EQ(text_of("SELECT name FROM character WHERE id = ?1", character_), "阿青");
  // Multi-line fields keep their line breaks.
  ok("update_chapter", json{{"id", chapter_}, {"input", with(chapter, "outline", "起\n承\t转")}}.dump());
}

TEST_F(WorkLimits, NamesBeyondTheWorkTakeNoControlCharactersEither) {
  // A token, a provider and a film variant follow the same rule as a work's own fields, with their
  // own labels in the message. The explicit 7 again keeps the NUL inside the string.
  const DoorCase cases[] = {
      {true, "create_mcp_token", {{"name", "助\n手"}, {"readOnly", false}},
       "参数无效: token 名称不能含控制字符（换行、制表符、NUL 等）"},
      {true, "create_provider", {{"input", {{"name", "服务\t商"}, {"endpoint", "http://127.0.0.1:9"}, {"model", "m"}}}},
       "参数无效: 供应商名称不能含控制字符（换行、制表符、NUL 等）"},
      {true, "create_film_variant",
       {{"input", {{"project_id", work_}, {"chapter_id", chapter_}, {"name", std::string("版\0本", 7)}}}},
       "参数无效: 变体名称不能含控制字符（换行、制表符、NUL 等）"},
  };
  expect_refusals(cases);
  // A count can't be negative, so a sum of zero means that each of the three tables is empty.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM mcp_token") + int_of("SELECT COUNT(*) FROM api_provider") +
                int_of("SELECT COUNT(*) FROM film_variant"),
            0);
}

TEST_F(WorkLimits, EveryLimitInZiCountsCharactersOneWay) {
  // An emoji like this is one code point but four bytes in UTF-8 and two units in UTF-16. 200 of
  // them are 800 bytes or 400 units, so either of those counts would refuse the title that must
  // pass.
  auto emoji = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "😀";
    return out;
  };
  // An emoji is one 字 in a title as in a chapter's text.
  ok("update_project", json{{"id", work_}, {"input", {{"title", emoji(200)}}}}.dump());
  // The refusal must say 201, not 402 or 804, which pins the unit in the message as well as in the
  // check.
  EXPECT_EQ(refusal(true, "update_project", json{{"id", work_}, {"input", {{"title", emoji(201)}}}}),
            length_text("书名", 201, 200));
  // The text of a chapter takes far more than the 20,000 characters of an outline. SQLite's
  // length() counts code points for text, so 100,001 emoji read back as 100,001 if nothing was
  // cut.
  data("update_chapter_content", json{{"id", chapter_}, {"content", emoji(100'001)}}.dump());
  EXPECT_EQ(int_of("SELECT length(content) FROM chapter WHERE id = ?1", chapter_), 100'001);
}

TEST_F(WorkLimits, ARenameThatWouldGrowAnEntryPastItsLimitChangesNothing) {
  std::string description;
  for (int i = 0; i < 10'000; ++i) description += "阿青";  // 20,000 characters
  // The entry is filled exactly to its limit and is still valid, so the refusal below comes from
  // the growth.
  exec("UPDATE worldbuilding SET description = ?2 WHERE id = ?1", entry_, description);
  const std::string before = changed();
  // The new name has three characters for the old one's two, so 10,000 replacements turn 20,000
  // characters into 30,000, the number in the refusal.
  const json rename = {{"projectId", work_}, {"oldName", "阿青"}, {"newName", "阿青青"}};
  EXPECT_EQ(refusal(true, "sync_character_rename", rename),
            "参数无效: 改名后说明过长（30000 字，上限 20000 字），未做任何替换；请换一个短些的新名字");
  // The description is part of the snapshot, so this also rules out that some of the occurrences
  // were replaced before the length was found too large.
  EXPECT_EQ(changed(), before);
  // The character itself must keep its old name too, or it would no longer match the text of the
  // entry.
  EXPECT_EQ(text_of("SELECT name FROM character WHERE id = ?1", character_), "阿青");
}

}  // namespace
}  // namespace scrivane::mcp
