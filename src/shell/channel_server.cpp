#include "shell/channel_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace scrivane::shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kReadTimeout{5};
constexpr std::chrono::seconds kWriteTimeout{5};
constexpr std::chrono::seconds kKeepAlive{5};
constexpr std::chrono::milliseconds kStopCheck{100};

// The connection served on this thread: handlers reach it through here.
thread_local std::atomic<bool>* t_busy = nullptr;
thread_local bool t_close = false;

std::string address_of(const sockaddr_storage& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  port = 0;
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  return text;
}

std::string peer_of(int sock, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  return address_of(addr, port);
}

int wait_ms(Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
}

// A socket stream whose reads stop at the request's deadline: a peer that
// sends its head a line at a time cannot keep the connection for longer.
class DeadlineStream : public httplib::Stream {
 public:
  explicit DeadlineStream(int sock) : sock_(sock) {}

  void start_request() {
    deadline_ = Clock::now() + ChannelServer::kRequestDeadline;
    head_bytes_ = 0;
    line_bytes_ = 0;
    lines_ = 0;
    in_head_ = true;
    prev_ = 0;
  }
  bool has_buffered() const { return pos_ < len_; }

  bool is_readable() const override {
    if (has_buffered()) return true;
    const auto left = deadline_ - Clock::now();
    return left > Clock::duration::zero() && wait(POLLIN, std::min<Clock::duration>(left, kReadTimeout));
  }
  bool is_writable() const override { return wait(POLLOUT, kWriteTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      if (!is_readable()) return -1;
      const ssize_t n = recv(sock_, buffer_, sizeof buffer_, 0);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, len_ - pos_);
    if (in_head_) {
      n = head_part(n);
      if (n == 0) return -1;  // the head is over its cap
    }
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = peer_of(sock_, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = address_of(addr, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool wait(short events, Clock::duration timeout) const {
    pollfd p{sock_, events, 0};
    return poll(&p, 1, wait_ms(timeout)) > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }

  // How many of the next `n` buffered bytes may go out while the head is
  // read: up to its end (the first line that is only CR LF after the
  // request line, as the library reads it) and within the cap; 0 when the
  // cap is reached first.
  std::size_t head_part(std::size_t n) {
    std::size_t i = 0;
    while (i < n && in_head_) {
      if (head_bytes_ >= ChannelServer::kMaxHeadBytes) return i;
      const char c = buffer_[pos_ + i++];
      ++head_bytes_;
      const char before = prev_;
      prev_ = c;
      if (c != '\n') {
        ++line_bytes_;
        continue;
      }
      if (line_bytes_ == 1 && before == '\r' && lines_ > 0) in_head_ = false;
      ++lines_;
      line_bytes_ = 0;
    }
    return i;
  }

  int sock_;
  Clock::time_point deadline_ = Clock::now();
  std::size_t head_bytes_ = 0, line_bytes_ = 0, lines_ = 0;
  bool in_head_ = true;
  char prev_ = 0;
  char buffer_[4096];
  std::size_t pos_ = 0, len_ = 0;
};

// One thread per connection; shutdown waits for all of them.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    auto state = state_;
    {
      std::lock_guard lock(state->mu);
      ++state->running;
    }
    auto run = [state, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(state->mu);
      if (--state->running == 0) state->idle.notify_all();
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();  // no thread to be had: serve it here rather than leak the socket
    }
  }

  void shutdown() override {
    std::unique_lock lock(state_->mu);
    state_->idle.wait(lock, [&] { return state_->running == 0; });
  }

 private:
  // Shared with the threads, which may outlive the queue by their last unlock.
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    std::size_t running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

ChannelServer::ChannelServer() {
  new_task_queue = [] { return new ConnectionThreads; };
  set_payload_max_length(kMaxBodyBytes);
  // The page sends its commands over a few kept-alive connections.
  set_keep_alive_max_count(1000);
  // An error answer may leave its body unread: the connection ends with it
  // rather than read that body as the next request.
  set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    t_close = true;
    res.set_header("Connection", "close");
    return HandlerResponse::Unhandled;
  }));
}

int ChannelServer::bind_loopback() {
  const int port = bind_to_any_port("127.0.0.1");
  if (port > 0) ::listen(svr_sock_, SOMAXCONN);
  return port;
}

void ChannelServer::mark_busy() {
  if (t_busy) *t_busy = true;
}

bool ChannelServer::admit(int sock, Connections::iterator& at) {
  int port = 0;
  std::string client = peer_of(sock, port);
  std::lock_guard lock(mu_);
  while (true) {
    const auto counted = per_client_.find(client);
    const bool client_full = counted != per_client_.end() && counted->second >= kMaxConnectionsPerClient;
    if (!client_full && live_ < kMaxConnections) break;
    // The oldest connection of that client (or any, at the overall cap)
    // that has not been let in yet; its thread sees the shutdown and ends.
    auto victim = std::find_if(open_.begin(), open_.end(), [&](const Connection& c) {
      return c.sock >= 0 && !c.busy && (!client_full || c.client == client);
    });
    if (victim == open_.end()) return false;
    ::shutdown(victim->sock, SHUT_RDWR);
    victim->sock = -1;  // given way: no longer counted
    if (auto it = per_client_.find(victim->client); --it->second == 0) per_client_.erase(it);
    --live_;
  }
  ++per_client_[client];
  ++live_;
  at = open_.emplace(open_.end(), sock, std::move(client));
  return true;
}

void ChannelServer::leave(Connections::iterator at) {
  std::lock_guard lock(mu_);
  if (at->sock >= 0) {
    auto it = per_client_.find(at->client);
    if (it != per_client_.end() && --it->second == 0) per_client_.erase(it);
    --live_;
  }
  open_.erase(at);
}

bool ChannelServer::process_and_close_socket(socket_t sock) {
  Connections::iterator self;
  bool ok = false;
  if (admit(sock, self)) {
    // Head and body go out in separate writes: without this the body waits
    // for the peer's delayed acknowledgement of the head (about 40 ms).
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    DeadlineStream stream(sock);
    t_busy = &self->busy;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
      self->busy = false;
      // Waits for the next request in short steps, so that a stop is seen.
      bool ready = stream.has_buffered();
      for (auto until = Clock::now() + kKeepAlive; !ready && svr_sock_ != INVALID_SOCKET && Clock::now() < until;) {
        pollfd p{sock, POLLIN, 0};
        ready = poll(&p, 1, wait_ms(kStopCheck)) > 0;
      }
      if (!ready || svr_sock_ == INVALID_SOCKET) break;
      t_close = false;
      stream.start_request();
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed || t_close) break;
    }
    t_busy = nullptr;
    leave(self);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace scrivane::shell
