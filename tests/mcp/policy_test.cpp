// The access policy: its rows as the rules file gives them, and the checks a
// scoped or read-only token meets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "mcp/mcp_support.h"
#include "mcp/policy.h"
#include "support/app_fixture.h"

namespace scrivane::mcp {
namespace {

// One row as text: "class rule refs", refs as "key>object" ("[key]" a list,
// "key.nested" a nested list).
std::string describe(const ToolPolicy& row) {
  static const char* kObjects[] = {"project", "chapter", "shot", "character", "world", "timeline", "version",
                                   "image",   "provider", "product-read", "product-write", "point"};
  static const char* kRules[] = {"open", "refused", "refused-with", "refs", "project-filter", "product-filter",
                                 "required"};
  std::ostringstream out;
  out << static_cast<int>(row.tool_class) << ' ' << kRules[static_cast<int>(row.rule.kind)];
  if (!row.rule.key.empty()) out << ' ' << row.rule.key;
  for (const auto& ref : row.rule.refs) {
    out << ' ';
    if (ref.mode == ScopeRef::Mode::List) out << '[' << ref.key << ']';
    else if (ref.mode == ScopeRef::Mode::NestedList) out << ref.key << '.' << ref.nested_key;
    else out << ref.key;
    out << '>' << kObjects[static_cast<int>(ref.object)];
  }
  return out.str();
}

TEST(McpPolicy, RowsOfTheRulesFileGiveEachToolItsClassAndScopeRule) {
  // A few tools of every class and every kind of rule ("class rule refs").
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"list_projects", "0 project-filter"},
      {"list_products", "0 product-filter"},
      {"ffmpeg_status", "0 open"},
      {"get_chapter", "0 refs id>chapter"},
      {"parse_storyboard_import", "0 refused-with filePath"},
      {"check_compliance", "0 refs projectId>project chapterId>chapter shotId>shot productId>product-read"},
      {"create_project", "1 refused"},
      {"update_project", "1 refs id>project productId>product-read"},
      {"update_timeline", "1 refs id>timeline projectId>project relatedChapterId>chapter"},
      {"restore_chapter_version", "1 refs versionId>version"},
      {"reorder_storyboard_shots", "1 refs chapterId>chapter [ids]>shot"},
      {"update_worldbuilding", "1 refs id>world projectId>project"},
      {"upsert_product", "1 required productId productId>product-write points.id>point"},
      {"ai_suggest_topics", "2 refs providerId>provider"},
      {"extract_product_points", "2 refs providerId>provider projectId>project productId>product-read"},
      {"set_current_shot_image", "3 refs shotId>shot imageId>image"},
      {"generate_shot_video", "3 refs shotId>shot lastFrameShotId>shot"},
      {"generate_chapter_film", "3 refs projectId>project chapterId>chapter"},
      {"recommend_character_voice", "3 refs characterId>character"},
      {"export_media_file", "4 refused"},
      {"export_novel", "4 refs projectId>project"},
  };
  for (const auto& [tool, want] : cases) {
    const ToolPolicy* row = lookup_tool(tool);
    ASSERT_NE(row, nullptr) << tool;
    EXPECT_EQ(describe(*row), want) << tool;
  }
  std::set<std::string_view> names;
  for (const auto& row : tool_policies()) {
    names.insert(row.name);
    EXPECT_EQ(lookup_tool(row.name), &row);
  }
  EXPECT_EQ(names.size(), catalogue_tools().size());
  EXPECT_EQ(lookup_tool("List_projects"), nullptr);
  for (const auto* name : {"create_project", "import_novel", "import_project_package"})
    EXPECT_EQ(lookup_tool(name)->rule.reason, "它会新建作品，而令牌的作品范围不可变，新作品必然在范围外");
  EXPECT_EQ(lookup_tool("import_split_preview")->rule.reason, "它会读出本机文件内容，与作品范围无关");
  EXPECT_EQ(lookup_tool("export_media_file")->rule.reason, "它按相对路径导出媒体文件，无法归属到某个作品");
  EXPECT_EQ(lookup_tool("upsert_product")->rule.reason,
            "不带 productId 就是新建商品，而新建的商品不属于任何范围内作品；只能更新已被范围内作品绑定的商品");
  EXPECT_EQ(lookup_tool("parse_storyboard_import")->rule.reason, "filePath 会读出本机文件内容，请改用 text 参数传入内容");
}

TEST(McpPolicy, ARulesDocumentThatNamesWhatTheDoorDoesNotKnowIsRefused) {
  auto doc = [](std::string row) { return R"({"tools":[)" + row + "]}"; };
  EXPECT_TRUE(read_tool_policies(doc(R"({"tool":"t","class":"media","scope":{"refs":["ids[] shot"]},"keys":"ids"})")));
  const std::string bad[] = {
      "{",
      R"({"tools":{}})",
      doc(R"({"tool":"t","class":"drawing","scope":"open","keys":""})"),
      doc(R"({"tool":"t","class":"reading","scope":"closed","keys":""})"),
      doc(R"({"tool":"t","class":"reading","scope":{"refs":["id planet"]},"keys":"id"})"),
      doc(R"({"tool":"t","class":"reading","scope":{"refs":["id[]x shot"]},"keys":"id"})"),
      doc(R"({"tool":"t","class":"reading","scope":{"filter":"shots"},"keys":""})"),
      doc(R"({"tool":"t","class":"reading","scope":{},"keys":""})"),
      doc(R"({"tool":"t","class":"reading","scope":"open"})"),
  };
  for (const auto& text : bad) EXPECT_FALSE(read_tool_policies(text)) << text;
}

class McpScope : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    for (int i = 1; i <= 3; ++i) insert("INSERT INTO project (title) VALUES (?1)", "p" + std::to_string(i));
    insert("INSERT INTO chapter (project_id, title) VALUES (1, 'c1')");           // 1
    insert("INSERT INTO chapter (project_id, title) VALUES (2, 'c2')");           // 2
    insert("INSERT INTO chapter (project_id, title, deleted_at) VALUES (1, 'gone', '2026-01-01')");  // 3
    add_test_shot({.project_id = 1, .chapter_id = 1});  // 1: in scope
    add_test_shot({.project_id = 1, .chapter_id = 2});  // 2: chapter elsewhere
    add_test_shot({.project_id = 1, .chapter_id = 3});  // 3: chapter deleted
    insert("INSERT INTO chapter_version (chapter_id) VALUES (2)");
    insert("INSERT INTO shot_image (shot_id, path) VALUES (2, 'a.png')");
    insert("INSERT INTO product (name) VALUES ('both')");    // 1: bound to 1 and 2
    insert("INSERT INTO product (name) VALUES ('alone')");   // 2: bound to none
    insert("INSERT INTO product (name) VALUES ('theirs')");  // 3: bound to 3
    exec("UPDATE project SET product_id = 1 WHERE id IN (1, 2)");
    exec("UPDATE project SET product_id = 3 WHERE id = 3");
    insert("INSERT INTO product_point (product_id, text) VALUES (1, 'x')");
  }
  McpCaller token(std::set<std::int64_t> ids, bool read_only = false) {
    McpCaller c;
    c.kind = McpCaller::Kind::Token;
    c.read_only = read_only;
    c.project_ids = std::move(ids);
    c.label = "t";
    return c;
  }
  RpcResult<void> check(const std::string& tool, const std::string& args, const McpCaller& caller) {
    return check_tool_policy(state().db, lookup_tool(tool), RpcReq{tool, nlohmann::json::parse(args)}, caller);
  }
  // "" when allowed, else "kind: message".
  std::string outcome(const std::string& tool, const std::string& args, const McpCaller& caller) {
    auto r = check(tool, args, caller);
    return r ? "" : r.error().kind + ": " + r.error().error;
  }
};

constexpr const char* kNoAccess = "denied: 该令牌限定了作品范围，无权访问此对象（对象不存在时同样拒绝）";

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
  EXPECT_EQ(outcome("upsert_product", R"({"productId":1,"points":[{"id":1},{"text":"new"},5]})", both), "");
  EXPECT_EQ(outcome("upsert_product", R"({"productId":2})", both), kNoAccess);
  EXPECT_EQ(outcome("upsert_product", R"({"productId":3,"points":[{"id":1}]})", token({3})), kNoAccess);
}

TEST_F(McpScope, ScopeComesBeforeReadOnlyAndLocalCallersAreNeverDenied) {
  const McpCaller reader = token({1}, true);
  EXPECT_EQ(outcome("update_chapter", R"({"id":2})", reader), kNoAccess);
  EXPECT_EQ(outcome("update_chapter", R"({"id":1})", reader),
            "denied: 当前 token 为只读，无权执行写操作「update_chapter」");
  McpCaller everywhere_reader = token({}, true);
  everywhere_reader.project_ids.reset();
  EXPECT_EQ(outcome("ai_suggest_topics", "{}", everywhere_reader), "denied: 只读 token 无权调用 AI 工具「ai_suggest_topics」");
  EXPECT_EQ(outcome("list_shot_images", R"({"shotId":9})", everywhere_reader),
            "denied: 只读 token 无权调用媒体生成工具「list_shot_images」");
  EXPECT_EQ(outcome("export_novel", R"({"projectId":9})", everywhere_reader),
            "denied: 当前 token 为只读，无权执行写操作「export_novel」");
  EXPECT_EQ(outcome("get_chapter", R"({"id":2})", everywhere_reader), "");
  EXPECT_EQ(outcome("nope", "{}", everywhere_reader), "error: 未知工具 nope");

  for (const auto& row : tool_policies())
    EXPECT_TRUE(check(std::string(row.name), R"({"id":"x","projectId":99,"filePath":"/etc/passwd"})",
                      McpCaller::local()))
        << row.name;

  // An empty work set reaches nothing but the open tools.
  const McpCaller none = token({});
  EXPECT_EQ(outcome("list_chapters", R"({"projectId":1})", none), kNoAccess);
  EXPECT_EQ(outcome("ffmpeg_status", "{}", none), "");
  EXPECT_EQ(outcome("list_tts_voices", "{}", none), "");
  const Json projects = Json::parse(R"([{"id":1},{"id":2},{"id":"1"},{"x":1},3])");
  EXPECT_EQ(filter_project_list(projects, none), Json::array());
  EXPECT_EQ(filter_project_list(projects, token({2})), Json::parse(R"([{"id":2}])"));
  EXPECT_EQ(filter_project_list(projects, McpCaller::local()), projects);
}

}  // namespace
}  // namespace scrivane::mcp
