// The reading tools through the dispatcher: the same answers as the page's
// commands, their own argument rules, paths and scope filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "mcp/dispatch.h"
#include "mcp/mcp_support.h"
#include "support/app_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;

// Seeds a small database with two works, their chapters and two products, then runs tools through
// dispatch_local as a local caller or as a token. Where a page command has the same job, the test
// runs it through ok() on the same rows and compares the two replies, so a change to either side
// shows up as a difference. Refusals are compared as one line of text through error_of. The tests
// name rows by literal id, so they depend on the order in which SetUp inserts them.
class McpReading : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Later inserts and the tests refer to these rows by number: 甲 is work 1 and 乙 work 2, with
    // chapters 1 and 2 in the same order. A new row put in front of them would shift the ids and
    // break expectations far from here.
    insert("INSERT INTO project (title, summary) VALUES ('甲', '海边')");
    insert("INSERT INTO project (title) VALUES ('乙')");
    insert("INSERT INTO chapter (project_id, title, content) VALUES (1, '第一章', '潮水')");
    insert("INSERT INTO chapter (project_id, title) VALUES (2, '第二章')");
    insert("INSERT INTO character (project_id, name) VALUES (1, '阿青')");
    add_test_shot({.project_id = 1, .chapter_id = 1});
    // One finished task with a result_path and one pending task without it, so that the media task
    // loop below goes through both of its branches.
    insert("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (1, 'video', 'done', 'media/v.mp4')");
    insert("INSERT INTO media_task (shot_id, kind, status) VALUES (1, 'tts', 'pending')");
    insert("INSERT INTO film_task (project_id, chapter_id, status, result_path) VALUES (1, 1, 'done', 'films/f.mp4')");
    insert("INSERT INTO chapter_version (chapter_id, content) VALUES (1, '旧')");
    insert("INSERT INTO product (name) VALUES ('杯')");
    insert("INSERT INTO product (name) VALUES ('壶')");
    // Binds 壶 to work 2 and leaves 杯 bound to no work. The scoped token test needs this difference
    // to tell a filtered product list from a full one.
    exec("UPDATE project SET product_id = 2 WHERE id = 2");
  }
  // Passing false clears data_dir on the local host object, which is how the tests reach the
  // answers given when there is no data folder.
  McpHost host(bool with_data_dir = true) {
    McpHost host = app().mcp_host();
    if (!with_data_dir) host.data_dir.clear();
    return host;
  }
  // The arguments are written as JSON text and parsed here. Malformed text makes json::parse
  // throw, so a typo in a test fails as an exception and is not mistaken for a tool's refusal.
  RpcResult<Json> tool(const std::string& name, const std::string& args, const McpCaller& caller = McpCaller::local(),
                       bool with_data_dir = true) {
    return dispatch_local(host(with_data_dir), name, json::parse(args), caller);
  }
  // Flattens the outcome to one string: "ok" for a success, otherwise the error kind, a colon and
  // the message, as in "notfound: 未找到: 工程 '99' 不存在". One table can then hold both outcomes.
  std::string error_of(const std::string& name, const std::string& args, const McpCaller& caller = McpCaller::local()) {
    return outcome_text(tool(name, args, caller));
  }
  // nullopt puts no limit on works, while an empty set allows no work at all. Mixing the two up
  // turns a token that sees everything into one that sees nothing.
  static McpCaller token(std::optional<std::set<std::int64_t>> ids, bool read_only = false) {
    McpCaller c;
    c.kind = McpCaller::Kind::Token;
    c.project_ids = std::move(ids);
    c.read_only = read_only;
    c.label = "t";
    return c;
  }
};

TEST_F(McpReading, ToolsAnswerWhatThePageCommandsAnswer) {
  // Tool and command have separate argument columns because their shapes can differ: get_product
  // takes productId where the command takes id, and the import tool takes flat fields where the
  // command wants them under request. The format {"blocks":null} must also mean the same as the
  // plain string "blocks".
  struct Case {
    std::string tool, tool_args, command, command_args;
  } cases[] = {
      {"list_projects", "{}", "list_projects", "{}"},
      {"list_projects", R"({"search":"海"})", "list_projects", R"({"search":"海"})"},
      {"get_project", R"({"id":1})", "get_project", R"({"id":1})"},
      {"get_chapter", R"({"id":1})", "get_chapter", R"({"id":1})"},
      {"list_characters", R"({"projectId":1})", "list_characters", R"({"projectId":1})"},
      {"list_worldbuilding", R"({"projectId":1})", "list_worldbuilding", R"({"projectId":1})"},
      {"list_timeline", R"({"projectId":1})", "list_timeline", R"({"projectId":1})"},
      {"list_chapter_versions", R"({"chapterId":1})", "list_chapter_versions", R"({"chapterId":1})"},
      {"get_chapter_version", R"({"versionId":1})", "get_chapter_version", R"({"versionId":1})"},
      {"list_storyboard_shots", R"({"chapterId":1})", "list_storyboard_shots", R"({"chapterId":1})"},
      {"chapter_artifact_summary", R"({"chapterId":1})", "chapter_artifact_summary", R"({"chapterId":1})"},
      {"ffmpeg_status", "{}", "ffmpeg_status", "{}"},
      {"list_tts_voices", "{}", "list_tts_voices", "{}"},
      {"list_products", "{}", "list_products", "{}"},
      {"get_product", R"({"productId":2})", "get_product", R"({"id":2})"},
      {"parse_storyboard_import", R"({"text":"镜头一\n\n镜头二","format":{"blocks":null}})", "parse_storyboard_import",
       R"({"request":{"text":"镜头一\n\n镜头二","format":"blocks"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.tool_args);
    auto got = tool(c.tool, c.tool_args);
    // Stops the test at the first refused call, before *got is read from a result that holds an
    // error.
    ASSERT_TRUE(got) << got.error().error;
    // Sending the command's reply through text gives an nlohmann::json on this side too, whose
    // objects are compared by key and value, not by the order in which keys were written.
    EXPECT_EQ(*got, json::parse(ok(c.command, c.command_args).dump()));
  }
  // The contents as the page lists them, without each chapter's text.
  auto contents = tool("list_chapters", R"({"projectId":1})");
  ASSERT_TRUE(contents);
  json listed = json::parse(ok("list_chapters", R"({"projectId":1})").dump());
  ASSERT_EQ(listed.size(), 1u);
  // Proves that the command does return the text. Without this check the erase below would quietly
  // do nothing on a missing key, and the comparison would no longer show that the tool leaves
  // content out.
  EXPECT_EQ(listed[0]["content"], "潮水");
  listed[0].erase("content");
  EXPECT_EQ(*contents, listed);
  // Media and film tasks as the page sees them, with their absolute paths.
  auto tasks = tool("list_chapter_media_tasks", R"({"chapterId":1})");
  ASSERT_TRUE(tasks);
  json page = json::parse(ok("list_chapter_media_tasks", R"({"chapterId":1})").dump());
  ASSERT_EQ(tasks->size(), 2u);
  // Rows are paired by index, so the tool has to keep the page's order as well as its rows.
  for (std::size_t i = 0; i < page.size(); ++i) {
    json t = (*tasks)[i];
    // A stored path such as media/v.mp4 gains a second field with the data folder put in front.
    // Once that field is removed, the row must equal the page's row exactly; a task with no path
    // must not have the field at all.
    if (page[i]["result_path"].is_string()) {
      EXPECT_EQ(t["result_absolute_path"], (app().data_dir() / "media/v.mp4").string());
      t.erase("result_absolute_path");
    } else {
      EXPECT_FALSE(t.contains("result_absolute_path"));
    }
    EXPECT_EQ(t, page[i]);
  }
  auto films = tool("list_film_tasks", R"({"chapterId":1})");
  ASSERT_TRUE(films);
  EXPECT_EQ((*films)[0]["result_absolute_path"], (app().data_dir() / "films/f.mp4").string());
  // Without a data folder there is nothing to build an absolute path from. The call still succeeds
  // and the field is left out, neither empty nor null.
  auto bare = tool("list_film_tasks", R"({"chapterId":1})", McpCaller::local(), false);
  ASSERT_TRUE(bare);
  EXPECT_FALSE((*bare)[0].contains("result_absolute_path"));
  EXPECT_EQ(error_of("ffmpeg_status", "{}", McpCaller::local()), "ok");
  // Calls dispatch_mcp_tool directly instead of going through tool(), and compares the whole
  // RpcError, so kind and message are checked as separate fields. The same tool answers ok when
  // the data folder is set, as the line above shows.
  auto no_dir = dispatch_mcp_tool(host(false), RpcReq{"ffmpeg_status", json::object()}, McpCaller::local());
  EXPECT_EQ(no_dir.error(), (RpcError{"error", "媒体功能未就绪（主应用未注册 AppHandle）"}));
  auto context = tool("build_story_context", R"({"projectId":1,"chapterId":1,"settingsBudget":100,"includePreceding":false})");
  ASSERT_TRUE(context);
  EXPECT_TRUE((*context)["context"].is_string());
}

TEST_F(McpReading, ArgumentsFollowEachToolsOwnRules) {
  // want is the full text from error_of. The cases keep apart a missing or null argument, one of
  // the wrong type, and a well-formed id with no row: for get_chapter, null is "missing", "1" and
  // 1.5 are "not an integer", and 99 is notfound.
  struct Case {
    std::string tool, args, want;
  } cases[] = {
      // A value that is there but no integer is not called missing.
      {"get_chapter", R"({"id":null})", "error: 缺少参数 id（章节 id）"},
      {"get_chapter", R"({"id":"1"})", "error: 参数 id 必须是整数"},
      {"get_chapter", R"({"id":1.5})", "error: 参数 id 必须是整数"},
      {"get_chapter", R"({"id":99})", "notfound: 未找到: 章节 '99' 不存在"},
      {"get_project", R"({"id":"1"})", "error: 参数 id 必须是整数"},
      {"get_project", R"({"id":99})", "notfound: 未找到: 工程 '99' 不存在"},
      {"build_story_context", "{}", "error: 缺少参数 projectId（作品 id）"},
      {"build_story_context", R"({"projectId":"1"})", "error: 参数 projectId 必须是整数"},
      {"list_media_tasks_for_shot", R"({"shotId":1})", "error: 缺少参数 kind（非空字符串）"},
      // An empty list would read as "no task yet".
      {"list_media_tasks_for_shot", R"({"shotId":1,"kind":"nonsense"})",
       "error: kind 只能是 video（图生视频）/ tts（配音）/ image（出图），收到「nonsense」"},
      {"list_media_tasks_for_shot", R"({"shotId":99999,"kind":"video"})", "notfound: 未找到: 分镜 '99999' 不存在"},
      {"list_products", R"({"search":5})", "error: 参数 search 必须是字符串"},
      {"list_chapters", "[1]", "error: 缺少参数 projectId（整数）"},
      {"parse_storyboard_import", R"({"text":"a","promptsSplit":"word"})",
       "error: promptsSplit 无效（line / paragraph）：unknown variant `word`, expected one of `line`, `paragraph`"},
      {"parse_storyboard_import", R"({"text":"a","columnMap":{"a":1}})",
       R"(error: columnMap 无效（[{"header":"...","field":"..."}]）：invalid type: expected a sequence)"},
      {"parse_storyboard_import", R"({"filePath":"relative.csv"})",
       "error: filePath 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.tool, c.args), c.want) << c.tool << " " << c.args;
  // Checks just the start, up to the tool's own list of formats, and leaves the parser's wording
  // after the colon open.
  EXPECT_TRUE(error_of("parse_storyboard_import", R"({"text":"a","format":"csv"})")
                  .starts_with("error: format 无效（auto / json / table / blocks / prompts）："));

  // search that is not a string is refused; an empty one lists every work.
  EXPECT_EQ(error_of("list_projects", R"({"search":5})"), "error: search: invalid type: integer `5`, expected a string");
  // The count of 2 is both seeded works, the same as with no search at all.
  EXPECT_EQ(tool("list_projects", R"({"search":""})")->size(), 2u);

  // A read-only token reads text but never a file through filePath; a path
  // of only quotes and blanks is no file at all.
  const McpCaller reader = token(std::nullopt, true);
  // This token has no limit on works, so read_only is the one restriction in play for the three
  // calls that follow.
  EXPECT_EQ(error_of("parse_storyboard_import", R"({"text":"镜头一"})", reader), "ok");
  EXPECT_EQ(error_of("parse_storyboard_import", R"({"text":"镜头一","filePath":" \"\" "})", reader), "ok");
  // The test never creates this file, yet the answer is a denial and not a missing file. A
  // read-only caller therefore learns nothing about whether the path exists.
  EXPECT_EQ(error_of("parse_storyboard_import", R"({"filePath":"/tmp/a.csv"})", reader),
            "denied: 当前 token 为只读，不能通过 filePath 读取本机文件（该参数会把文件内容回给调用方）；请改用 text 参数传入内容");
  // The data folder's own files are never read through a file argument.
  std::ofstream(app().data_dir() / "leak.csv") << "a,b\n";
  // Building the arguments with json escapes the path correctly, whatever characters the folder
  // name contains.
  EXPECT_TRUE(error_of("parse_storyboard_import", json{{"filePath", (app().data_dir() / "leak.csv").string()}}.dump())
                  .starts_with("denied: filePath 指向应用自己的目录"));
}

TEST_F(McpReading, ComplianceCheckTakesFlatArgumentsAndAnswersThePagesReport) {
  // Gives the checker wording that it reports on. With the seeded text 潮水 both reports might be
  // empty, and two empty reports would match without proving much.
  exec("UPDATE chapter SET content = '全网最好的潮水' WHERE id = 1");
  // The blanks around the scope are trimmed, and the flat chapterId ends up as chapter_id inside
  // the command's nested scope object.
  auto report = tool("check_compliance", R"({"scope":" chapter ","chapterId":1})");
  ASSERT_TRUE(report) << report.error().error;
  EXPECT_EQ(*report, json::parse(ok("check_compliance", R"({"scope":{"kind":"chapter","chapter_id":1}})").dump()));
  // Makes sure that the equality above compared real findings.
  EXPECT_GT((*report)["total_findings"].get<int>(), 0);
  // A null includeIgnored counts as not given, which has to equal an explicit false in the
  // command.
  auto text = tool("check_compliance", R"({"scope":"text","text":"全网最好","projectId":1,"includeIgnored":null})");
  ASSERT_TRUE(text) << text.error().error;
  EXPECT_EQ(*text, json::parse(ok("check_compliance",
                                  R"({"scope":{"kind":"text","text":"全网最好","project_id":1},"includeIgnored":false})")
                                   .dump()));

  // Scope words are trimmed but matched by case, so " chapter " is understood and "Chapter" is
  // refused. The million-letter scope is echoed as 80 letters and an ellipsis, which keeps the
  // error short whatever the caller sends. An unused shotId is still checked for its type, unlike
  // an unused text.
  struct Case {
    std::string args, want;
  } cases[] = {
      {R"({"chapterId":1})", "error: 缺少参数 scope（非空字符串）"},
      {R"({"scope":"Chapter","chapterId":1})", "error: scope「Chapter」无效，可用：project / chapter / shot / product / text"},
      {json{{"scope", " " + std::string(1'000'000, 'S') + " "}}.dump(),
       "error: scope「" + std::string(80, 'S') + "…」无效，可用：project / chapter / shot / product / text"},
      {R"({"scope":" chapter "})", "error: scope=chapter 需要参数 chapterId（整数）"},
      {R"({"scope":"product","projectId":1})", "error: scope=product 需要参数 productId（整数）"},
      {R"({"scope":"project","projectId":1,"shotId":"1"})", "error: 参数 shotId 必须是整数"},
      {R"({"scope":"project","projectId":1,"includeIgnored":"yes"})", "error: 参数 includeIgnored 必须是布尔值"},
      {R"({"scope":"text","text":"  "})", "error: 缺少参数 text（非空字符串）"},
      // text is read only for a text scope.
      {R"({"scope":"project","projectId":1,"text":5})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("check_compliance", c.args), c.want) << c.args;
  EXPECT_TRUE(error_of("check_compliance", R"({"scope":"chapter","chapterId":99})").starts_with("notfound: "));

  // Every flat id is held against the token's works, also one the scope does not use.
  const McpCaller first = token(std::set<std::int64_t>{1});
  // Chapter 1 belongs to work 1, so the extra id passes although a text scope has no use for it.
  EXPECT_EQ(error_of("check_compliance", R"({"scope":"text","text":"全网最好","chapterId":1})", first), "ok");
  // Each call has one id outside work 1: chapter 2 is in work 2, product 2 is bound to work 2, and
  // shot 99 does not exist. All three get the same message, so a token cannot use the answer to
  // find out which ids exist.
  for (const char* args : {R"({"scope":"text","text":"全网最好","chapterId":2})",
                           R"({"scope":"project","projectId":1,"productId":2})",
                           R"({"scope":"chapter","chapterId":1,"shotId":99})"})
    EXPECT_EQ(error_of("check_compliance", args, first),
              "denied: 该令牌限定了作品范围，无权访问此对象（对象不存在时同样拒绝）")
        << args;
}

TEST_F(McpReading, FactCheckTakesFlatArgumentsAndAnswersThePagesReport) {
  // Binds 杯 to work 1 as its product. The fact check needs a product to compare with, and the
  // token test further down needs product 1 to be within reach of work 1.
  exec("UPDATE project SET content_type = 'product', product_id = 1 WHERE id = 1");
  exec("UPDATE product SET price_text = '99 元' WHERE id = 1");
  // The text says 59 元 where the product card says 99 元, so the report has something to list and
  // the size check below can hold.
  exec("UPDATE chapter SET content = '这只杯子只要 59 元，容量 500ml' WHERE id = 1");
  auto report = tool("check_script_facts", R"({"scope":" chapter ","chapterId":1})");
  ASSERT_TRUE(report) << report.error().error;
  // The tool and the command have different names here, check_script_facts and check_facts, but
  // must give the same report.
  EXPECT_EQ(*report, json::parse(ok("check_facts", R"({"scope":{"kind":"chapter","chapter_id":1}})").dump()));
  EXPECT_GT((*report)["items"].size(), 0u);
  auto text = tool("check_script_facts", R"({"scope":"text","text":"只要 59 元","projectId":1})");
  ASSERT_TRUE(text) << text.error().error;
  EXPECT_EQ(*text, json::parse(ok("check_facts", R"({"scope":{"kind":"text","text":"只要 59 元","project_id":1}})").dump()));

  // "product" gets a message of its own explaining why it cannot be checked, while an unknown word
  // such as "Chapter" gets the list of valid scopes, in which product does not appear.
  struct Case {
    std::string args, want;
  } cases[] = {
      {R"({"scope":"Chapter","chapterId":1})", "error: scope「Chapter」无效，可用：project / chapter / shot / text"},
      {R"({"scope":"shot"})", "error: scope=shot 需要参数 shotId（整数）"},
      {R"({"scope":"project","projectId":1,"chapterId":1.5})", "error: 参数 chapterId 必须是整数"},
      {R"({"scope":"product","productId":1})",
       "error: 参数无效: 事实核对比对的是作品文字与商品资料；商品卡本身就是比对依据，不能作为核对范围"},
      // It has no ignores to include.
      {R"({"scope":"chapter","chapterId":1,"includeIgnored":true})",
       "error: unknown field `includeIgnored`, expected one of `scope`, `projectId`, `chapterId`, `shotId`, `productId`, "
       "`text`"},
      // An unknown scope is echoed cut, however long it is.
      {json{{"scope", std::string(1'000'000, 'S')}}.dump(),
       "error: scope「" + std::string(80, 'S') + "…」无效，可用：project / chapter / shot / text"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("check_script_facts", c.args), c.want) << c.args;

  const McpCaller first = token(std::set<std::int64_t>{1});
  EXPECT_EQ(error_of("check_script_facts", R"({"scope":"project","projectId":1,"productId":1})", first), "ok");
  // The first two calls stay in reach except for an extra id, chapter 2 or product 2, and the
  // third names work 2 as the scope itself. An id is refused whether the scope uses it or not.
  for (const char* args : {R"({"scope":"text","text":"59 元","chapterId":2})",
                           R"({"scope":"project","projectId":1,"productId":2})",
                           R"({"scope":"project","projectId":2})"})
    EXPECT_EQ(error_of("check_script_facts", args, first),
              "denied: 该令牌限定了作品范围，无权访问此对象（对象不存在时同样拒绝）")
        << args;
}

TEST_F(McpReading, ScopedTokensSeeOnlyTheirWorksAndProducts) {
  auto projects = tool("list_projects", "{}", token(std::set<std::int64_t>{2}));
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ((*projects)[0]["id"], 2);
  // Products are filtered through the works that use them: work 2 is bound to product 2, so this
  // token gets 壶 alone.
  auto products = tool("list_products", "{}", token(std::set<std::int64_t>{2}));
  ASSERT_TRUE(products);
  ASSERT_EQ(products->size(), 1u);
  EXPECT_EQ((*products)[0]["name"], "壶");
  // An empty set gives an empty list and not an error.
  EXPECT_EQ(tool("list_projects", "{}", token(std::set<std::int64_t>{}))->size(), 0u);
  EXPECT_EQ(tool("list_products", "{}", token(std::set<std::int64_t>{}))->size(), 0u);
  // 杯 is bound to no work in this test and is still listed, so a token without a limit skips the
  // filter altogether.
  EXPECT_EQ(tool("list_products", "{}", token(std::nullopt))->size(), 2u);
}

TEST_F(McpReading, FfmpegIsLocatedAgainOnlyWhenItsFileChanges) {
  namespace fs = std::filesystem;
  // Holds both the stub program and its run log, apart from the app's data folder, where the
  // bundled copy is looked for.
  test::TempDir tools;
  const fs::path runs = tools.path() / "runs";
  const fs::path program = tools.path() / "ffmpeg";
  // The stub appends a line to the log each time it runs, then prints a version line. The old file
  // is removed first so that a new one takes its place, and the texts "1" and "22" also give the
  // two files different sizes.
  auto write_stub = [&](const std::string& version) {
    fs::remove(program);
    std::ofstream(program) << "#!/bin/sh\necho run >> '" << runs.string() << "'\necho 'ffmpeg version " << version
                           << "'\n";
    fs::permissions(program, fs::perms::owner_all);
  };
  // Counts the log's lines. A log that does not exist yet reads as empty and gives 0.
  auto run_count = [&] {
    std::ifstream in(runs);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  write_stub("1");
  // Cuts PATH down to the stub's folder, so an ffmpeg installed on the machine cannot be found
  // instead. The stub still runs because it names /bin/sh by its full path and echo is built into
  // the shell.
  test::ScopedEnv path("PATH", tools.path().string());
  const json system = {{"installed", true}, {"path", "ffmpeg"}, {"source", "system"}};
  // Three questions and one run: the first answer is remembered while the file stays the same.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*tool("ffmpeg_status", "{}"), system);
  EXPECT_EQ(run_count(), 1);
  write_stub("22");  // another file: located again
  EXPECT_EQ(*tool("ffmpeg_status", "{}"), system);
  EXPECT_EQ(run_count(), 2);
  // The program's own copy appears: answered at once, without a run.
  const fs::path own = app().data_dir() / "bin" / "ffmpeg";
  fs::create_directories(own.parent_path());
  // This is plain text without execute permission, so the "bundled" answer can rest on the file
  // being there and not on running it.
  std::ofstream(own) << "own";
  EXPECT_EQ(*tool("ffmpeg_status", "{}"), (json{{"installed", true}, {"path", own.string()}, {"source", "bundled"}}));
  // With both copies gone, the remembered answers must not survive: the status has to fall back to
  // none.
  fs::remove(own);
  fs::remove(program);
  EXPECT_EQ(*tool("ffmpeg_status", "{}"), (json{{"installed", false}, {"path", ""}, {"source", "none"}}));
  // Still 2, so neither the bundled copy nor the missing one caused another run of the stub.
  EXPECT_EQ(run_count(), 2);
}

}  // namespace
}  // namespace scrivane::mcp
