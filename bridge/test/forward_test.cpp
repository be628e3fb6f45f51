// The reply of the desktop program as the tool result, and where the
// endpoint file is looked for.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "forward.h"

namespace scrivane_mcp {
namespace {

// Compares the text and the error flag made from each reply, including replies of the wrong shape.
TEST(Reply, TextOfEachReply) {
  struct Row {
    const char* reply;
    const char* text;
    bool is_error;
  };
  // Success needs `ok` to be the boolean true; the string "true" is a failure. A `kind` that is
  // absent or not a string becomes "error", and a missing `error` gets the default text, so even
  // an array yields a complete message. Data is printed with two spaces of indent and sorted keys.
  const Row rows[] = {
      {R"({"ok":true})", "null", false},
      {R"({"ok":true,"data":{"title":"第一章 \"夜\"","id":[]}})", "{\n  \"id\": [],\n  \"title\": \"第一章 \\\"夜\\\"\"\n}", false},
      {R"({"ok":true,"data":"x\ny"})", R"("x\ny")", false},
      {R"({"ok":true,"data":{"b":{"z":1,"a":{}},"a":[1,[]]}})",
       "{\n  \"a\": [\n    1,\n    []\n  ],\n  \"b\": {\n    \"a\": {},\n    \"z\": 1\n  }\n}", false},
      {R"({"ok":"true","data":1})", "[error] 未知错误", true},
      {R"({"ok":false,"kind":3,"error":"无效 token"})", "[error] 无效 token", true},
      {R"({"ok":false,"kind":"denied"})", "[denied] 未知错误", true},
      {R"([true])", "[error] 未知错误", true},
  };
  for (const Row& row : rows) {
    const ToolResult r = result_from_reply(json::parse(row.reply));
    EXPECT_EQ(r.text, row.text) << row.reply;
    EXPECT_EQ(r.is_error, row.is_error) << row.reply;
    // The flag is written out for successes too, as false.
    EXPECT_EQ(r.to_json()["isError"], row.is_error);
  }
}

// Sets the variables of one case and puts the old values back.
class Environment {
 public:
  // An empty optional unsets the variable, which is not the same as setting it to "".
  explicit Environment(const std::map<std::string, std::optional<std::string>>& vars) {
    for (const auto& [name, value] : vars) {
      // The old value is copied into saved_ before setenv runs, because the pointer from getenv
      // may not outlive that call.
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // Old value by name; an empty optional means the variable was not set and must be unset again.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(EndpointPath, FromTheEnvironment) {
  using V = std::optional<std::string>;
  struct Row {
    V endpoint, appdata, xdg, home;
    V path;
  };
  // Order of choice: SCRIVANE_RPC_ENDPOINT, APPDATA, XDG_DATA_HOME, HOME. A blank or non-UTF-8
  // endpoint is passed over, as are empty or relative folders: with "a", "x" and "/h/" the path
  // comes from HOME, without a doubled slash.
  const Row rows[] = {
      {"/e/mcp.json", "/a", "/x", "/h", "/e/mcp.json"},
      {" rel.json", "/a", "/x", "/h", " rel.json"},  // taken untrimmed
      {"  \t", "/a", "/x", "/h", "/a/com.scrivane.app/mcp-rpc.json"},
      {std::nullopt, "", "/x", "/h", "/x/com.scrivane.app/mcp-rpc.json"},
      {std::nullopt, "a", "x", "/h/", "/h/.local/share/com.scrivane.app/mcp-rpc.json"},
      {"\xff", std::nullopt, std::nullopt, "/h", "/h/.local/share/com.scrivane.app/mcp-rpc.json"},
      {std::nullopt, std::nullopt, std::nullopt, "h", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    // Sets or unsets all four variables in each row, so the values of the machine running the test
    // do not leak in. It must exist before endpoint_path reads them, and it restores them at the
    // end of the row.
    Environment env({{"SCRIVANE_RPC_ENDPOINT", row.endpoint}, {"APPDATA", row.appdata}, {"XDG_DATA_HOME", row.xdg}, {"HOME", row.home}});
    const EndpointPath p = endpoint_path();
    EXPECT_EQ(p.path, row.path) << row.endpoint.value_or("(unset)") << " " << row.home.value_or("(unset)");
    if (!row.path) {
      EXPECT_EQ(p.failure, "未设置 SCRIVANE_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 Scrivane 的 mcp-rpc.json");
    }
  }
}

}  // namespace
}  // namespace scrivane_mcp
