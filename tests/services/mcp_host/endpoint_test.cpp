// The endpoint in process: under load, concurrent keep-alive clients while
// idle connections hold sockets open, none of them failing; and its file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "mcp/dispatch.h"
#include "services/mcp_host/endpoint.h"
#include "support/app_fixture.h"

namespace scrivane::mcp_host {
namespace {

class McpEndpointLoad : public test::AppTest {};

TEST_F(McpEndpointLoad, EightClientsOfAThousandCallsBesideTwoHundredIdleConnectionsAllSucceed) {
  insert("INSERT INTO project (title) VALUES ('甲')");
  insert("INSERT INTO chapter (project_id, title, content) VALUES (1, '第一章', '潮水涨了又退')");
  auto endpoint = start_mcp_rpc_server(app().mcp_host(), mcp::mcp_tools());
  ASSERT_TRUE(endpoint);
  std::ifstream in(app().data_dir() / kEndpointFileName);
  std::stringstream text;
  text << in.rdbuf();
  const auto file = nlohmann::json::parse(text.str());
  const std::string token = file["token"], url = file["url"];
  const int port = std::stoi(url.substr(url.rfind(':') + 1));

  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(s);
  }

  std::atomic<int> errors{0}, done{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);  // head and body of a request go out without waiting for an ack
      client.set_read_timeout(30, 0);
      const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
      for (int i = 0; i < 1000; ++i) {
        auto res = client.Post("/mcp-rpc", headers, R"({"tool":"get_chapter","args":{"id":1}})", "application/json");
        if (!res || res->status != 200 || res->body.find(R"("ok":true)") == std::string::npos) ++errors;
        else ++done;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(done.load(), 8000);
  EXPECT_EQ(int_of("SELECT count(*) FROM mcp_audit WHERE tool = 'get_chapter' AND ok = 1"), 8000);
  for (int s : idle) ::close(s);
  endpoint.reset();
}

// The endpoint file cannot be written at start (its temporary name taken by
// a folder fails the write as a full disk does, also as root): the last
// run's file goes at once, so that bridges say the program is not running,
// and once the write can succeed the file names this run's endpoint.
TEST_F(McpEndpointLoad, AnEndpointFileThatCannotBeWrittenAtStartIsRemovedAndWrittenOnceItCan) {
  const auto file = app().data_dir() / kEndpointFileName;
  const std::string stale = endpoint_file_text("old-token", "http://127.0.0.1:9/mcp-rpc");
  std::ofstream(file, std::ios::binary) << stale;
  const auto blocker = app().data_dir() / fmt::format(".{}.{}.tmp", kEndpointFileName, ::getpid());
  std::filesystem::create_directories(blocker / "x");
  auto endpoint = start_mcp_rpc_server(app().mcp_host(), mcp::mcp_tools(), std::chrono::milliseconds(20));
  ASSERT_TRUE(endpoint);
  EXPECT_FALSE(std::filesystem::exists(file));

  std::filesystem::remove_all(blocker);
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = nlohmann::json::parse(text.str());
  const std::string token = doc["token"], url = doc["url"];
  EXPECT_NE(token, "old-token");
  httplib::Client client("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)));
  auto res = client.Post("/mcp-rpc", {{"Authorization", "Bearer " + token}}, R"({"tool":"list_projects","args":{}})",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find(R"("ok":true)"), std::string::npos) << res->body;
  endpoint.reset();
}

}  // namespace
}  // namespace scrivane::mcp_host
