// The access policy: the 87 rows against the lists they were written from,
// and the checks a scoped or read-only token meets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "services/mcp_host/dispatch.h"
#include "services/mcp_host/policy.h"
#include "support/app_fixture.h"

namespace scrivane::mcp_host {
namespace {

// One row as text: "class rule refs", refs as "key>object" ("[key]" a list,
// "key.nested" a nested list).
std::string describe(const ToolPolicy& row) {
  // Indexed by the numeric value of the ref's object, so the words must stay in the enum's order.
  // A value inserted in the middle of the enum without its word here would shift every later name,
  // and a value past the end would read outside the array.
  static const char* kObjects[] = {"project", "chapter", "shot", "character", "world", "timeline", "version",
                                   "image",   "provider", "product-read", "product-write", "point"};
  // Indexed by the rule's kind in the same way. These words open the keys of the rules table in
  // the test below, so a word changed here has to change there too.
  static const char* kRules[] = {"open", "refused", "refused-with", "refs", "project-filter", "product-filter",
                                 "required"};
  std::ostringstream out;
  // The class is printed as its number, because the expected lists are keyed by 0 to 4.
  // update_project, for example, comes out as "1 refs id>project productId>product-read".
  out << static_cast<int>(row.tool_class) << ' ' << kRules[static_cast<int>(row.rule.kind)];
  // Rules with no key of their own print nothing here, which keeps a plain "open" free of a
  // trailing space that would break the string comparison. A rule with a key gives "refused-with
  // filePath" or "required productId".
  if (!row.rule.key.empty()) out << ' ' << row.rule.key;
  for (const auto& ref : row.rule.refs) {
    out << ' ';
    // The three shapes tell apart where the ids sit in the arguments: "[ids]>shot" is an array of
    // ids, "points.id>point" an id inside each element of an array, and "id>chapter" a single
    // value.
    if (ref.mode == ScopeRef::Mode::List) out << '[' << ref.key << ']';
    else if (ref.mode == ScopeRef::Mode::NestedList) out << ref.key << '.' << ref.nested_key;
    else out << ref.key;
    out << '>' << kObjects[static_cast<int>(ref.object)];
  }
  return out.str();
}

// Builds the expected text of every row from two hand-written tables, one giving the class and one
// the rule, and compares it with what describe() makes of the real policy. A new tool has to be
// entered in both tables, and in the class table at the position it has in the policy.
TEST(McpPolicy, EveryToolHasItsClassAndScopeRule) {
  // The class lists, then the rule of each tool, as the policy names them.
  const std::vector<std::pair<int, std::string>> classes = {
      {0, "list_projects get_chapter build_story_context get_project list_chapters list_characters "
          "list_worldbuilding list_timeline list_chapter_versions get_chapter_version list_storyboard_shots "
          "list_media_tasks_for_shot list_chapter_media_tasks list_film_tasks ffmpeg_status list_tts_voices "
          "parse_storyboard_import chapter_artifact_summary list_products get_product check_compliance "
          "check_script_facts"},
      {1, "create_chapter update_chapter_content create_chapters_from_outline create_character create_worldbuilding "
          "create_project update_project update_chapter delete_chapter restore_chapter_version update_character "
          "delete_character update_worldbuilding delete_worldbuilding create_timeline update_timeline "
          "delete_timeline import_novel import_project_package import_split_preview save_storyboard_from_draft "
          "create_storyboard_shot update_storyboard_shot delete_storyboard_shot reorder_storyboard_shots "
          "clear_chapter_storyboard set_project_art_style set_project_style_prompt set_character_image_prompt "
          "set_character_voice set_character_voice_style upsert_product"},
      {2, "ai_review_chapter ai_summarize_chapter ai_suggest_topics ai_generate_character ai_suggest_settings "
          "ai_generate_worldbuilding ai_generate_timeline_event ai_check_consistency ai_extract_settings "
          "ai_suggest_blurb ai_generate_storyboard ai_generate_character_prompt ai_generate_outline "
          "extract_product_points"},
      {3, "generate_shot_image generate_character_ref_image import_shot_video import_shot_image import_shot_audio "
          "list_shot_images set_current_shot_image delete_shot_image generate_chapter_images generate_shot_video "
          "generate_chapter_videos generate_shot_audio generate_chapter_audios generate_chapter_film "
          "recommend_character_voice"},
      {4, "export_media_file export_chapter_film export_novel export_project_package"},
  };
  // Grouped by rule text, so the order of tools does not matter here. Each key must match the
  // output of describe() letter by letter, including the order in which the refs are declared.
  const std::vector<std::pair<std::string, std::string>> rules = {
      {"open", "ffmpeg_status list_tts_voices"},
      {"project-filter", "list_projects"},
      {"product-filter", "list_products"},
      {"refused", "create_project import_novel import_project_package import_split_preview export_media_file"},
      {"refused-with filePath", "parse_storyboard_import"},
      {"required productId productId>product-write points.id>point", "upsert_product"},
      {"refs id>project", "get_project"},
      {"refs id>project productId>product-read", "update_project"},
      {"refs id>chapter", "get_chapter update_chapter_content update_chapter delete_chapter"},
      {"refs projectId>project",
       "list_chapters list_characters list_worldbuilding list_timeline create_chapter create_chapters_from_outline "
       "create_character create_worldbuilding set_project_art_style set_project_style_prompt export_novel "
       "export_project_package"},
      {"refs projectId>project chapterId>chapter",
       "build_story_context save_storyboard_from_draft create_storyboard_shot generate_chapter_film"},
      {"refs chapterId>chapter",
       "list_chapter_versions list_storyboard_shots list_chapter_media_tasks list_film_tasks chapter_artifact_summary "
       "clear_chapter_storyboard generate_chapter_images generate_chapter_videos generate_chapter_audios "
       "export_chapter_film"},
      {"refs versionId>version", "get_chapter_version restore_chapter_version"},
      {"refs shotId>shot",
       "list_media_tasks_for_shot generate_shot_image import_shot_video import_shot_image import_shot_audio "
       "list_shot_images generate_shot_audio"},
      {"refs shotId>shot imageId>image", "set_current_shot_image"},
      {"refs imageId>image", "delete_shot_image"},
      {"refs shotId>shot lastFrameShotId>shot", "generate_shot_video"},
      {"refs id>shot chapterId>chapter", "update_storyboard_shot"},
      {"refs id>shot", "delete_storyboard_shot"},
      {"refs chapterId>chapter [ids]>shot", "reorder_storyboard_shots"},
      {"refs productId>product-read", "get_product"},
      {"refs projectId>project chapterId>chapter shotId>shot productId>product-read",
       "check_compliance check_script_facts"},
      {"refs id>character projectId>project", "update_character"},
      {"refs id>character", "delete_character"},
      {"refs characterId>character",
       "set_character_image_prompt set_character_voice set_character_voice_style generate_character_ref_image "
       "recommend_character_voice"},
      {"refs id>world projectId>project", "update_worldbuilding"},
      {"refs id>world", "delete_worldbuilding"},
      {"refs projectId>project relatedChapterId>chapter", "create_timeline"},
      {"refs id>timeline projectId>project relatedChapterId>chapter", "update_timeline"},
      {"refs id>timeline", "delete_timeline"},
      {"refs providerId>provider", "ai_suggest_topics"},
      {"refs providerId>provider chapterId>chapter", "ai_summarize_chapter"},
      {"refs providerId>provider projectId>project",
       "ai_generate_character ai_suggest_settings ai_generate_worldbuilding ai_generate_timeline_event "
       "ai_extract_settings ai_suggest_blurb ai_generate_character_prompt ai_generate_outline"},
      {"refs providerId>provider projectId>project chapterId>chapter",
       "ai_review_chapter ai_check_consistency ai_generate_storyboard"},
      {"refs providerId>provider projectId>project productId>product-read", "extract_product_points"},
  };
  // Inverts the table from rule to tools into tool to rule, so that the class lists below can look
  // each name up.
  std::map<std::string, std::string> rule_of;
  for (const auto& [rule, tools] : rules) {
    std::istringstream in(tools);
    // emplace reports false for a name already present, so a tool listed under two rules fails
    // here by name instead of silently keeping the first.
    for (std::string t; in >> t;) EXPECT_TRUE(rule_of.emplace(t, rule).second) << t;
  }
  std::vector<std::string> expected;
  for (const auto& [cls, tools] : classes) {
    std::istringstream in(tools);
    // A tool that has a class but no rule gets an empty string from operator[]. Its expected text
    // then ends after the class number, which describe() never produces, so the comparison below
    // fails on it.
    for (std::string t; in >> t;) expected.push_back(t + " " + std::to_string(cls) + " " + rule_of[t]);
  }
  // Checks the hand-written lists themselves before they are used as the measure: 22 + 32 + 14 +
  // 15 + 4 tools in classes 0 to 4. It is an ASSERT because a comparison against an incomplete
  // list would only add noise.
  ASSERT_EQ(expected.size(), 87u);
  std::vector<std::string> actual;
  std::set<std::string_view> names;
  for (const auto& row : tool_policies()) {
    actual.push_back(std::string(row.name) + " " + describe(row));
    names.insert(row.name);
    // Compares addresses, so the lookup must hand back the table's own row and not an equal one.
    // Two rows of the same name would fail here too, since one name can lead to only one of them.
    EXPECT_EQ(lookup_tool(row.name), &row);
  }
  // The vectors are compared element by element, so the order of the rows counts as well as their
  // content.
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(names.size(), 87u);
  // Names are matched with their case: a capital letter makes the tool unknown.
  EXPECT_EQ(lookup_tool("List_projects"), nullptr);
  // The reason is shown to the caller as the tail of the refusal, after the tool's name, as the
  // create_project case of the scope test spells out in full.
  for (const auto* name : {"create_project", "import_novel", "import_project_package"})
    EXPECT_EQ(lookup_tool(name)->rule.reason, "它会新建作品，而令牌的作品范围不可变，新作品必然在范围外");
  EXPECT_EQ(lookup_tool("import_split_preview")->rule.reason, "它会读出本机文件内容，与作品范围无关");
  EXPECT_EQ(lookup_tool("export_media_file")->rule.reason, "它按相对路径导出媒体文件，无法归属到某个作品");
}

// Seeds three works with objects that lie inside, outside and across them, and runs the policy
// check alone, without the tools behind it. The tests name rows by bare id, so the order of the
// inserts in SetUp is part of what they rely on.
class McpScope : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    for (int i = 1; i <= 3; ++i) insert("INSERT INTO project (title) VALUES (?1)", "p" + std::to_string(i));
    insert("INSERT INTO chapter (project_id, title) VALUES (1, 'c1')");           // 1
    insert("INSERT INTO chapter (project_id, title) VALUES (2, 'c2')");           // 2
    insert("INSERT INTO chapter (project_id, title, deleted_at) VALUES (1, 'gone', '2026-01-01')");  // 3
    insert("INSERT INTO storyboard_shot (project_id, chapter_id) VALUES (1, 1)");  // 1: in scope
    // The shot's own work is 1 but its chapter belongs to work 2. A token for work 1 is refused
    // it, which shows that the shot's project_id alone does not decide.
    insert("INSERT INTO storyboard_shot (project_id, chapter_id) VALUES (1, 2)");  // 2: chapter elsewhere
    insert("INSERT INTO storyboard_shot (project_id, chapter_id) VALUES (1, 3)");  // 3: chapter deleted
    // Version 1 hangs on chapter 2, so it lies in work 2 and is reached only by following the
    // version to its chapter.
    insert("INSERT INTO chapter_version (chapter_id) VALUES (2)");
    // The image belongs to shot 2, the one that straddles two works, so a token for work 1 is
    // refused the image as it is refused the shot.
    insert("INSERT INTO shot_image (shot_id, path) VALUES (2, 'a.png')");
    insert("INSERT INTO product (name) VALUES ('both')");    // 1: bound to 1 and 2
    insert("INSERT INTO product (name) VALUES ('alone')");   // 2: bound to none
    insert("INSERT INTO product (name) VALUES ('theirs')");  // 3: bound to 3
    // Sharing one product between works 1 and 2 separates reading from writing: a token for work 1
    // may read product 1, but updating it takes a token that covers both works, since the change
    // would show in work 2 as well.
    exec("UPDATE project SET product_id = 1 WHERE id IN (1, 2)");
    exec("UPDATE project SET product_id = 3 WHERE id = 3");
    // Point 1 belongs to product 1. It serves both as a valid point of that product and as a
    // foreign one when sent along with product 3.
    insert("INSERT INTO product_point (product_id, text) VALUES (1, 'x')");
  }
  // The ids always become a set, even an empty one, which means a scope that holds no work. A
  // token without any scope is a different state, reached by resetting project_ids afterwards.
  McpCaller token(std::set<std::int64_t> ids, bool read_only = false) {
    McpCaller c;
    c.kind = McpCaller::Kind::Token;
    c.read_only = read_only;
    c.project_ids = std::move(ids);
    c.label = "t";
    return c;
  }
  RpcResult<const ToolPolicy*> check(const std::string& tool, const std::string& args, const McpCaller& caller) {
    return check_tool_policy(state(), RpcReq{tool, nlohmann::json::parse(args)}, caller);
  }
  // "" when allowed, else "kind: message".
  std::string outcome(const std::string& tool, const std::string& args, const McpCaller& caller) {
    // Puts kind and message into one string, so that the tables below can check both at once and
    // an allowed call is simply the empty text.
    auto r = check(tool, args, caller);
    return r ? "" : r.error().kind + ": " + r.error().error;
  }
};

// One text for an object outside the scope and for one that does not exist, so a refusal does not
// tell the caller which ids are in use. Chapters 2, 3 and 99 all get it.
constexpr const char* kNoAccess = "denied: 该令牌限定了作品范围，无权访问此对象（对象不存在时同样拒绝）";

// A single id that is missing or null passes the scope check, but null inside an id list is
// refused, and so is a null productId where the rule requires one. Numbers must be whole and fit a
// signed 64-bit id: 1.0 and 18446744073709551615 are turned away by type, not rounded or wrapped.
// A filePath of only blanks and quotes counts as not given.
TEST_F(McpScope, ScopedTokensReachOnlyObjectsWhollyInsideTheirWorks) {
  const McpCaller one = token({1});
  struct Case {
    std::string tool, args, want;
  } cases[] = {
      {"create_project", R"({"title":"x"})",
       "denied: 该令牌限定了作品范围，不能调用「create_project」：它会新建作品，而令牌的作品范围不可变，新作品必然在范围外"},
      {"get_chapter", R"({"id":1})", ""},
      {"get_chapter", R"({"id":2})", kNoAccess},
      {"get_chapter", R"({"id":3})", kNoAccess},  // deleted, though in an allowed work
      {"get_chapter", R"({"id":99})", kNoAccess},
      {"get_chapter", R"({})", ""},               // the arm reports the missing argument
      {"list_chapters", R"({"projectId":"1"})",
       "denied: 该令牌限定了作品范围，参数 projectId 必须是整数 id（收到字符串）"},
      {"list_chapters", R"({"projectId":1.0})",
       "denied: 该令牌限定了作品范围，参数 projectId 必须是整数 id（收到非整数的数字）"},
      {"list_chapters", R"({"projectId":18446744073709551615})",
       "denied: 该令牌限定了作品范围，参数 projectId 必须是整数 id（收到非整数的数字）"},
      {"list_chapters", R"({"projectId":null})", ""},
      {"list_chapters", R"({"projectId":2})", kNoAccess},
      {"build_story_context", R"({"projectId":1,"chapterId":2})", kNoAccess},
      {"list_media_tasks_for_shot", R"({"shotId":1})", ""},
      {"list_media_tasks_for_shot", R"({"shotId":2})", kNoAccess},
      {"list_media_tasks_for_shot", R"({"shotId":3})", ""},  // judged by its own work alone
      {"reorder_storyboard_shots", R"({"chapterId":1,"ids":"1"})",
       "denied: 该令牌限定了作品范围，参数 ids 必须是整数 id（收到字符串）"},
      {"reorder_storyboard_shots", R"({"chapterId":1,"ids":[1,null]})",
       "denied: 该令牌限定了作品范围，参数 ids 必须是整数 id（收到null）"},
      {"reorder_storyboard_shots", R"({"chapterId":1,"ids":[1,3]})", ""},
      {"reorder_storyboard_shots", R"({"chapterId":1,"ids":[1,2]})", kNoAccess},
      {"get_chapter_version", R"({"versionId":1})", kNoAccess},
      {"delete_shot_image", R"({"imageId":1})", kNoAccess},
      {"get_product", R"({"productId":1})", ""},
      {"get_product", R"({"productId":2})", kNoAccess},
      {"get_product", R"({"productId":3})", kNoAccess},
      {"upsert_product", R"({"productId":1})", kNoAccess},
      {"upsert_product", R"({"productId":null})",
       "denied: 该令牌限定了作品范围，「upsert_product」必须带 productId：不带 productId "
       "就是新建商品，而新建的商品不属于任何范围内作品；只能更新已被范围内作品绑定的商品"},
      {"check_compliance", R"({"scope":"shot","shotId":1,"productId":1})", ""},
      {"check_compliance", R"({"scope":"text","productId":2})", kNoAccess},
      {"ai_suggest_topics", R"({"providerId":12345})", ""},
      {"parse_storyboard_import", R"({"filePath":" \"\" ","text":"a"})", ""},
      {"parse_storyboard_import", R"({"filePath":12})",
       "denied: 该令牌限定了作品范围，「parse_storyboard_import」不能带 filePath：filePath "
       "会读出本机文件内容，请改用 text 参数传入内容"},
      {"parse_storyboard_import", R"({"filePath":"/tmp/a.csv"})",
       "denied: 该令牌限定了作品范围，「parse_storyboard_import」不能带 filePath：filePath "
       "会读出本机文件内容，请改用 text 参数传入内容"},
      {"no_such_tool", R"({})", "denied: 该令牌限定了作品范围，工具「no_such_tool」未在范围表登记，默认拒绝"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.tool, c.args, one), c.want) << c.tool << " " << c.args;

  // A product of two works, both in scope, may be written; its point too.
  const McpCaller both = token({1, 2});
  // Only the point with an id is looked up, and point 1 belongs to product 1. An entry without an
  // id is a new point, and the bare 5 is no object at all; the scope check lets both pass.
  EXPECT_EQ(outcome("upsert_product", R"({"productId":1,"points":[{"id":1},{"text":"new"},5]})", both), "");
  // Product 2 is bound to no work, so no set of works can cover it and even the wider token is
  // refused.
  EXPECT_EQ(outcome("upsert_product", R"({"productId":2})", both), kNoAccess);
  // Product 3 is bound to work 3 alone and could be written by this token. The refusal comes from
  // point 1, which belongs to product 1.
  EXPECT_EQ(outcome("upsert_product", R"({"productId":3,"points":[{"id":1}]})", token({3})), kNoAccess);
}

TEST_F(McpScope, ScopeComesBeforeReadOnlyAndLocalCallersAreNeverDenied) {
  const McpCaller reader = token({1}, true);
  // This call breaks both rules, as chapter 2 is outside work 1 and the token is read-only. The
  // scope message must win; the next call, on a chapter in scope, is the one that gets the
  // read-only message.
  EXPECT_EQ(outcome("update_chapter", R"({"id":2})", reader), kNoAccess);
  EXPECT_EQ(outcome("update_chapter", R"({"id":1})", reader),
            "denied: 当前 token 为只读，无权执行写操作「update_chapter」");
  McpCaller everywhere_reader = token({}, true);
  // Turns the empty scope into no scope at all, so the refusals that follow can come only from the
  // token being read-only.
  everywhere_reader.project_ids.reset();
  EXPECT_EQ(outcome("ai_suggest_topics", "{}", everywhere_reader), "denied: 只读 token 无权调用 AI 工具「ai_suggest_topics」");
  // Refused although its name says it lists: the class decides, and this tool stands in class 3
  // with the media tools. The text differs by class, with one for AI tools, one for media tools,
  // and the plain write text shared by classes 1 and 4.
  EXPECT_EQ(outcome("list_shot_images", R"({"shotId":9})", everywhere_reader),
            "denied: 只读 token 无权调用媒体生成工具「list_shot_images」");
  EXPECT_EQ(outcome("export_novel", R"({"projectId":9})", everywhere_reader),
            "denied: 当前 token 为只读，无权执行写操作「export_novel」");
  EXPECT_EQ(outcome("get_chapter", R"({"id":2})", everywhere_reader), "");
  // Without a scope an unknown tool is an "error", while a scoped token gets "denied" for it, as
  // the no_such_tool case above shows.
  EXPECT_EQ(outcome("nope", "{}", everywhere_reader), "error: 未知工具 nope");

  // One set of arguments that would trip many rules for a scoped token: an id of the wrong type, a
  // work that does not exist and a file path. A local caller must pass with it on every row.
  for (const auto& row : tool_policies())
    EXPECT_TRUE(check(std::string(row.name), R"({"id":"x","projectId":99,"filePath":"/etc/passwd"})",
                      McpCaller::local()))
        << row.name;

  // An empty work set reaches nothing but the open tools.
  const McpCaller none = token({});
  EXPECT_EQ(outcome("list_chapters", R"({"projectId":1})", none), kNoAccess);
  EXPECT_EQ(outcome("ffmpeg_status", "{}", none), "");
  EXPECT_EQ(outcome("list_tts_voices", "{}", none), "");
  // Of the five entries only the first two are objects with an integer id. The others have an id
  // given as text, no id, or are a bare number, and a scoped filter drops them instead of failing
  // on them.
  const Json projects = Json::parse(R"([{"id":1},{"id":2},{"id":"1"},{"x":1},3])");
  EXPECT_EQ(filter_project_list(projects, none), Json::array());
  EXPECT_EQ(filter_project_list(projects, token({2})), Json::parse(R"([{"id":2}])"));
  // A local caller gets the list back untouched, malformed entries included, so the filter must
  // not tidy the list when there is no scope to apply.
  EXPECT_EQ(filter_project_list(projects, McpCaller::local()), projects);
}

}  // namespace
}  // namespace scrivane::mcp_host
