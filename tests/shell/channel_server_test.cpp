// The channel's slots in process: commands that hold every slot make a new
// connection wait, not fail, and streams take no command slot.
#include "shell/channel_server.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scrivane::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Handlers that hold their connection until released.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t inside = 0, released = 0;

  void enter_and_wait() {
    std::unique_lock lock(mu);
    const std::size_t ticket = inside++;
    cv.notify_all();
    cv.wait(lock, [&] { return released > ticket; });
  }
  bool wait_inside(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 60s, [&] { return inside >= n; });
  }
  void release(std::size_t n) {
    std::lock_guard lock(mu);
    released += n;
    cv.notify_all();
  }
};

class Server {
 public:
  Server() {
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      ChannelServer::mark_busy();
      commands_.enter_and_wait();
      res.set_content("slow", "text/plain");
    });
    server_.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
      if (!ChannelServer::mark_stream()) {
        res.status = 503;
        return;
      }
      streams_.enter_and_wait();
      res.set_content("stream", "text/plain");
    });
    server_.Get("/fast", [](const httplib::Request&, httplib::Response& res) {
      ChannelServer::mark_busy();
      res.set_content("fast", "text/plain");
    });
    server_.Get("/json", [](const httplib::Request&, httplib::Response& res) {
      ChannelServer::mark_busy();
      res.set_content("[" + std::string(4000, '1') + "]", "application/json");
    });
    port_ = server_.bind_loopback();
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Server() {
    commands_.release(100000);
    streams_.release(100000);
    server_.stop();
    thread_.join();
  }

  // A connection with `path` requested on it.
  int request(const std::string& path, const std::string& headers = "") const {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    const std::string r = "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
    if (send(s, r.data(), r.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(r.size())) return -1;
    return s;
  }

  int port_ = 0;
  Gate commands_, streams_;

 private:
  ChannelServer server_;
  std::thread thread_;
};

// What arrives within `timeout`; `closed` tells whether the peer ended.
std::string read_some(int s, std::chrono::milliseconds timeout, bool& closed) {
  std::string in;
  closed = false;
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until && in.find("\r\n\r\n") == std::string::npos) {
    pollfd p{s, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (poll(&p, 1, static_cast<int>(std::max<long>(left, 1))) <= 0) break;
    char buf[4096];
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    in.append(buf, static_cast<std::size_t>(n));
  }
  return in;
}

TEST(ChannelSlots, ANewConnectionWaitsForABusySlot) {
  Server server;
  ASSERT_GT(server.port_, 0);
  std::vector<int> held;
  for (std::size_t i = 0; i < ChannelServer::kMaxConnectionsPerClient; ++i) held.push_back(server.request("/slow"));
  ASSERT_TRUE(server.commands_.wait_inside(held.size()));

  const int waiting = server.request("/fast");
  ASSERT_GE(waiting, 0);
  bool closed = false;
  EXPECT_EQ(read_some(waiting, 500ms, closed), "");
  EXPECT_FALSE(closed) << "refused instead of waiting";

  server.commands_.release(1);
  const std::string reply = read_some(waiting, 30s, closed);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  close(waiting);
  for (int s : held) close(s);
}

TEST(ChannelSlots, StreamsLeaveTheCommandSlotsFree) {
  Server server;
  ASSERT_GT(server.port_, 0);
  std::vector<int> streams;
  const std::size_t n = ChannelServer::kMaxConnectionsPerClient + 72;
  for (std::size_t i = 0; i < n; ++i) streams.push_back(server.request("/stream"));
  ASSERT_TRUE(server.streams_.wait_inside(n));
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    const int s = server.request("/fast");
    bool closed = false;
    const std::string reply = read_some(s, 30s, closed);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_LT(Clock::now() - start, 1s);
    close(s);
  }
  // Past the streams' own cap a stream is refused, not the commands.
  std::vector<int> more;
  for (std::size_t i = n; i < ChannelServer::kMaxStreamsPerClient; ++i) more.push_back(server.request("/stream"));
  ASSERT_TRUE(server.streams_.wait_inside(ChannelServer::kMaxStreamsPerClient));
  const int over = server.request("/stream");
  bool closed = false;
  const std::string refused = read_some(over, 30s, closed);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  close(over);
  for (int s : streams) close(s);
  for (int s : more) close(s);
}

// The peer is on this machine: an answer goes out as it is, whatever
// encodings the peer would take (the library would brotli it at its slowest).
TEST(ChannelAnswers, AreNeverCompressed) {
  Server server;
  ASSERT_GT(server.port_, 0);
  for (const char* accept : {"Accept-Encoding: br, gzip, deflate\r\n", "accept-encoding: gzip\r\n", ""}) {
    const int s = server.request("/json", accept);
    std::string reply;
    for (auto until = Clock::now() + 30s; Clock::now() < until && reply.find("11]") == std::string::npos;) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[8192];
      const ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    close(s);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_EQ(reply.find("Content-Encoding"), std::string::npos) << accept;
    EXPECT_NE(reply.find("Content-Length: 4002\r\n"), std::string::npos) << accept;
    EXPECT_NE(reply.find("\r\n\r\n[" + std::string(4000, '1') + "]"), std::string::npos) << accept;
  }
}

}  // namespace
}  // namespace scrivane::shell
