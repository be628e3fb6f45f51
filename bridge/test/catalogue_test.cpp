// The catalogue as the assistant sees it (schemas, the golden tool list) and
// the argument engine: what each kind of call reads into and sends.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "catalogue.h"

namespace scrivane_mcp {
namespace {

// Reads in binary mode so that the bytes reach the parser as they are on disk. A file that cannot
// be opened gives an empty string, which parse_json refuses, so a wrong path shows up at the
// caller's has_value assertion and not here.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The braces pick the string constructor that takes a pair of iterators; the default-constructed
  // second one stands for the end of the stream.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Short name for the one built-in catalogue that the tests here share; it is returned by
// reference, so pointers taken from it can be compared between calls.
const Catalogue& cat() { return Catalogue::builtin(); }

// Compares the tool list with a stored copy, then ties both to the catalogue source by count, so a
// tool added to the source has to reach the built catalogue and the golden file as well.
TEST(Catalogue, ToolListEqualsTheGoldenFile) {
  // BRIDGE_SOURCE_DIR has to be a string literal set by the build, because it is joined to the
  // path by literal concatenation.
  auto golden = parse_json(read_file(BRIDGE_SOURCE_DIR "/test/tools-list.json"));
  ASSERT_TRUE(golden.has_value()) << golden.error();
  // Compares parsed values: spacing and key order in the golden file do not matter, but the order
  // of the tools in the array does.
  EXPECT_EQ(cat().tool_list(), *golden);
  // As many as the catalogue in the tree lists.
  auto source = parse_json(read_file(BRIDGE_SOURCE_DIR "/catalogue/tools.json"));
  ASSERT_TRUE(source.has_value()) << source.error();
  // On a value that is not const, operator[] adds a null member when "tools" is absent, and the
  // size of null is 0, so a renamed member shows up as a count that differs.
  ASSERT_EQ(cat().tools().size(), (*source)["tools"].size());
  ASSERT_EQ(golden->size(), (*source)["tools"].size());
  // Names the tools at both ends of the list. A tool that sorts before the first or after the last
  // changes these two lines along with the golden file.
  EXPECT_EQ(cat().tool_list().front()["name"], "ai_check_consistency");
  EXPECT_EQ(cat().tool_list().back()["name"], "upsert_product");
}

// Checks the parts of the schemas that clients depend on. Each tool named here must exist in the
// catalogue, since what find returns is dereferenced without a check.
TEST(Catalogue, SchemaShapes) {
  const json& no_args = *cat().find("list_tts_voices")->input_schema;
  // Whole-object equality: a tool without arguments has neither "properties" nor
  // "additionalProperties", although the argument reader refuses keys for it, as the
  // list_tts_voices case shows.
  EXPECT_EQ(no_args, json::parse(R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"NoArgs","type":"object"})"));
  EXPECT_FALSE(cat().find("get_chapter")->input_schema->contains("description"));
  // Keys in byte order at the top.
  EXPECT_EQ(compact(*cat().find("get_project")->input_schema),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","description":"仅作品 id（get_project / list_chapters / list_characters / list_worldbuilding / list_timeline 复用）。",)"
            R"("properties":{"project_id":{"description":"作品 id（用 list_projects 拿）。","format":"int64","type":"integer"}},)"
            R"("required":["project_id"],"title":"ProjectIdArgs","type":"object"})");
  // One schema object per record, whichever tool refers to it.
  const auto& ids = cat().find("delete_chapter")->input_schema;
  // get() compares addresses: a separate schema with equal content would fail here. The five
  // delete tools must hold the very same object.
  for (const char* name : {"delete_character", "delete_worldbuilding", "delete_timeline", "delete_storyboard_shot"})
    EXPECT_EQ(cat().find(name)->input_schema.get(), ids.get()) << name;
  // Nested records are referenced, and fields without a default in the tables have none.
  const json& drafts = *cat().find("save_storyboard_from_draft")->input_schema;
  // The doubled braces make an object with one member, "$ref". As drafts is const, operator[]
  // cannot add a missing key, so each key on the path must be present.
  EXPECT_EQ(drafts["properties"]["drafts"]["items"], json({{"$ref", "#/$defs/ShotDraft"}}));
  // A field without a default differs from one whose default is empty: point_id is left out of
  // what is sent when not given, while characters is sent as [].
  EXPECT_FALSE(drafts["$defs"]["ShotDraft"]["properties"]["point_id"].contains("default"));
  EXPECT_EQ(drafts["$defs"]["ShotDraft"]["properties"]["characters"]["default"], json::array());
  // A draft may leave out each of its fields, so the schema has no "required" list at all, not
  // even an empty one.
  EXPECT_FALSE(drafts["$defs"]["ShotDraft"].contains("required"));
  const json& upsert = *cat().find("upsert_product")->input_schema;
  // Closed at the top and again in the nested point record, because additionalProperties covers
  // just the object it stands in.
  EXPECT_EQ(upsert["additionalProperties"], false);
  EXPECT_EQ(upsert["$defs"]["UpsertPointArgs"]["additionalProperties"], false);
  EXPECT_FALSE(upsert["properties"]["points"].contains("default"));
  // Two plain strings in the braces make an array, not a key and a value: the field takes an array
  // or null.
  EXPECT_EQ(upsert["properties"]["points"]["type"], json({"array", "null"}));
  // The range 1-8 stands in the description alone. The schema's lower bound is 0 and it has no
  // upper one, and the case below with a count of 0 is sent on unchanged.
  EXPECT_EQ(cat().find("ai_suggest_topics")->input_schema->at("properties")["count"],
            json::parse(R"({"default":null,"description":"方案数（默认 4，1-8）。","format":"uint32","minimum":0,"type":["integer","null"]})"));
}

// One call and what must come of it. A null `sent` turns the case into one that must fail, and
// `error_has` is then looked for in the message.
struct Case {
  const char* tool;
  const char* arguments;  // nullptr: the call carries none
  const char* sent;       // the RPC argument object, or nullptr for a parameter error
  // Part of the message, not all of it. The empty default is found in every string, so a failing
  // case without it would check just that the call fails. Not read when `sent` is set.
  const char* error_has = "";
};

// Holds no state: it exists so that TEST_P can hand each Case to the test body through GetParam.
class Arguments : public ::testing::TestWithParam<Case> {};

// Runs one case: finds the tool, reads the arguments as JSON, and compares what rpc_arguments
// returns with the expected object or error.
TEST_P(Arguments, ReadAndSent) {
  const Case& c = GetParam();
  const Tool* tool = cat().find(c.tool);
  ASSERT_NE(tool, nullptr);
  std::optional<json> args;
  // json::parse throws on malformed text, so the argument text must be valid JSON even in the
  // cases that expect a refusal; what they test is the argument engine, not the reader.
  if (c.arguments) args = json::parse(c.arguments);
  // A null pointer tells the engine that the call has no arguments, which is not the same input as
  // an empty object. For create_project without arguments both lead to {}.
  auto rpc = cat().rpc_arguments(*tool, args ? &*args : nullptr);
  if (c.sent == nullptr) {
    // Must be ASSERT: error() may be read only when there is no value, and the next line reads it.
    ASSERT_FALSE(rpc.has_value()) << compact(*rpc);
    EXPECT_NE(rpc.error().find(c.error_has), std::string::npos) << rpc.error();
  } else {
    ASSERT_TRUE(rpc.has_value()) << rpc.error();
    // Key order is ignored, but a member that is null differs from one that is absent, so this
    // catches an optional field sent as null where it should have been dropped.
    EXPECT_EQ(*rpc, json::parse(c.sent));
  }
}

// The draft as sent when just the scene is given: 18 members, of which characters is the one array
// and the others are strings. Keys inside a draft stay in snake_case (shot_type), unlike the
// argument object around it (projectId). The point fields are absent because they have no default.
constexpr const char* empty_draft_but_scene =
    R"({"scene":"a","shot_type":"","visual_kind":"","characters":[],"action":"","dialogue":"","narration":"","emotion":"","camera":"","angle":"","composition":"","lens":"","lighting":"","speaker":"","image_prompt":"","negative_prompt":"","video_prompt":"","notes":""})";

// Each row becomes a test numbered by its position, so a row put in the middle renumbers those
// after it. Limits are tested on both sides: settings_budget takes 4294967295 and refuses
// 4294967296; chapter_id takes -9223372036854775808 and refuses 9223372036854775808, one above the
// largest signed 64-bit value. 12.0 and 1e3 are refused although they are whole numbers, since
// they are written as floating point. False, 0, "" and [] count as given and are sent; null drops
// an optional field but fails a required one.
INSTANTIATE_TEST_SUITE_P(Calls, Arguments, ::testing::Values(
    // Shared records: one id or nothing.
    Case{"list_tts_voices", nullptr, "{}"},
    // The works' list takes the search the desktop program reads.
    Case{"list_projects", R"({"search":"雾"})", R"({"search":"雾"})"},
    // A key that names no field fails the call, at every level, with the fields listed.
    Case{"list_tts_voices", R"({"project_id":1,"x":[1]})", nullptr, "unknown field `project_id`, this tool takes no arguments"},
    Case{"list_projects", R"({"project_id":1})", nullptr, "unknown field `project_id`, expected one of `search`"},
    Case{"get_chapter", R"({"chapter_id":12,"x":1})", nullptr, "unknown field `x`, expected one of `chapter_id`"},
    // The camelCase form that descriptions and the desktop's messages name, and
    // the key a field is sent under, stand for the field; never twice.
    Case{"get_chapter", R"({"chapterId":12})", R"({"id":12})"},
    Case{"get_chapter", R"({"id":12})", R"({"id":12})"},
    Case{"get_chapter", R"({"chapter_id":12,"chapterId":13})", nullptr, "duplicate field `chapter_id`"},
    Case{"check_compliance", R"({"scope":"chapter","chapterId":3,"includeIgnored":true})",
         R"({"scope":"chapter","chapterId":3,"includeIgnored":true})"},
    Case{"update_project", R"({"id":1,"productId":2})", R"({"id":1,"productId":2})"},
    Case{"list_chapter_versions", R"({"chapter_id":12})", R"({"chapterId":12})"},
    Case{"get_chapter", "{}", nullptr, "missing field `chapter_id`"},
    Case{"get_chapter", R"({"chapter_id":null})", nullptr, "chapter_id"},
    Case{"get_chapter", R"({"chapter_id":"12"})", nullptr, "invalid type: string \"12\", expected i64"},
    Case{"get_chapter", R"({"chapter_id":12.0})", nullptr, "floating point"},
    Case{"get_chapter", R"({"chapter_id":1e3})", nullptr, "floating point"},
    Case{"get_chapter", R"({"chapter_id":9223372036854775808})", nullptr, "invalid value"},
    Case{"get_chapter", R"({"chapter_id":-9223372036854775808})", R"({"id":-9223372036854775808})"},
    Case{"delete_timeline", R"({"id":-1})", R"({"id":-1})"},
    // Optional fields: sent only when given, null is not given.
    Case{"build_story_context", R"({"project_id":1,"include_preceding":null,"chapter_id":null})", R"({"projectId":1})"},
    Case{"build_story_context", R"({"project_id":1,"include_preceding":false,"settings_budget":0})",
         R"({"projectId":1,"includePreceding":false,"settingsBudget":0})"},
    Case{"build_story_context", R"({"project_id":1,"settings_budget":-1})", nullptr, "expected u32"},
    Case{"build_story_context", R"({"project_id":1,"settings_budget":4294967296})", nullptr, "expected u32"},
    Case{"build_story_context", R"({"project_id":1,"settings_budget":4294967295})", R"({"projectId":1,"settingsBudget":4294967295})"},
    Case{"create_project", nullptr, "{}"},
    Case{"create_project", R"({"content_type":" FREE "})", R"({"contentType":" FREE "})"},
    Case{"create_chapter", R"({"projectId":1,"title":"t"})", R"({"projectId":1,"title":"t"})"},
    Case{"create_chapter", R"({"project":1,"title":"t"})", nullptr, "unknown field `project`, expected one of `project_id`, `title`"},
    Case{"update_chapter_content", R"({"chapter_id":3,"content":""})", R"({"id":3,"content":""})"},
    Case{"update_chapter", R"({"id":3,"order_index":0})", R"({"id":3,"orderIndex":0})"},
    Case{"export_project_package", R"({"project_id":1,"dest":"/o.zip","includeMedia":false})",
         R"({"projectId":1,"dest":"/o.zip","includeMedia":false})"},
    Case{"export_novel", R"({"project_id":1,"format":"TXT","dest":"d","overwrite":false})",
         R"({"projectId":1,"format":"TXT","dest":"d","overwrite":false})"},
    Case{"create_character", R"({"project_id":1,"name":"","traits":[]})", R"({"projectId":1,"name":"","traits":[]})"},
    Case{"create_character", R"({"project_id":1,"name":"n","traits":["a",1]})", nullptr, "traits[1]"},
    // Set tools: the text defaults to the empty string and is always sent; null is refused.
    Case{"set_character_voice", R"({"character_id":5})", R"({"characterId":5,"voiceId":""})"},
    Case{"set_character_voice_style", R"({"character_id":5,"voice_style":null})", nullptr, "voice_style"},
    Case{"ai_review_chapter", "{}", nullptr, "`project_id`"},
    Case{"ai_review_chapter", R"({"project_id":1})", nullptr, "`chapter_id`"},
    Case{"ai_suggest_topics", R"({"count":0,"idea":""})", R"({"count":0,"idea":""})"},
    Case{"ai_suggest_topics", R"({"count":0,"content_type":"x"})", nullptr, "unknown field `content_type`"},
    Case{"ai_suggest_topics", R"({"count":2.5})", nullptr, "count"},
    // Drafts: every text field sent, point ids only when given; the array form.
    Case{"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[],"replace":null})",
         R"({"projectId":1,"chapterId":2,"drafts":[]})"},
    Case{"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[{"scene":null}]})", nullptr, "drafts[0].scene"},
    Case{"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":["x"]})", nullptr, "expected struct ShotDraft"},
    Case{"save_storyboard_from_draft",
         R"({"project_id":1,"chapter_id":2,"drafts":[["","","","","","","","","","","","","","","","","","",null,null,1]]})",
         nullptr, "invalid length 21"},
    Case{"update_storyboard_shot", R"({"id":1,"chapter_id":2,"video_prompt":"","notes":null})",
         R"({"id":1,"chapterId":2,"videoPrompt":""})"},
    Case{"update_storyboard_shot", R"({"id":1,"chapter_id":2,"source":"ai"})", nullptr, "unknown field `source`"},
    Case{"update_storyboard_shot", R"({"id":1,"chapter_id":2,"order_index":3})", nullptr, "unknown field `order_index`"},
    Case{"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[{"scene":"a","source":"ai"}]})", nullptr,
         "drafts[0]: unknown field `source`"},
    Case{"reorder_storyboard_shots", R"({"chapter_id":2,"ids":[3,3]})", R"({"chapterId":2,"ids":[3,3]})"},
    Case{"reorder_storyboard_shots", R"({"chapter_id":2,"ids":[3,"4"]})", nullptr, "ids[1]"},
    // Column maps: object or one- or two-element array; field null when not given.
    Case{"parse_storyboard_import", R"({"column_map":[["场景","scene"],["画面"],{"header":"h"}],"has_header":false})",
         R"({"columnMap":[{"header":"场景","field":"scene"},{"header":"画面","field":null},{"header":"h","field":null}],"hasHeader":false})"},
    Case{"parse_storyboard_import", R"({"column_map":[{"header":"h","x":1}]})", nullptr, "column_map[0]: unknown field `x`"},
    Case{"parse_storyboard_import", R"({"column_map":[[]]})", nullptr, "missing field `header`"},
    Case{"parse_storyboard_import", R"({"column_map":[["a","b","c"]]})", nullptr, "invalid length 3"},
    Case{"parse_storyboard_import", R"({"column_map":{}})", nullptr, "column_map"},
    // Products: unknown keys refused at every level; items as objects or arrays.
    Case{"upsert_product", R"({"points":[{"text":"t","id":null,"enabled":false}],"specs":[]})",
         R"({"points":[{"enabled":false,"text":"t"}],"specs":[]})"},
    Case{"upsert_product", R"({"specs":[["容量","50ml"]],"points":[[7,"t",null,"proof"]]})",
         R"({"specs":[{"key":"容量","value":"50ml"}],"points":[{"id":7,"text":"t","kind":"proof"}]})"},
    Case{"upsert_product", R"({"specs":[["k"]]})", nullptr, "missing field `value`"},
    Case{"upsert_product", R"({"points":[[null]]})", nullptr, "missing field `text`"},
    Case{"upsert_product", R"({"productId":1})", R"({"productId":1})"},
    Case{"upsert_product", R"({"points":[{"text":"t","orderIndex":1}]})", R"({"points":[{"text":"t","orderIndex":1}]})"},
    Case{"upsert_product", R"({"points":[{"text":"t","order":1}]})", nullptr, "unknown field `order`"},
    Case{"list_products", R"({"search":null})", "{}"},
    Case{"list_products", R"({"search":""})", R"({"search":""})"},
    Case{"check_script_facts", R"({"scope":"text","include_ignored":false})", nullptr, "unknown field `include_ignored`"},
    Case{"check_compliance", R"({"scope":"text","include_ignored":false})", R"({"scope":"text","includeIgnored":false})"}));

// The instantiated cases are named Calls/Arguments, so this plain test forms a suite of its own
// called Arguments and does not use the fixture class.
TEST(Arguments, TheDraftOfOneSceneIsSentWholeAndAnArrayDraftFillsInOrder) {
  const Tool* tool = cat().find("save_storyboard_from_draft");
  // Three ways to write a draft. ["a"] fills the first field, scene, and leaves the rest to their
  // defaults, so it must give the same result as {"scene":"a"}. The third adds a point field by
  // its camelCase name.
  json args = json::parse(R"({"project_id":1,"chapter_id":2,"drafts":[{"scene":"a"},["a"],{"scene":"a","pointIndex":3}]})");
  auto rpc = cat().rpc_arguments(*tool, &args);
  ASSERT_TRUE(rpc.has_value()) << rpc.error();
  const json draft = json::parse(empty_draft_but_scene);
  EXPECT_EQ((*rpc)["drafts"][0], draft);
  // As the line above has shown both objects equal, this also checks that the constant holds 18
  // members.
  EXPECT_EQ((*rpc)["drafts"][0].size(), 18u);
  EXPECT_EQ((*rpc)["drafts"][1], draft);
  json with_index = draft;
  // pointIndex is read as an alias but sent as point_index, the form the other keys of a draft
  // have.
  with_index["point_index"] = 3;
  EXPECT_EQ((*rpc)["drafts"][2], with_index);
}

// Pins the depth limit from both sides and lists texts that are not exactly one JSON value.
TEST(JsonText, OneValueWithinTheNestingLimit) {
  // Builds `depth` opening brackets and as many closing ones: nested(2) is [[]], which is valid
  // JSON of depth 2.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json(nested(max_json_depth)).has_value());
  EXPECT_FALSE(parse_json(nested(max_json_depth + 1)).has_value());
  // Far beyond the limit the reader must still return an error; a reader that recursed once per
  // bracket could run out of stack here.
  EXPECT_FALSE(parse_json(nested(100000)).has_value());
  EXPECT_TRUE(parse_json(" {\"a\":1}\n").has_value());
  // In order: no value, two values, a byte order mark before the value, a byte that is not UTF-8,
  // and a trailing comma. The JSON library skips a leading byte order mark by itself, so that
  // refusal has to come from parse_json.
  for (const char* bad : {"", "{} {}", "\xEF\xBB\xBF{}", "{\"a\":\"\xff\"}", "[1,]"})
    EXPECT_FALSE(parse_json(bad).has_value()) << bad;
}

TEST(JsonText, ValuesNoReaderHoldsAreToldInPlainWords) {
  struct Case {
    const char* text;
    const char* message;  // what the message holds
  } cases[] = {
      {R"({"id":1e400})", "number out of range: 1e400"},
      {R"({"t":"\ud800"})", "a \\u escape holds half a surrogate pair"},
      {R"({"t":"\udc00"})", "a \\u escape holds half a surrogate pair"},
      {"[1,]", "parse error at line 1, column 4"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_NE(parsed.error().find(c.message), std::string::npos) << parsed.error();
    EXPECT_EQ(parsed.error().find("json.exception"), std::string::npos) << parsed.error();
  }
}

// Checks what parse_json notes in its second argument. The same key in two sibling objects is no
// repetition. With several, the one whose second copy comes first in the text is told: p, not the
// later s. `within` is the outermost member around it, so "text" deep inside arguments and points
// gives "params"; it is empty at the top level or when the outermost value is an array.
TEST(JsonText, TheFirstRepeatedMemberAtAnyDepthAndTheOuterMemberHoldingIt) {
  struct Case {
    const char* text;
    const char* key;  // none when nothing is repeated
    const char* within;
  };
  const Case cases[] = {
      {R"({"a":{"b":1,"c":{"d":1}},"e":{"b":1,"d":2},"f":[{"b":1},{"b":2}]})", nullptr, ""},
      {R"([{"a":1},{"a":2},[{"a":3}]])", nullptr, ""},
      {R"({"id":2,"id":1})", "id", ""},
      {R"({"p":{"q":{}},"p":1,"r":{"s":1,"s":2}})", "p", ""},
      {R"({"params":{"arguments":{"points":[{"text":"a"},{"text":"a","text":"b"}]}}})", "text", "params"},
      {R"({"x":[],"y":{"z":[{"k":1}],"z":2}})", "z", "y"},
      {R"([{"a":1,"a":2}])", "a", ""},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that each case starts with no note from the one before.
    std::optional<RepeatedMember> repeated;
    // A repeated member does not make the read fail. It is reported beside the value, and the
    // caller decides whether to refuse, as Message::Kind::Refused does for requests.
    ASSERT_TRUE(parse_json(c.text, &repeated).has_value()) << c.text;
    // Must be ASSERT: past this point a note implies that c.key is not null, and the comparison
    // with the key below relies on that.
    ASSERT_EQ(repeated.has_value(), c.key != nullptr) << c.text;
    if (repeated) {
      EXPECT_EQ(repeated->key, c.key) << c.text;
      EXPECT_EQ(repeated->within, c.within) << c.text;
    }
  }
  // The value keeps the last of the two; text that does not read notes nothing.
  std::optional<RepeatedMember> repeated;
  EXPECT_EQ(*parse_json(R"({"id":2,"id":1})", &repeated), json::parse(R"({"id":1})"));
  // The text repeats "a" but lacks its closing brace. `repeated` still holds "id" from the read
  // above, so the next check also shows that a failed read clears an earlier note.
  EXPECT_FALSE(parse_json(R"({"a":1,"a":2)", &repeated).has_value());
  EXPECT_FALSE(repeated.has_value());
}

// Pins the instruction text by its line count, opening, ending and one phrase about hidden files
// in the home folder. An edit that adds or removes a line has to change the count here.
TEST(Instructions, SeventyTwoLinesEndingWithALineFeedThatNameTheReadableFolders) {
  const std::string_view text = instructions_text();
  // Counts line feeds, so blank lines are included. It equals the number of lines because the text
  // ends with a line feed, which the last check confirms.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 72);
  EXPECT_NE(text.find("主目录下任何以点开头的文件夹或文件（`~/.ssh`、`~/.config`"), std::string_view::npos);
  EXPECT_TRUE(text.starts_with("# Scrivane MCP — 你的小说 + 漫剧创作真相源\n\n"));
  EXPECT_TRUE(text.ends_with("别反复重试。\n"));
}

}  // namespace
}  // namespace scrivane_mcp
