// The walkers of stored records on a record that uses every verb: the column
// list, the row reader, and JSON both ways.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "shared/record_json.h"
#include "support/temp_dir.h"

namespace scrivane::db {
namespace {

// One visit drives the column list, the row reader and both JSON directions, so the order of its
// calls sets the order of the SELECT columns and of the JSON keys.
struct Shot {
  SCRIVANE_STORED_RECORD(Shot, "shot");
  std::int64_t id = 0;
  std::string scene;
  std::vector<std::string> actors;
  std::optional<std::string> image_path;
  std::int64_t takes = 0;
  double volume = 0.5;
  bool locked = false;
  // Used when JSON lacks the key or holds null. An empty text stored in a row is a value and stays
  // empty.
  std::string voice = "默认";
  std::optional<std::int64_t> point_id;
  std::string label;
  template <class V> void visit(V& v) {
    v.field("id", id); v.field("scene", scene); v.json_list("actors", actors);
    v.field("image_path", image_path);
    // Has no column in the table: the subquery takes its place in the SELECT list, named takes.
    v.computed("takes", takes, "(SELECT COUNT(*) FROM take WHERE take.shot_id = shot.id)");
    v.field("volume", volume); v.field("locked", locked); v.or_default("voice", voice);
    // point_id is left out of the JSON when absent, while image_path is written as null. The third
    // argument of field gives the column name; the JSON key remains label.
    v.omit_absent("point_id", point_id); v.field("label", label, "shot_label");
  }
};

// Names a column the table does not have.
struct Stray {
  // The table exists, so the missing column lens is the only thing that can fail.
  SCRIVANE_STORED_RECORD(Stray, "shot");
  std::int64_t id = 0;
  std::string lens;
  template <class V> void visit(V& v) { v.field("id", id); v.field("lens", lens); }
};

class StoredRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_.file("t.db"));
    ASSERT_TRUE(c);
    conn_ = std::move(*c);
    // The columns have no declared type, so SQLite keeps values as they are given; an integer 1
    // can thus stand in volume and must be read as 1.0.
    ASSERT_TRUE(conn_.exec_batch(
        "CREATE TABLE shot (id INTEGER PRIMARY KEY, scene, actors, image_path, volume, locked, voice, "
        "point_id, shot_label);"
        "CREATE TABLE take (shot_id INTEGER);"));
  }
  // The SELECT list and the row reader walk the same visit, which keeps column positions and
  // members in step.
  Result<std::vector<Shot>> shots() {
    return conn_.query_list<Shot>(select_sql<Shot>() + " ORDER BY id", read_row<Shot>);
  }
  test::TempDir dir_;
  // Declared after dir_ and therefore destroyed first, so the connection is gone before the
  // directory that holds its file.
  Connection conn_;
};

TEST_F(StoredRecordTest, ColumnsFollowTheFieldList) {
  EXPECT_EQ(select_sql<Shot>(),
            "SELECT id, scene, actors, image_path, (SELECT COUNT(*) FROM take WHERE take.shot_id = shot.id) "
            "AS takes, volume, locked, voice, point_id, shot_label FROM shot");
}

// The first row fills every column, the second holds the empty and NULL cases. The two take rows
// both point at shot 1, giving takes of 2 and 0.
TEST_F(StoredRecordTest, RowsReadIntoJsonInFieldOrderAndBack) {
  ASSERT_TRUE(conn_.exec_batch(
      "INSERT INTO shot VALUES (1, '雨夜', '[\"甲\",\"乙\"]', 'a.png', 1, 1, '低沉', 7, '开场');"
      "INSERT INTO shot VALUES (2, '', 'not json', NULL, 0.25, 0, '', NULL, '');"
      "INSERT INTO take VALUES (1), (1);"));
  auto rows = shots();
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 2u);
  const char* expected[] = {
      R"({"id":1,"scene":"雨夜","actors":["甲","乙"],"image_path":"a.png","takes":2,"volume":1.0,)"
      R"("locked":true,"voice":"低沉","point_id":7,"label":"开场"})",
      // A list text that is no list reads as empty; absent optionals are
      // null, except the one left out.
      R"({"id":2,"scene":"","actors":[],"image_path":null,"takes":0,"volume":0.25,"locked":false,)"
      R"("voice":"","label":""})",
  };
  for (std::size_t i = 0; i < rows->size(); ++i) {
    auto j = record_json::write((*rows)[i]);
    EXPECT_EQ(j.dump(), expected[i]);
    // Parsing into nlohmann::json sorts the keys, so the reader has to find members by name, not
    // by position. The omitted point_id must come back absent and be omitted again.
    auto back = record_json::read<Shot>(nlohmann::json::parse(j.dump()));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(record_json::write(*back), j);
  }
}

// scene is not optional, so NULL fails the whole query instead of skipping the row or reading as
// empty; the error names the column. The NULL in image_path is allowed.
TEST_F(StoredRecordTest, ARowThatDoesNotFitItsRecordFailsTheRead) {
  ASSERT_TRUE(conn_.exec_batch("INSERT INTO shot VALUES (1, NULL, '[]', NULL, 1, 0, '', NULL, '');"));
  auto rows = shots();
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().display().find("name: scene"), std::string::npos) << rows.error().display();
}

// The table holds no rows here: the error comes from preparing the statement, before any row is
// read.
TEST_F(StoredRecordTest, AFieldWithoutItsColumnFailsThePrepare) {
  auto rows = conn_.query_list<Stray>(select_sql<Stray>(), read_row<Stray>);
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().display().find("no such column: lens"), std::string::npos) << rows.error().display();
}

// A record of its own kind whose fields are columns (an answer or argument
// record) reads its row by name too; a member without a reader here has its
// own beside its type.
struct Tag {
  std::string text;
};
// Stands in the namespace of Tag, where argument-dependent lookup can find it for a vector of Tag.
// It makes one tag per byte, so 'ab' gives two tags and an empty text none.
Result<void> read_column(const Statement& row, int index, std::vector<Tag>& out) {
  const std::string stored = TRY(row.read_text(index));
  out.clear();
  for (char t : stored) out.push_back({std::string(1, t)});
  return {};
}

// Names no table, so the test writes the FROM clause itself and takes only the column list from
// visit.
struct Card {
  std::int64_t id = 0;
  std::optional<double> weight;
  std::optional<std::vector<std::int64_t>> owners;
  std::vector<std::string> names;
  std::vector<Tag> tags;
  template <class V> void visit(V& v) {
    v.req("id", id); v.opt("weight", weight); v.opt("owners", owners); v.def("names", names); v.def("tags", tags);
  }
};

TEST_F(StoredRecordTest, ArgumentAndAnswerRecordsReadTheirRowsByName) {
  // In the third row each list has an element of the wrong type: '[3,"4"]' must read as an empty
  // list, not as a list with just 3.
  ASSERT_TRUE(conn_.exec_batch(
      "CREATE TABLE card (id INTEGER PRIMARY KEY, weight, owners, names, tags);"
      "INSERT INTO card VALUES (1, 2.5, '[3,4]', '[\"甲\"]', 'ab');"
      "INSERT INTO card VALUES (2, NULL, NULL, 'x', '');"
      "INSERT INTO card VALUES (3, 1, '[3,\"4\"]', '[1]', 'c');"));
  EXPECT_EQ(column_list<Card>(), "id, weight, owners, names, tags");
  auto rows = conn_.query_list<Card>("SELECT " + column_list<Card>() + " FROM card ORDER BY id", read_row<Card>);
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].weight, 2.5);
  EXPECT_EQ((*rows)[0].owners, (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ((*rows)[0].names, (std::vector<std::string>{"甲"}));
  ASSERT_EQ((*rows)[0].tags.size(), 2u);
  EXPECT_EQ((*rows)[0].tags[1].text, "b");
  // NULL is absent; a list text that is no such list reads as empty.
  EXPECT_EQ((*rows)[1].weight, std::nullopt);
  EXPECT_EQ((*rows)[1].owners, std::nullopt);
  EXPECT_TRUE((*rows)[1].names.empty());
  EXPECT_EQ((*rows)[2].weight, 1.0);
  // Present but empty, unlike the absent value that NULL gives in the second row.
  EXPECT_EQ((*rows)[2].owners, std::vector<std::int64_t>{});
  EXPECT_TRUE((*rows)[2].names.empty());
}

TEST(StoredRecordJson, ReadsObjectsWithTheRecordReadersTexts) {
  // Holds the required fields without braces, so a case can append more. volume is the integer 1
  // and must read as 1.0.
  const std::string base =
      R"("id":1,"scene":"s","actors":[],"takes":0,"volume":1,"locked":false,"label":"")";
  // Fields are checked in visit order and the first error is returned: {"id":1} lacks several
  // fields but reports scene. A null in a required field counts as a wrong type, not as missing.
  struct Case {
    const char* name;
    std::string json;
    const char* error;  // nullptr: reads
  } cases[] = {
      {"array", "[1]", "invalid type: sequence, expected struct Shot"},
      {"string", R"("x")", "invalid type: string \"x\", expected struct Shot"},
      {"optionals and or_default missing", "{" + base + "}", nullptr},
      {"optionals and or_default null",
       "{" + base + R"(,"image_path":null,"voice":null,"point_id":null})", nullptr},
      {"missing required", R"({"id":1})", "missing field `scene`"},
      {"missing computed", R"({"id":1,"scene":"","actors":[],"image_path":null})", "missing field `takes`"},
      {"null required", R"({"id":1,"scene":null})", "invalid type: null, expected a string"},
      {"list of the wrong type", R"({"id":1,"scene":"","actors":"甲"})",
       "invalid type: string \"甲\", expected a sequence"},
      {"or_default of the wrong type", "{" + base + R"(,"voice":3})", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = record_json::read<Shot>(nlohmann::json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(r);
      // Compares the whole error, so its kind must match as well as its text.
      EXPECT_EQ(r.error(), AppError::json(c.error));
    } else {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(r->voice, "默认");
      EXPECT_EQ(r->image_path, std::nullopt);
      EXPECT_EQ(r->point_id, std::nullopt);
      EXPECT_EQ(r->volume, 1.0);
    }
  }
}

}  // namespace
}  // namespace scrivane::db
