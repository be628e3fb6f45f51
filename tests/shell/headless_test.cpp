// The headless command channel under hostile peers on loopback: slow
// connections, many event streams, bodies without a token, oversized and
// deeply nested bodies. The program is started as a child process.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace scrivane::shell {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class HeadlessProgram {
 public:
  HeadlessProgram() {
    const char* override_bin = std::getenv("SCRIVANE_HEADLESS_BIN");
    const std::string bin = override_bin ? override_bin : SCRIVANE_BIN;
    if (bin.empty()) return;
    const std::string home = dir_.path().string();
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_DATA_HOME", home.c_str(), 1);
      execl(bin.c_str(), bin.c_str(), "--headless", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    auto first = nlohmann::json::parse(line, nullptr, false);
    if (!first.is_object()) return;
    token_ = first.value("token", "");
    const std::string url = first.value("url", "");
    port_ = std::atoi(url.c_str() + url.find(':', 7) + 1);
  }
  ~HeadlessProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(100ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path data_dir() const { return dir_.path() / "com.scrivane.app"; }

  long rss_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
  }

 private:
  test::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

int connect_to(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool send_all(int s, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What arrives until the peer closes, the response is whole, or `timeout`.
std::string read_reply(int s, std::chrono::milliseconds timeout) {
  std::string in;
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    pollfd p{s, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (poll(&p, 1, static_cast<int>(std::max<long>(left, 1))) <= 0) break;
    char buf[8192];
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    const auto head_end = in.find("\r\n\r\n");
    const auto length_at = in.find("Content-Length: ");
    if (head_end != std::string::npos && length_at != std::string::npos && length_at < head_end) {
      const std::size_t length = std::strtoul(in.c_str() + length_at + 16, nullptr, 10);
      if (in.size() >= head_end + 4 + length) break;
    }
  }
  return in;
}

// Reads from `s` until `done` holds of what has come, the peer closes or
// the time is up.
std::string read_until(int s, Clock::duration timeout, const std::function<bool(const std::string&)>& done) {
  std::string in;
  for (const auto until = Clock::now() + timeout; !done(in) && Clock::now() < until;) {
    pollfd pf{s, POLLIN, 0};
    if (poll(&pf, 1, 500) <= 0) continue;
    char buf[512];
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  return in;
}

std::string invoke_request(const HeadlessProgram& p, const std::string& body, bool with_token = true) {
  std::string r = "POST /__scrivane/invoke HTTP/1.1\r\nHost: " + p.host() + "\r\nContent-Type: application/json\r\n";
  if (with_token) r += "X-Scrivane-Token: " + p.token() + "\r\n";
  return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One command over a fresh connection: its reply and how long it took.
std::pair<std::string, Clock::duration> timed_command(const HeadlessProgram& p) {
  const auto start = Clock::now();
  const int s = connect_to(p.port());
  if (s < 0) return {"", Clock::now() - start};
  send_all(s, invoke_request(p, R"({"cmd":"get_config","args":{"key":"theme"}})"));
  std::string reply = read_reply(s, 5s);
  close(s);
  return {reply, Clock::now() - start};
}

void expect_command_answers_within_a_second(const HeadlessProgram& p, const char* when) {
  auto [reply, took] = timed_command(p);
  EXPECT_NE(reply.find(R"({"ok":true,"data":"light"})"), std::string::npos) << when << ": " << reply;
  EXPECT_LT(took, 1s) << when;
}

TEST(HeadlessChannel, SlowPeersAndEventStreamsLeaveCommandsAnswering) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  expect_command_answers_within_a_second(p, "at the start");

  // 200 peers that send a header line every 2 s and never finish.
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    const int s = connect_to(p.port());
    ASSERT_GE(s, 0);
    send_all(s, "GET / HTTP/1.1\r\nHost: " + p.host() + "\r\n");
    slow.push_back(s);
  }
  const auto slow_start = Clock::now();
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    for (int line = 0; !stop; ++line) {
      for (int s : slow) send_all(s, "X-Slow-" + std::to_string(line) + ": 1\r\n");
      for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  // 70 open event streams.
  std::vector<int> streams;
  for (int i = 0; i < 70; ++i) {
    const int s = connect_to(p.port());
    ASSERT_GE(s, 0);
    send_all(s, "GET /__scrivane/events?token=" + p.token() + " HTTP/1.1\r\nHost: " + p.host() + "\r\n\r\n");
    streams.push_back(s);
  }
  std::this_thread::sleep_for(3s);
  for (int i = 0; i < 3; ++i) expect_command_answers_within_a_second(p, "under the probe");

  // The request deadline ends the slow peers.
  std::this_thread::sleep_until(slow_start + 12s);
  stop = true;
  drip.join();
  std::size_t ended = 0;
  for (int s : slow) {
    // Whatever the program answered, it has closed the connection.
    read_reply(s, 200ms);
    char c;
    if (recv(s, &c, 1, MSG_DONTWAIT) == 0) ++ended;
    close(s);
  }
  EXPECT_EQ(ended, slow.size());
  for (int s : streams) close(s);
  expect_command_answers_within_a_second(p, "after the probe");
}

// A response's head, lower-cased, and its body.
std::pair<std::string, std::string> split_reply(const std::string& reply) {
  const auto end = reply.find("\r\n\r\n");
  std::string head = reply.substr(0, end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {head, end == std::string::npos ? "" : reply.substr(end + 4)};
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(HeadlessChannel, RepliesGoOutAsTheyAreAndAssetsCompressedOnce) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  // All on one kept-alive connection.
  const int s = connect_to(p.port());
  ASSERT_GE(s, 0);
  auto get = [&](const std::string& accept) {
    send_all(s, "GET / HTTP/1.1\r\nHost: " + p.host() + "\r\nAccept-Encoding: " + accept + "\r\n\r\n");
    return split_reply(read_reply(s, 5s));
  };
  struct Case {
    const char* accept;
    bool brotli;
  } cases[] = {{"gzip, deflate, br", true}, {"br;q=1.0", true}, {"br;q=0, gzip", false}, {"gzip", false}};
  for (const auto& c : cases) {
    auto [head, body] = get(c.accept);
    EXPECT_EQ(head.rfind("http/1.1 200", 0), 0u) << c.accept;
    EXPECT_EQ(count_of(head, "content-encoding:"), c.brotli ? 1u : 0u) << c.accept << "\n" << head;
    if (!c.brotli) EXPECT_EQ(body.rfind("<!", 0), 0u) << c.accept;
  }
  for (int i = 0; i < 3; ++i) {
    std::string r = "POST /__scrivane/invoke HTTP/1.1\r\nHost: " + p.host() + "\r\nAccept-Encoding: gzip, br\r\n" +
                    "X-Scrivane-Token: " + p.token() + "\r\n";
    const std::string body = R"({"cmd":"get_config","args":{"key":"theme"}})";
    send_all(s, r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    auto [head, reply] = split_reply(read_reply(s, 5s));
    EXPECT_EQ(head.find("content-encoding"), std::string::npos) << head;
    EXPECT_EQ(reply, R"({"ok":true,"data":"light"})");
  }
  close(s);
}

// A stream starts with the number of the events before it, and an answer
// carries the number of the last event emitted before it: the page orders
// the two connections by them.
TEST(HeadlessChannel, EventStreamsAndAnswersCarryTheEventNumbers) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  const int events = connect_to(p.port());
  ASSERT_GE(events, 0);
  send_all(events, "GET /__scrivane/events?token=" + p.token() + " HTTP/1.1\r\nHost: " + p.host() + "\r\n\r\n");
  const std::string stream = read_until(events, 10s, [](const std::string& in) {
    const auto data = in.find("data: ");
    return data != std::string::npos && in.find("\n\n", data) != std::string::npos;
  });
  EXPECT_NE(stream.find("data: {\"seq\":0}\n\n"), std::string::npos) << stream;
  const int s = connect_to(p.port());
  ASSERT_GE(s, 0);
  send_all(s, invoke_request(p, R"({"cmd":"get_config","args":{"key":"theme"}})"));
  auto [head, reply] = split_reply(read_reply(s, 5s));
  EXPECT_NE(head.find("\r\nx-scrivane-events: 0"), std::string::npos) << head;
  EXPECT_EQ(reply, R"({"ok":true,"data":"light"})");
  close(s);
  close(events);
}

TEST(HeadlessChannel, HeadsAreCappedInBytesAsWellAsTime) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  const std::string line = "X-Flood: " + std::string(1000, 'a') + "\r\n";
  // Just under the cap in all, with the token: answered as usual.
  std::string filler;
  while (filler.size() + line.size() < 60 * 1024) filler += line;
  {
    const int s = connect_to(p.port());
    ASSERT_GE(s, 0);
    std::string request = invoke_request(p, R"({"cmd":"get_config","args":{"key":"theme"}})");
    request.insert(request.find("\r\n") + 2, filler);
    send_all(s, request);
    const std::string reply = read_reply(s, 5s);
    close(s);
    EXPECT_NE(reply.find(R"({"ok":true,"data":"light"})"), std::string::npos) << reply.substr(0, 200);
  }

  // A flood of header lines without a token: refused once past the cap, long
  // before the deadline, and nothing of it stays in memory.
  const long before = p.rss_kb();
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += line;
  for (int i = 0; i < 4; ++i) {
    const int s = connect_to(p.port());
    ASSERT_GE(s, 0);
    const auto start = Clock::now();
    send_all(s, "GET /__scrivane/events HTTP/1.1\r\nHost: " + p.host() + "\r\n");
    int sent_mb = 0;
    while (sent_mb < 200 && send_all(s, chunk)) ++sent_mb;
    // What the socket buffers hold, no more: the server stopped reading.
    EXPECT_LT(sent_mb, 20) << "the flood was read on";
    const std::string reply = read_reply(s, 2s);
    EXPECT_TRUE(reply.empty() || reply.rfind("HTTP/1.1 400", 0) == 0) << reply.substr(0, 200);
    EXPECT_LT(Clock::now() - start, 4s) << "refused by the deadline, not the cap";
    close(s);
  }
  EXPECT_LT(p.rss_kb() - before, 20 * 1024);
  expect_command_answers_within_a_second(p, "after the floods");
}

TEST(HeadlessChannel, EventStreamsPastTheCommandSlotsLeaveCommandsAnswering) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  std::vector<int> streams;
  for (int i = 0; i < 160; ++i) {
    const int s = connect_to(p.port());
    ASSERT_GE(s, 0);
    send_all(s, "GET /__scrivane/events?token=" + p.token() + " HTTP/1.1\r\nHost: " + p.host() + "\r\n\r\n");
    streams.push_back(s);
  }
  // Every stream has its head back: all are open at once.
  for (int s : streams) {
    const std::string head =
        read_until(s, 30s, [](const std::string& in) { return in.find("\r\n\r\n") != std::string::npos; });
    ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
  }
  for (int i = 0; i < 3; ++i) expect_command_answers_within_a_second(p, "with 160 event streams open");
  for (int s : streams) close(s);
}

// The media route answers ranges itself: the part's own Content-Range, 416
// with the file's length, ends past the file cut to it, one part at most
// 8 MiB, several ranges answered with the whole file.
TEST(HeadlessChannel, MediaRangesFollowTheFile) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  const auto folder = p.data_dir() / "storyboard_videos" / "1";
  std::filesystem::create_directories(folder);
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  std::ofstream(folder / "clip.mp4", std::ios::binary) << bytes;
  std::filesystem::path big = folder / "big.mp4";
  std::ofstream(big).close();
  std::filesystem::resize_file(big, 20u << 20);

  // A connection each: an error answer ends its connection.
  auto get = [&](const std::filesystem::path& file, const std::string& range) {
    const int s = connect_to(p.port());
    std::string r = "GET /__scrivane/media" + file.string() + "?token=" + p.token() + " HTTP/1.1\r\nHost: " +
                    p.host() + "\r\n";
    if (!range.empty()) r += "Range: " + range + "\r\n";
    send_all(s, r + "\r\n");
    auto reply = split_reply(read_reply(s, 10s));
    close(s);
    return reply;
  };
  struct Case {
    const char* range;
    const char* status;
    const char* content_range;  // "" when there is none
    std::size_t from, length;
  } cases[] = {
      {"bytes=10-19", "206", "bytes 10-19/1000", 10, 10},
      {"bytes=-5", "206", "bytes 995-999/1000", 995, 5},
      {"bytes=990-", "206", "bytes 990-999/1000", 990, 10},
      {"bytes=0-18446744073709551615", "206", "bytes 0-999/1000", 0, 1000},
      {"bytes=0-99999999999999999999999", "206", "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", "416", "bytes */1000", 0, 0},
      {"bytes=99999999999999999999-", "416", "bytes */1000", 0, 0},
      {"bytes=0-1,5-6", "200", "", 0, 1000},
      {"bytes=5-2", "200", "", 0, 1000},
      {"items=0-1", "200", "", 0, 1000},
      {"bytes=abc", "200", "", 0, 1000},
  };
  for (const auto& c : cases) {
    auto [head, body] = get(folder / "clip.mp4", c.range);
    EXPECT_EQ(head.rfind(std::string("http/1.1 ") + c.status, 0), 0u) << c.range << "\n" << head;
    const std::string want = *c.content_range ? std::string("content-range: ") + c.content_range : "";
    if (*c.content_range) EXPECT_NE(head.find(want), std::string::npos) << c.range << "\n" << head;
    EXPECT_EQ(count_of(head, "content-range:"), *c.content_range ? 1u : 0u) << c.range << "\n" << head;
    EXPECT_EQ(head.find("multipart"), std::string::npos) << c.range;
    if (std::string(c.status) != "416") EXPECT_EQ(body, bytes.substr(c.from, c.length)) << c.range;
  }
  auto [head, body] = get(big, "bytes=0-");
  EXPECT_EQ(head.rfind("http/1.1 206", 0), 0u) << head;
  EXPECT_NE(head.find("content-range: bytes 0-8388607/20971520"), std::string::npos) << head;
  EXPECT_EQ(body.size(), 8u << 20);
}

TEST(HeadlessChannel, BodiesAreRefusedBeforeTheyAreRead) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  const std::string big = "Content-Length: 100000000\r\n\r\n";
  struct Case {
    const char* name;
    std::string head;  // sent without the body it announces
    const char* status;
  } cases[] = {
      {"no token", "POST /__scrivane/invoke HTTP/1.1\r\nHost: " + p.host() + "\r\n" + big, "HTTP/1.1 401"},
      {"wrong token", "POST /__scrivane/invoke HTTP/1.1\r\nHost: " + p.host() + "\r\nX-Scrivane-Token: x\r\n" + big,
       "HTTP/1.1 401"},
      {"other path", "PUT /x HTTP/1.1\r\nHost: " + p.host() + "\r\n" + big, "HTTP/1.1 404"},
      {"foreign host", "POST /__scrivane/invoke HTTP/1.1\r\nHost: evil.example\r\n" + big, "HTTP/1.1 403"},
      {"too large", "POST /__scrivane/invoke HTTP/1.1\r\nHost: " + p.host() + "\r\nX-Scrivane-Token: " + p.token() +
                        "\r\nContent-Length: 1000000000\r\n\r\n",
       "HTTP/1.1 413"},
  };
  for (const auto& c : cases) {
    const int s = connect_to(p.port());
    ASSERT_GE(s, 0);
    send_all(s, c.head);
    const auto start = Clock::now();
    const std::string reply = read_reply(s, 2s);
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.name << ": " << reply;
    EXPECT_LT(Clock::now() - start, 1s) << c.name;
    close(s);
  }

  // Bodies sent in full without a token do not stay in memory.
  const long before = p.rss_kb();
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 5; ++i) {
    const int s = connect_to(p.port());
    send_all(s, "POST /__scrivane/invoke HTTP/1.1\r\nHost: " + p.host() + "\r\n" + big);
    for (int mb = 0; mb < 100 && send_all(s, chunk); ++mb) {
    }
    close(s);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(p.rss_kb() - before, 50 * 1024);

  // A depth bomb with the token is refused and the program still answers.
  const std::string bomb = std::string(100000, '[') + std::string(100000, ']');
  const int s = connect_to(p.port());
  send_all(s, invoke_request(p, R"({"cmd":"create_bible_from_draft","args":{"projectId":1,"draft":)" + bomb + "}}"));
  const std::string reply = read_reply(s, 5s);
  close(s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply.substr(0, 200);
  EXPECT_NE(reply.find("JSON 嵌套层数超过 128 层"), std::string::npos);
  expect_command_answers_within_a_second(p, "after the bomb");

  // A repeated key at any depth, or a key the channel or the command does not
  // take, is refused and runs nothing: the last `cmd` used to run.
  const struct {
    std::string body, answer;
  } refused[] = {
      {R"({"cmd":"list_projects","cmd":"create_project","args":{"input":{"title":"A"}}})", "duplicate field `cmd`"},
      {R"({"cmd":"create_project","args":{"input":{"title":"A","title":"B"}}})", "duplicate field `title`"},
      {R"({"cmd":"create_project","args":{"input":{"title":"A"}},"then":1})",
       "unknown field `then`, expected one of `cmd`, `args`"},
      {R"({"cmd":"create_project","args":{"input":{"title":"A"},"extra":1}})",
       "unknown field `extra`, expected one of `input`"},
  };
  for (const auto& r : refused) {
    const int c = connect_to(p.port());
    send_all(c, invoke_request(p, r.body));
    const std::string answer = read_reply(c, 5s);
    close(c);
    EXPECT_NE(answer.find(r.answer), std::string::npos) << r.body << " -> " << answer.substr(0, 300);
  }
  const int c = connect_to(p.port());
  send_all(c, invoke_request(p, R"({"cmd":"list_projects"})"));
  const std::string listed = read_reply(c, 5s);
  close(c);
  EXPECT_NE(listed.find(R"({"ok":true,"data":)"), std::string::npos) << listed.substr(0, 300);
  EXPECT_EQ(listed.find(R"("title":"A")"), std::string::npos) << listed.substr(0, 300);
  EXPECT_EQ(listed.find(R"("title":"B")"), std::string::npos) << listed.substr(0, 300);
}

}  // namespace
}  // namespace scrivane::shell

namespace scrivane::shell {
namespace {

std::string post(const HeadlessProgram& p, const std::string& path, const std::string& body, bool with_token = true) {
  std::string r = "POST " + path + " HTTP/1.1\r\nHost: " + p.host() + "\r\nContent-Type: application/json\r\n";
  if (with_token) r += "X-Scrivane-Token: " + p.token() + "\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const int s = connect_to(p.port());
  send_all(s, r);
  std::string reply = read_reply(s, 5s);
  close(s);
  return reply;
}

TEST(HeadlessChannel, FileDialogsTakeTheQueuedChoices) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  const std::string open = R"({"cmd":"dialog_open","args":{"options":{}}})";
  EXPECT_EQ(post(p, "/__scrivane/file-choice", R"({"answer":"/x"})", false).rfind("HTTP/1.1 401", 0), 0u);
  EXPECT_NE(post(p, "/__scrivane/file-choice", R"({"paths":1})").find("HTTP/1.1 400"), std::string::npos);
  post(p, "/__scrivane/file-choice", R"({"answer":["/a","/b"]})");
  post(p, "/__scrivane/file-choice", R"({"answer":"/c.txt"})");
  EXPECT_NE(post(p, "/__scrivane/invoke", open).find(R"({"ok":true,"data":["/a","/b"]})"), std::string::npos);
  EXPECT_NE(post(p, "/__scrivane/invoke", R"({"cmd":"dialog_save","args":{}})").find(R"({"ok":true,"data":"/c.txt"})"),
            std::string::npos);
  // A queued null is a cancelled dialog; with nothing queued there is no dialog.
  post(p, "/__scrivane/file-choice", R"({"answer":null})");
  EXPECT_NE(post(p, "/__scrivane/invoke", open).find(R"({"ok":true,"data":null})"), std::string::npos);
  EXPECT_NE(post(p, "/__scrivane/invoke", open).find(R"({"ok":true,"data":{"noDialog":true}})"), std::string::npos);
}

// Whether the program has a library mapped whose file name starts with `name`.
bool maps_library(const HeadlessProgram& p, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(p.pid()) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/" + name) != std::string::npos) return true;
  return false;
}

TEST(HeadlessChannel, ImageAndAudioLibrariesLoadOnFirstUse) {
  HeadlessProgram p;
  if (std::string(SCRIVANE_BIN).empty()) GTEST_SKIP() << "the program is not built";
  ASSERT_GT(p.port(), 0);
  // Start-up maps neither; a function missing from the lazily bound ones would bring its library back.
  for (const char* lib : {"libvips", "libavformat", "libavcodec", "libgobject"})
    EXPECT_FALSE(maps_library(p, lib)) << lib << " is loaded at start-up";
  // One second of 8 kHz 16-bit mono sound, probed through FFmpeg.
  test::TempDir dir;
  const auto wav = dir.path() / "one_second.wav";
  {
    auto le = [](std::string& out, std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const std::uint32_t data = 16000;
    std::string bytes = "RIFF";
    le(bytes, 36 + data, 4);
    bytes += "WAVEfmt ";
    // PCM, one channel, the rate, bytes per second, bytes per frame, bits per sample.
    for (auto [v, n] : {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4}, {16000u, 4}, {2u, 2}, {16u, 2}}) le(bytes, v, n);
    bytes += "data";
    le(bytes, data, 4);
    bytes.append(data, '\0');
    std::ofstream(wav, std::ios::binary) << bytes;
  }
  const nlohmann::json args = {{"paths", {wav.string()}}};
  const std::string reply =
      post(p, "/__scrivane/invoke", nlohmann::json{{"cmd", "probe_audio_files"}, {"args", args}}.dump());
  EXPECT_NE(reply.find(R"("ok":true,"duration_ms":1000)"), std::string::npos) << reply;
  EXPECT_TRUE(maps_library(p, "libavformat"));
}

}  // namespace
}  // namespace scrivane::shell
