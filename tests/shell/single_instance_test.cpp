/*
 * Runs the single-instance probe over real loopback sockets. RunningInstance takes the part of the
 * first launch: it keeps the listening socket its own probe returned and serves it on a thread. On
 * each connection the listener sends a 28-byte tag and runs the callback once the peer has
 * answered with a byte; the tests play that peer through a second probe or a raw socket. The last
 * test swaps the sides and puts foreign servers in front of the probe. The time limits are checked
 * as well.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/single_instance.h"

namespace scrivane::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = ProbeOutcome::Kind;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A loopback socket listening on a port the system picked.
int listen_anywhere(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  // Port 0 let bind choose, so the chosen number has to be read back from the socket.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Closes the socket again so that the probe can bind the port itself.
std::uint16_t free_port() {
  std::uint16_t port;
  ::close(listen_anywhere(port));
  return port;
}

int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// The running instance: the probe's listening socket served on its own thread.
struct RunningInstance {
  std::uint16_t port = free_port();
  std::atomic<int> shown{0};
  int fd = -1;
  std::thread thread;

  RunningInstance() {
    ProbeOutcome first = probe_single_instance(port);
    EXPECT_EQ(first.kind, Kind::Listening);
    fd = first.listen_fd;
    thread = std::thread([this] { on_second_instance(fd, [this] { ++shown; }); });
  }
  ~RunningInstance() {
    ::shutdown(fd, SHUT_RDWR);  // ends the accept loop
    // Joined before the close, since the thread uses `fd` until its accept loop ends.
    thread.join();
    ::close(fd);
  }
  // Waits for exactly `n`; the count covers the instance's whole life, so a second hand-over is
  // waited for as 2.
  bool wait_shown(int n) {
    for (auto end = Clock::now() + 2s; Clock::now() < end; std::this_thread::sleep_for(5ms))
      if (shown == n) return true;
    return shown == n;
  }
};

TEST(SingleInstance, LaterLaunchesHandOverToTheRunningOne) {
  RunningInstance running;
  auto start = Clock::now();
  EXPECT_EQ(probe_single_instance(running.port).kind, Kind::HandedOver);
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_TRUE(running.wait_shown(1));

  // Any answer byte counts, not only 1.
  int peer = connect_to(running.port);
  char tag[28];
  ASSERT_EQ(::recv(peer, tag, sizeof tag, MSG_WAITALL), 28);
  EXPECT_EQ(std::string_view(tag, 28), kSingleInstanceTag);
  ::send(peer, "\x7f", 1, MSG_NOSIGNAL);
  ::close(peer);
  EXPECT_TRUE(running.wait_shown(2));
}

TEST(SingleInstance, PeerThatNeverAnswersIsDroppedAndTheNextIsServed) {
  RunningInstance running;
  int silent = connect_to(running.port);
  char buf[64];
  ASSERT_EQ(::recv(silent, buf, 28, MSG_WAITALL), 28);
  // Timed from the tag's arrival, so the 600 ms are the listener's wait for an answer.
  auto start = Clock::now();
  EXPECT_EQ(::recv(silent, buf, sizeof buf, 0), 0);  // closed by the listener after its time-out
  EXPECT_GT(Clock::now() - start, 600ms);
  ::close(silent);
  EXPECT_EQ(running.shown, 0);
  EXPECT_EQ(probe_single_instance(running.port).kind, Kind::HandedOver);
  EXPECT_TRUE(running.wait_shown(1));
}

// Something else on the port: the launch starts as a normal instance without guard.
TEST(SingleInstance, ForeignServerOnThePortMeansStartingWithoutGuard) {
  struct Case {
    const char* name;
    std::string greeting;
    bool close_at_once;
    // A silent server makes the probe wait out its time limit. Twenty-eight wrong bytes are as
    // long as the tag, so they can be refused at once.
    std::chrono::milliseconds at_least, at_most;
  } cases[] = {
      {"silent", "", false, 750ms, 1500ms},
      {"28 other bytes", std::string(28, 'x'), false, 0ms, 500ms},
      {"closes at once", "", true, 0ms, 500ms},
  };
  for (const auto& c : cases) {
    std::uint16_t port;
    int server = listen_anywhere(port);
    std::thread peer([&] {
      int fd = ::accept(server, nullptr, nullptr);
      if (!c.greeting.empty()) ::send(fd, c.greeting.data(), c.greeting.size(), MSG_NOSIGNAL);
      char b;
      if (!c.close_at_once) ::recv(fd, &b, 1, 0);  // until the launch gives up and closes
      ::close(fd);
    });
    auto start = Clock::now();
    ProbeOutcome out = probe_single_instance(port);
    // Taken before the join, so the peer's own ending is not counted.
    auto took = Clock::now() - start;
    peer.join();
    ::close(server);
    EXPECT_EQ(out.kind, Kind::WithoutListener) << c.name;
    EXPECT_GE(took, c.at_least) << c.name;
    EXPECT_LE(took, c.at_most) << c.name;
  }
}

}  // namespace
}  // namespace scrivane::shell
