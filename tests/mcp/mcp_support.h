// Tool calls through the endpoint's request handler with the run's own token,
// read back as the envelope the endpoint answers.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/dispatch.h"
#include "support/app_fixture.h"

namespace scrivane::mcp {

// The bridge's catalogue as the tree holds it: the one source of the tools,
// which the tool table and every count of tools follow.
inline nlohmann::json catalogue_file() {
  std::ifstream in(std::string(SCRIVANE_SOURCE_DIR) + "/bridge/catalogue/tools.json");
  EXPECT_TRUE(in);
  return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}
inline std::vector<std::string> catalogue_tools() {
  // Held here: a loop over a member of the temporary file would outlive it.
  const auto catalogue = catalogue_file();
  std::vector<std::string> names;
  for (const auto& tool : catalogue["tools"]) names.push_back(tool["name"]);
  return names;
}

// One tool call through the door's dispatch, by the local caller.
inline RpcResult<Json> dispatch_local(const McpHost& host, const std::string& name, Json args,
                                      const McpCaller& caller = McpCaller::local()) {
  return dispatch_mcp_tool(host, RpcReq{name, std::move(args)}, caller);
}
// An answer as the tests compare it: "ok", or "kind: error".
inline std::string outcome_text(const RpcResult<Json>& r) {
  return r ? "ok" : r.error().kind + ": " + r.error().error;
}

}  // namespace scrivane::mcp

namespace scrivane::mcp::test_calls {

class EndpointCallTest : public test::AppTest {
 protected:
  static constexpr std::string_view kToken = "local-token";
  using json = nlohmann::json;

  // The envelope: data, or "kind: error".
  json call(const std::string& tool, const json& args) {
    McpHost host = app().mcp_host();
    auto answer =
        mcp_host::handle_mcp_rpc(mcp_tools(), host, kToken, "Bearer " + std::string(kToken), RpcReq{tool, args});
    EXPECT_EQ(answer.status, 200);
    return json::parse(answer.body);
  }
  json data(const std::string& tool, const std::string& args) {
    json reply = call(tool, json::parse(args));
    EXPECT_EQ(reply["ok"], true) << tool << " " << args << ": " << reply.dump();
    return reply["data"];
  }
  std::string error_of(const std::string& tool, const std::string& args) {
    json reply = call(tool, json::parse(args));
    if (reply["ok"] == true) return "ok";
    return reply["kind"].get<std::string>() + ": " + reply["error"].get<std::string>();
  }
};

// A call through the page's channel or the assistants' endpoint and the
// refusal it must meet.
struct DoorCase {
  bool page;
  std::string name;
  nlohmann::json args;
  std::string refusal;
};

// The bound suites' scene, a work with a chapter and a shot, and what a call
// meets at either door.
class DoorCaseTest : public EndpointCallTest {
 protected:
  void SetUp() override {
    EndpointCallTest::SetUp();
    work_ = insert("INSERT INTO project (title) VALUES ('序')");
    chapter_ = insert("INSERT INTO chapter (project_id, title, outline) VALUES (?1, '一', '起')", work_);
    shot_ = insert("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index) VALUES (?1, ?2, 1, 0)",
                   work_, chapter_);
  }
  // The refusal's message ("ok" where the call passes), a tool's without
  // its "error: ".
  std::string refusal(bool page, const std::string& name, const json& args) {
    if (!page) {
      const std::string e = error_of(name, args.dump());
      return e.starts_with("error: ") ? e.substr(7) : e;
    }
    auto answer = invoke(name, args.dump());
    if (answer.ok) return "ok";
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value["message"].get<std::string>();
  }
  std::string refusal(const DoorCase& c) { return refusal(c.page, c.name, c.args); }

  std::int64_t work_ = 0, chapter_ = 0, shot_ = 0;
};

}  // namespace scrivane::mcp::test_calls
