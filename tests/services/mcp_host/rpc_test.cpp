// The endpoint's request reading, authentication and audit, in process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/dispatch.h"
#include "services/mcp_host/rpc.h"
#include "services/mcp_host/tokens.h"
#include "shared/digest.h"
#include "support/app_fixture.h"

namespace scrivane::mcp_host {
namespace {

// The door's longest tool name, past which a name is refused unread.
const std::size_t kLongest = mcp::mcp_tools().longest_name;

// The statuses separate three stages: 415 for a content type that is not JSON, 400 for text that
// cannot be read as JSON, and 422 for JSON of the wrong shape. Two hundred nested arrays are well
// formed, yet they expect 400 rather than the 422 a plain array gets, so nesting depth counts as a
// reading failure.
TEST(McpRequest, BodiesAreRefusedByTheirStatusBeforeAnythingRuns) {
  struct Case {
    std::string content_type, body;
    int status;  // 0: accepted
  } cases[] = {
      {"application/json", R"({"tool":"x"})", 0},
      {"application/json; charset=utf-8", R"({"tool":"x","args":{"a":1},"source":"s"})", 0},
      {"Application/JSON", R"({"tool":"x"})", 0},
      {"application/vnd.api+json", R"({"tool":"x"})", 0},
      {"", R"({"tool":"x"})", 415},
      {"text/json", R"({"tool":"x"})", 415},
      {"application/jsonp", R"({"tool":"x"})", 415},
      {"application/json", "{", 400},
      {"application/json", "", 400},
      {"application/json", std::string(200, '[') + std::string(200, ']'), 400},
      {"application/json", R"({"args":1})", 422},
      {"application/json", R"({"tool":5})", 422},
      {"application/json", R"([{"tool":"x"}])", 422},
      {"application/json", R"({"tool":"x","tool":"x"})", 422},
      {"application/json", R"({"tool":"x","args":1,"args":2})", 422},
      // A repeated key is refused at every depth: the parsed value would keep one of them.
      {"application/json", R"({"tool":"x","args":{"tool":1,"tool":2}})", 422},
      {"application/json", R"({"tool":"x","args":{"id":2,"id":1}})", 422},
      {"application/json", R"({"tool":"x","args":{"a":[{"b":{"c":1,"c":1}}]}})", 422},
      {"application/json", R"({"tool":"x","source":"a","source":"b"})", 422},
      // Arguments that are no object have no members: every key would read as missing.
      {"application/json", R"({"tool":"x","args":[{"id":1},{"id":2}]})", 422},
      {"application/json", R"({"tool":"x","args":[]})", 422},
      {"application/json", R"({"tool":"x","args":"x"})", 422},
      {"application/json", R"({"tool":"x","args":null})", 0},
      {"application/json", R"({"tool":"x","args":{}})", 0},
      // No tool has a name this long: refused before the audit stores it.
      {"application/json", R"({"tool":")" + std::string(200, 'x') + R"("})", 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type + " " + c.body.substr(0, 40));
    auto r = read_rpc_request(c.content_type, c.body, kLongest);
    if (c.status == 0) {
      // ASSERT leaves the test at the first bad row, which keeps the next line from reading a
      // request that was never produced; the trace tells which row it was.
      ASSERT_TRUE(r) << r.error().body;
      EXPECT_EQ(r->tool, "x");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().status, c.status);
    }
  }
  // An unreadable body of any size is answered in a few lines.
  for (const std::string& body : {"\"" + std::string(1 << 20, 'a'), "{\"tool\":t" + std::string(1 << 20, 'r') + "}"}) {
    // The two bodies, each over 1 MiB, break differently: one is a string that is never closed,
    // the other a literal that starts like `true` and runs on. The limit of 600 bytes shows that
    // the offending text is not copied whole into the answer.
    auto huge = read_rpc_request("application/json", body, kLongest);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().status, 400);
    EXPECT_LT(huge.error().body.size(), 600u) << huge.error().body.substr(0, 300);
  }
  // Leaving `args` out is accepted and yields null, which the audit then records as the text
  // "null".
  auto missing = read_rpc_request("application/json", R"({"tool":"t"})", kLongest);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->args.is_null());
}

// Member names are compared with their case, so `Args` is unknown although `args` is allowed.
// Dropping such a member silently would run list_projects without the search its caller asked for.
TEST(McpRequest, TheBodyTakesNoMemberBesideToolArgsAndSource) {
  struct Case {
    std::string body, refusal;
  } cases[] = {
      {R"({"tool":"list_projects","args":{},"extra":1})", "unknown field `extra`, expected one of `tool`, `args`, `source`"},
      {R"({"tool":"list_projects","Args":{"search":"x"}})", "unknown field `Args`, expected one of `tool`, `args`, `source`"},
      {R"({"tool":"x","source":"s","arguments":{}})", "unknown field `arguments`, expected one of `tool`, `args`, `source`"},
  };
  for (const auto& c : cases) {
    auto r = read_rpc_request("application/json", c.body, kLongest);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().status, 422);
    EXPECT_NE(r.error().body.find(c.refusal), std::string::npos) << r.error().body;
  }
}

TEST(McpRequest, ValuesNoJsonReaderHoldsAreRefusedInPlainWords) {
  struct Case {
    std::string body, text;
  } cases[] = {
      {R"({"tool":"x","args":{"id":1e400}})", "Failed to parse the request body as JSON: number out of range: 1e400"},
      {R"({"tool":"x","args":{"t":"\ud800"}})", "a \\u escape holds half a surrogate pair"},
      {R"({"tool":"x","args":{"t":"\udc00x"}})", "a \\u escape holds half a surrogate pair"},
      {R"({"tool":"x",})", "Failed to parse the request body as JSON: parse error at line 1, column 13"},
  };
  for (const auto& c : cases) {
    auto r = read_rpc_request("application/json", c.body, kLongest);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().status, 400);
    EXPECT_NE(r.error().body.find(c.text), std::string::npos) << r.error().body;
    // The library puts "json.exception" and a number in front of its messages; callers must see
    // the sentence without that prefix.
    EXPECT_EQ(r.error().body.find("json.exception"), std::string::npos) << r.error().body;
  }
}

TEST(McpRequest, RefusalsRepeatOnlyAShortCutOfTheBody) {
  const std::string name(1u << 20, 'n');
  // A name no tool has, a repeated key, and a string that breaks off.
  const std::string bodies[] = {R"({"tool":")" + name + R"("})",
                                R"({"tool":"x","args":{")" + name + R"(":1,")" + name + R"(":2}})",
                                R"({"tool":")" + name + R"(\u12)"};
  for (const std::string& body : bodies) {
    auto r = read_rpc_request("application/json", body, kLongest);
    ASSERT_FALSE(r);
    // The status is only printed, not compared, because the bodies fail at different stages: the
    // long name and the repeated key are shape errors, the broken escape a reading error. The size
    // limit holds for them all.
    EXPECT_LT(r.error().body.size(), 1000u) << r.error().status;
  }
}

// The scheme is the seven characters "Bearer " with their case, and what follows is returned
// untouched. With two spaces the second one therefore belongs to the token. A tab inside the token
// passes, while other control bytes and non-ASCII text give no token at all.
TEST(McpRequest, BearerIsTheOnlySchemeAndStrippedOnlyInItsExactForm) {
  using O = std::optional<std::string>;
  EXPECT_EQ(bearer_token(O("Bearer abc")), "abc");
  EXPECT_EQ(bearer_token(O("bearer abc")), std::nullopt);
  EXPECT_EQ(bearer_token(O("abc")), std::nullopt);
  EXPECT_EQ(bearer_token(O("Basic abc")), std::nullopt);
  EXPECT_EQ(bearer_token(O("Bearer  abc")), " abc");
  EXPECT_EQ(bearer_token(O("Bearer a\tb")), "a\tb");
  EXPECT_EQ(bearer_token(O("Bearer ä")), std::nullopt);
  EXPECT_EQ(bearer_token(O(std::string("Bearer a\x01", 9))), std::nullopt);
  EXPECT_EQ(bearer_token(std::nullopt), std::nullopt);
}

TEST(McpRequest, AuditSummaryIsSortedCompactAndCutAtThreeHundredCharacters) {
  EXPECT_EQ(audit_args_summary(nlohmann::json::parse(R"({"b": 1, "a": [1, 2]})")), R"({"a":[1,2],"b":1})");
  EXPECT_EQ(audit_args_summary(nullptr), "null");
  std::string text;
  // This makes 10,000 characters of three UTF-8 bytes each, which tells a cut by characters from a
  // cut by bytes: 300 bytes would hold the 6 opening ones and only 98 of these, not 294.
  for (int i = 0; i < 5000; ++i) text += "章节";
  const std::string summary = audit_args_summary(nlohmann::json{{"t", text}});
  // 300 characters: `{"t":"` and the first 294 of the text.
  std::string expected = R"({"t":")";
  for (int i = 0; i < 294; ++i) expected += (i % 2 == 0) ? "章" : "节";
  EXPECT_EQ(summary, expected + "…");
  // The length is 6 for the opening, 292 for the text and 2 for the closing, together 300. A
  // summary exactly at the limit keeps its end and gets no ellipsis.
  const std::string exact = std::string(R"({"t":")") + std::string(292, 'x') + "\"}";  // 300 characters
  EXPECT_EQ(audit_args_summary(nlohmann::json{{"t", std::string(292, 'x')}}), exact);
}

class McpRpc : public test::AppTest {
 protected:
  McpHost host() { return app().mcp_host(); }
  // Runs a body through both stages, reading and then handling, as one caller. EXPECT does not
  // stop the test and the request is dereferenced right after it, so pass only bodies that the
  // reader accepts; refusals are tested on read_rpc_request directly.
  HttpAnswer call(const std::optional<std::string>& auth, const std::string& body) {
    auto req = read_rpc_request("application/json", body, kLongest);
    EXPECT_TRUE(req);
    return handle_mcp_rpc(mcp::mcp_tools(), host(), kLocal, auth, *req);
  }
  std::int64_t audits() { return int_of("SELECT count(*) FROM mcp_audit"); }
  static constexpr const char* kLocal = "local-token-of-this-run-0123456789abcdefghij";
};

TEST_F(McpRpc, CallersAreTheLocalTokenOrALiveUserTokenAndOnlyDispatchedCallsAreAudited) {
  // A tool that fails still answers 200, with the failure in the body. The call was dispatched, so
  // it leaves a row, whose arguments are stored with sorted keys: "a" comes before "z" although it
  // was sent after it.
  auto local = call("Bearer " + std::string(kLocal), R"({"tool":"nope","args":{"z":1,"a":2}})");
  EXPECT_EQ(local.status, 200);
  EXPECT_EQ(local.body, R"({"error":"未知工具 nope","kind":"error","ok":false})");
  EXPECT_EQ(text_of("SELECT source || '|' || tool || '|' || args || '|' || ok || '|' || kind FROM mcp_audit"),
            R"(本机令牌|nope|{"a":2,"z":1}|0|error)");

  // No header, the scheme in lower case, the right token with one character too many, and an
  // unrelated token. The third shows that a matching beginning is not enough.
  for (const auto& auth : std::vector<std::optional<std::string>>{
           std::nullopt, "bearer " + std::string(kLocal), "Bearer " + std::string(kLocal) + "x", "Bearer wrong"}) {
    auto r = call(auth, R"({"tool":"nope"})");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, R"({"error":"无效 token","kind":"auth","ok":false})");
  }
  EXPECT_EQ(audits(), 1);

  auto created = create_mcp_token_record(state().db, "  reader  ", true, std::vector<std::int64_t>{3, 7});
  ASSERT_TRUE(created);
  EXPECT_EQ(created->info.name, "reader");
  EXPECT_EQ(created->info.project_ids, (std::vector<std::int64_t>{3, 7}));
  EXPECT_EQ(text_of("SELECT project_ids FROM mcp_token"), "[3,7]");
  // The table keeps the SHA-256 of the token in hex. The token itself is taken from the result of
  // the creation, here and for the calls below.
  EXPECT_EQ(text_of("SELECT token_hash FROM mcp_token"), sha256_hex(created->token));
  // The caller's own `source` does not reach the audit: the row carries the name of the token that
  // authenticated, so a token holder cannot sign as somebody else.
  auto user = call("Bearer " + created->token, R"({"tool":"nope","source":"forged"})");
  EXPECT_EQ(user.status, 200);
  EXPECT_EQ(text_of("SELECT source FROM mcp_audit ORDER BY id DESC LIMIT 1"), "reader");
  EXPECT_NE(text_of("SELECT last_used_at FROM mcp_token"), "<null>");

  // Revoking and deleting are separate steps. A revoked token stops authenticating at once but
  // stays listed with its flag; only the deletion removes the row. Revoking an id that does not
  // exist still counts as success.
  ASSERT_TRUE(revoke_mcp_token_row(state().db, created->info.id));
  EXPECT_EQ(call("Bearer " + created->token, R"({"tool":"nope"})").status, 401);
  auto listed = query_mcp_tokens(state().db);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].revoked);
  ASSERT_TRUE(delete_mcp_token_row(state().db, created->info.id));
  EXPECT_TRUE(query_mcp_tokens(state().db)->empty());
  EXPECT_TRUE(revoke_mcp_token_row(state().db, "no-such-id"));
  // One row from the local call and one from "reader"; neither the four bad tokens nor the revoked
  // one added any.
  EXPECT_EQ(audits(), 2);
}

TEST_F(McpRpc, ACallWhoseAuditRowCannotBeWrittenIsRefusedAsAFullDiskAndDoesNothing) {
  const auto work = insert("INSERT INTO project (title) VALUES ('满')");
  insert("INSERT INTO chapter (project_id, title, content) VALUES (?1, '一', '雨')", work);
  const auto dest = home_->dir().path() / "满.txt";
  const std::string export_call = nlohmann::json{
      {"tool", "export_novel"}, {"args", {{"projectId", work}, {"format", "txt"}, {"dest", dest.string()}}}}.dump();
  const std::string local = "Bearer " + std::string(kLocal);
  // The database may grow no further, and its last pages are full.
  const auto pages = int_of("PRAGMA page_count");
  {
    // SQLite keeps max_page_count per connection and not in the file, so the limit is set on the
    // connection taken here. The block gives it back before the calls below need the database.
    auto conn = state().db.lock();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->exec("PRAGMA max_page_count = " + std::to_string(pages)));
    // Each size is inserted until it no longer fits, then a smaller one fills what is left. After
    // the empty rows fail too, there is no room for an audit row of either call.
    for (std::size_t size : {300, 30, 0})
      while ((*conn)->execute("INSERT INTO mcp_audit (source, tool, args, ok) VALUES ('fill', 'fill', ?1, 1)",
                              std::string(size, 'x'))) {
      }
  }
  const auto rows = audits();
  // Even list_projects, which only reads, is refused, because the audit row has to be written
  // before a tool may run. The count taken above includes the filler, so it must come out
  // unchanged.
  for (const auto& body : {export_call, std::string(R"({"tool":"list_projects"})")}) {
    auto refused = call(local, body);
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(refused.body.starts_with(R"({"error":"数据库错误: 磁盘空间不足：「)")) << refused.body;
    EXPECT_TRUE(refused.body.ends_with(R"(","kind":"error","ok":false})")) << refused.body;
  }
  EXPECT_FALSE(std::filesystem::exists(dest)) << "the export ran unaudited";
  EXPECT_EQ(audits(), rows);

  // The limit is raised so that the file can grow again, and the filler goes so that the export's
  // row is the only one the unfiltered query below can find.
  exec("PRAGMA max_page_count = 1073741823");
  exec("DELETE FROM mcp_audit WHERE source = 'fill'");
  EXPECT_NE(call(local, export_call).body.find(R"("ok":true)"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dest));
  // A successful call stores NULL as its kind. Without ifnull the whole concatenation would become
  // NULL, as SQL's || does with a NULL operand.
  EXPECT_EQ(text_of("SELECT tool || '|' || ok || '|' || ifnull(kind, '<null>') FROM mcp_audit"), "export_novel|1|<null>");
}

TEST_F(McpRpc, TokenNamesAndWorkListsAreStoredAsTheyWillBeRead) {
  EXPECT_EQ(create_mcp_token_record(state().db, " \t ", false, std::nullopt).error(),
            AppError::invalid_input("token 名称不能为空"));
  // An empty list of works is stored as NULL and reads back as no list, not as "[]".
  auto all = create_mcp_token_record(state().db, "all", false, std::vector<std::int64_t>{});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->info.project_ids, std::nullopt);
  EXPECT_EQ(text_of("SELECT project_ids FROM mcp_token WHERE id = ?1", all->info.id), "<null>");
  // The alphabet is that of base64url, in which 32 bytes take 43 characters without padding.
  EXPECT_EQ(all->token.size(), 43u);
  EXPECT_EQ(all->token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // A stored list that is not an array of integers lists as empty.
  exec("UPDATE mcp_token SET project_ids = 'oops'");
  // A damaged list reads as an empty one, which differs from the nullopt that NULL gives, so it is
  // not mistaken for a token without a list.
  EXPECT_EQ(query_mcp_tokens(state().db)->at(0).project_ids, std::vector<std::int64_t>{});
}

TEST_F(McpRpc, AuditListIsNewestFirstWithinItsLimit) {
  for (int i = 0; i < 60; ++i) call("Bearer " + std::string(kLocal), R"({"tool":"t)" + std::to_string(i) + "\"}");
  auto fifty = query_mcp_audit(state().db, 50);
  ASSERT_TRUE(fifty);
  ASSERT_EQ(fifty->size(), 50u);
  EXPECT_EQ(fifty->front().tool, "t59");
  // The dumps are compared as text, which also fixes the order of the members. `args` is the
  // string "null" and not a JSON null, since the audit stores a summary in words.
  EXPECT_EQ(fifty->front().to_json().dump(),
            nlohmann::ordered_json({{"id", fifty->front().id}, {"source", "本机令牌"}, {"tool", "t59"}, {"args", "null"},
                                    {"ok", false}, {"kind", "error"}, {"created_at", fifty->front().created_at}})
                .dump());
  // A negative limit returns all 60 rows, and zero returns none.
  EXPECT_EQ(query_mcp_audit(state().db, -1)->size(), 60u);
  EXPECT_EQ(query_mcp_audit(state().db, 0)->size(), 0u);
}

}  // namespace
}  // namespace scrivane::mcp_host
