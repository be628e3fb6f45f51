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

}  // namespace scrivane::mcp::test_calls
