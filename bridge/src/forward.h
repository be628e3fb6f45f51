// Forwarding one tool call to the desktop program: the endpoint file is found
// and read anew for every call, the call is posted to the loopback RPC route,
// and the reply becomes the tool result.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json_text.h"

namespace scrivane_mcp {

// The one HTTP client of the process: a pool of libcurl handles, each keeping
// its connection open for the next call that takes it.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  struct Reply {
    bool sent = false;    // false: the request was not made or sent
    long status = 0;
    std::string body;
    std::string failure;  // the client's description when !sent or the body was cut off
    bool connected = false;  // !sent: the connection was taken and closed before any answer
  };
  // POSTs body with the bearer token to a loopback http URL; no time limit.
  Reply post(const std::string& url, const std::string& token, const std::string& body);

 private:
  void* take();
  void give(void* handle);
  std::mutex mutex_;
  std::vector<void*> idle_;
};

struct BridgeServer {
  std::string source;
  std::unique_ptr<HttpClient> client;
};

struct ToolResult {
  std::string text;
  bool is_error = false;
  json to_json() const;
};

// The endpoint file's path as the environment names it, or the failure text.
struct EndpointPath {
  std::optional<std::string> path;
  std::string failure;
};
EndpointPath endpoint_path();

ToolResult forward_tool_call(const BridgeServer& server, const std::string& tool, const json& args);

// The tool result for a reply body (exposed for the tests).
ToolResult result_from_reply(const json& reply);

}  // namespace scrivane_mcp
