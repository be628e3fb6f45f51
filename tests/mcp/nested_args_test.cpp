// Values below the top level of a tool's arguments: the endpoint refuses what
// the bridge refuses, the bridge's words as its reason, before anything is
// written. Arms used to drop a misspelt key inside a draft, a spec or a
// column, or an element of the wrong type in a list, and answer ok.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "mcp/bridge_refusal.h"
#include "mcp/mcp_support.h"
#include "services/product/records.h"
#include "services/shots/records.h"
#include "shared/json_read.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;

class NestedArgs : public test_calls::EndpointCallTest {
 protected:
  void SetUp() override {
    EndpointCallTest::SetUp();
    insert("INSERT INTO project (title) VALUES ('甲')");
    insert("INSERT INTO chapter (project_id, title) VALUES (1, '一')");
    insert("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, scene, source) "
           "VALUES (1, 1, 1, 0, '海', 'user')");
    insert("INSERT INTO character (project_id, name) VALUES (1, '阿青')");
  }
  // What the tables hold, so that a refused call is seen to change nothing.
  std::string rows() {
    return text_of("SELECT (SELECT count(*) || '/' || group_concat(scene || ':' || characters) FROM storyboard_shot "
                   "WHERE deleted_at IS NULL) || ' ' || (SELECT count(*) FROM product) || ' ' || "
                   "(SELECT group_concat(name || ':' || traits) FROM character) || ' ' || "
                   "(SELECT group_concat(order_index) FROM storyboard_shot)");
  }
};

TEST_F(NestedArgs, TheEndpointRefusesWhatTheBridgeRefusesBelowTheTopLevel) {
  const std::string before = rows();
  const json product = {{"name", "杯"}};
  auto with = [](json base, const json& extra) {
    base.update(extra);
    return base;
  };
  const json shot = {{"projectId", 1}, {"chapterId", 1}};
  const struct {
    std::string tool;
    json args;
    std::string error;
  } cases[] = {
      {"save_storyboard_from_draft", with(shot, {{"replace", true}, {"drafts", {{{"narraton", "拼错了"}}}}}),
       "drafts[0]: unknown field `narraton`, expected one of `scene`, `shot_type`, `visual_kind`, `characters`, "
       "`action`, `dialogue`, `narration`, `emotion`, `camera`, `angle`, `composition`, `lens`, `lighting`, "
       "`speaker`, `image_prompt`, `negative_prompt`, `notes`, `video_prompt`, `point_id`, `point_index`"},
      {"save_storyboard_from_draft", with(shot, {{"drafts", {{{"shot_type", "a"}, {"shotType", "b"}}}}}),
       "drafts[0]: duplicate field `shot_type` (given as `shotType` and as `shot_type`)"},
      {"save_storyboard_from_draft", with(shot, {{"drafts", {{{"scene", "a"}}, {{"characters", {"阿青", 2}}}}}}),
       "drafts[1].characters[1]: invalid type: integer `2`, expected a string"},
      {"save_storyboard_from_draft", with(shot, {{"drafts", {5}}}),
       "drafts[0]: invalid type: integer `5`, expected struct ShotDraft"},
      {"upsert_product", with(product, {{"specs", {{{"key", "容量"}, {"value", "1L"}, {"zzz", 1}}}}}),
       "specs[0]: unknown field `zzz`, expected one of `key`, `value`"},
      {"upsert_product", with(product, {{"specs", {{{"key", "容量"}}}}}), "specs[0]: missing field `value`"},
      {"upsert_product", with(product, {{"points", {{{"text", "轻"}, {"order_index", 1}, {"orderIndex", 2}}}}}),
       "points[0]: duplicate field `order_index` (given as `orderIndex` and as `order_index`)"},
      {"upsert_product", with(product, {{"points", {{{"text", "轻"}, {"enabled", "yes"}}}}}),
       "points[0].enabled: invalid type: string \"yes\", expected a boolean"},
      {"upsert_product", with(product, {{"hashtags", {"#a", nullptr}}}),
       "hashtags[1]: invalid type: null, expected a string"},
      {"upsert_product", with(product, {{"forbiddenWords", {1.5}}}),
       "forbidden_words[0]: invalid type: floating point `1.5`, expected a string"},
      {"parse_storyboard_import", {{"text", "a,b"}, {"columnMap", {{{"header", "a"}, {"field", "scene"}, {"x", 1}}}}},
       "column_map[0]: unknown field `x`, expected one of `header`, `field`"},
      {"create_storyboard_shot", with(shot, {{"characters", {1, nullptr, {{"a", 1}}}}}),
       "characters[0]: invalid type: integer `1`, expected a string"},
      {"update_storyboard_shot", {{"id", 1}, {"chapterId", 1}, {"characters", {json::object()}}},
       "characters[0]: invalid type: map, expected a string"},
      {"reorder_storyboard_shots", {{"chapterId", 1}, {"ids", {"x", nullptr, {{"id", 4}}, {5}}}},
       "ids[0]: invalid type: string \"x\", expected i64"},
      {"reorder_storyboard_shots", {{"chapterId", 1}, {"ids", {1, json::parse("18446744073709551615")}}},
       "ids[1]: invalid value: integer `18446744073709551615`, expected i64"},
      {"create_character", {{"projectId", 1}, {"name", "阿白"}, {"traits", {true}}},
       "traits[0]: invalid type: boolean `true`, expected a string"},
      {"update_character", {{"id", 1}, {"projectId", 1}, {"traits", {{"勇"}}}},
       "traits[0]: invalid type: sequence, expected a string"},
      // Refused while reading, before any service is asked.
      {"ai_suggest_settings", {{"premise", "海"}, {"kinds", {"characters", 3}}},
       "kinds[1]: invalid type: integer `3`, expected a string"},
      {"ai_extract_settings", {{"text", "海"}, {"kinds", {nullptr}}}, "kinds[0]: invalid type: null, expected a string"},
      {"ai_generate_character_prompt", {{"name", "阿青"}, {"traits", {"勇", {{"a", 1}}}}},
       "traits[1]: invalid type: map, expected a string"},
  };
  // The frame each tool puts around its reader's reason.
  auto framed = [](const std::string& tool, const std::string& reason) {
    if (tool == "save_storyboard_from_draft") return "drafts 解析失败: " + reason;
    if (tool == "upsert_product") return "参数不合法：" + reason;
    if (tool == "parse_storyboard_import") return R"(columnMap 无效（[{"header":"...","field":"..."}]）：)" + reason;
    return reason;
  };
  for (const auto& c : cases) {
    // The catalogue names a nested key by its snake_case field; the endpoint
    // reports the path the same way.
    EXPECT_EQ(bridge_refusal(c.tool, c.args), c.error) << c.tool << " " << c.args.dump();
    EXPECT_EQ(error_of(c.tool, c.args.dump()), "error: " + framed(c.tool, c.error)) << c.tool << " " << c.args.dump();
  }
  EXPECT_EQ(rows(), before);
}

TEST_F(NestedArgs, NestedCamelCaseSpellingsAreReadAsTheBridgeSendsThem) {
  // A direct caller may spell a draft's field as the bridge takes it.
  EXPECT_EQ(data("save_storyboard_from_draft",
                 R"({"projectId":1,"chapterId":1,"replace":false,"drafts":[{"scene":"岸","shotType":"远景","imagePrompt":"潮"}]})"),
            json({{"saved", 1}}));
  EXPECT_EQ(text_of("SELECT shot_type || '|' || image_prompt FROM storyboard_shot WHERE scene = '岸'"), "远景|潮");
  const auto saved = data("upsert_product", R"({"name":"壶","points":[{"text":"重","order_index":3}]})");
  EXPECT_EQ(saved["points"][0]["order_index"], 3) << saved.dump();
}

template <class R>
std::vector<std::string> record_fields() {
  json_read::detail::FieldNames names;
  R probe{};
  probe.visit(names);
  return {names.names.begin(), names.names.end()};
}

// The bridge and the endpoint read a nested value as one record: the
// catalogue's record has the page record's name and fields, in its order.
TEST(NestedRecords, TheCataloguesNestedRecordsAreThePagesRecords) {
  const struct {
    std::string name;
    std::vector<std::string> fields;
  } records[] = {
      {shots::ShotDraft::kRecordName, record_fields<shots::ShotDraft>()},
      {shots::ColumnMapEntry::kRecordName, record_fields<shots::ColumnMapEntry>()},
      {product::ProductSpec::kRecordName, record_fields<product::ProductSpec>()},
      {product::UpsertPointArgs::kRecordName, record_fields<product::UpsertPointArgs>()},
  };
  const auto& catalogue = scrivane_mcp::Catalogue::builtin();
  std::set<std::string> nested;
  for (const auto& tool : catalogue.tools())
    for (const auto& f : tool.record->fields)
      if (f.kind.type == scrivane_mcp::Kind::Type::Array && f.kind.items->type == scrivane_mcp::Kind::Type::Record)
        nested.insert(f.kind.items->record);
  std::set<std::string> named;
  for (const auto& r : records) {
    named.insert(r.name);
    const auto* rec = catalogue.record(r.name);
    ASSERT_NE(rec, nullptr) << r.name;
    std::vector<std::string> fields;
    for (const auto& f : rec->fields) fields.push_back(f.name);
    EXPECT_EQ(fields, r.fields) << r.name;
  }
  EXPECT_EQ(nested, named);
}

}  // namespace
}  // namespace scrivane::mcp
