#include "shared/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace scrivane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kReadTimeout{5};
constexpr std::chrono::seconds kWriteTimeout{5};
constexpr std::chrono::milliseconds kStopCheck{100};

// The connection served on this thread: handlers reach it through here.
thread_local LoopbackServer* t_server = nullptr;
thread_local void* t_connection = nullptr;
thread_local bool t_close = false;
// The request's body grew past the cap: its answer is 413.
thread_local bool t_body_over = false;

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

void set_cork(int sock, bool on) {
  const int value = on ? 1 : 0;
  setsockopt(sock, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

int wait_ms(Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
}

// One end of a connection: its address and port.
struct SocketEnd {
  std::string ip;
  int port = 0;
};

// A socket stream whose reads stop at the request's deadline: a peer that
// sends its head a line at a time cannot keep the connection for longer.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int sock, const LoopbackServer::Limits& limits) : sock_(sock), limits_(limits) {}

  void start_request() {
    deadline_ = Clock::now() + limits_.request_deadline;
    body_bytes_ = 0;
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
      // What has arrived is taken without a wait first: a request usually
      // has by the time its connection is woken.
      if (Clock::now() >= deadline_) return -1;
      ssize_t n = recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!is_readable()) return -1;
        n = recv(sock_, buffer_, sizeof buffer_, 0);
      }
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, len_ - pos_);
    if (in_head_) {
      n = head_part(n);
      if (n == 0) return -1;  // the head is over its cap
    } else {
      // Whatever frames the body (a length, chunks, the connection's end),
      // no more of it is read than the cap: chunks count with their framing.
      if (body_bytes_ + n > limits_.max_body_bytes) {
        t_body_over = true;
        return -1;
      }
      body_bytes_ += n;
    }
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    // Only a full send buffer waits, and then for at most the write timeout.
    const ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    if (!is_writable()) return -1;
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  // Asked for on every request; a connection's ends never change.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (!remote_) {
      remote_.emplace();
      remote_->ip = peer_of(sock_, remote_->port);
    }
    ip = remote_->ip;
    port = remote_->port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (!local_) {
      local_.emplace();
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) local_->ip = address_of(addr, local_->port);
    }
    ip = local_->ip;
    port = local_->port;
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
      if (head_bytes_ >= limits_.max_head_bytes) return i;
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

  mutable std::optional<SocketEnd> remote_, local_;
  int sock_;
  const LoopbackServer::Limits& limits_;
  Clock::time_point deadline_ = Clock::now();
  std::size_t head_bytes_ = 0, line_bytes_ = 0, lines_ = 0, body_bytes_ = 0;
  bool in_head_ = true;
  char prev_ = 0;
  char buffer_[4096];
  std::size_t pos_ = 0, len_ = 0;
};

// Passes a request on as it arrives, except that a "Range" header line of
// its head reaches the library under LoopbackServer::kRangeHeader, and an
// "Accept-Encoding" line under LoopbackServer::kAcceptEncodingHeader. The head
// is read a byte at a time from the buffered stream below, so nothing of
// the body or of the next request is taken early.
class RangeAsideStream : public httplib::Stream {
 public:
  explicit RangeAsideStream(DeadlineStream& inner) : inner_(inner) {}

  void start_request() {
    inner_.start_request();
    in_head_ = true;
    line_start_ = true;
  }
  bool has_buffered() const { return pos_ < line_.size() || inner_.has_buffered(); }

  bool is_readable() const override { return pos_ < line_.size() || inner_.is_readable(); }
  bool is_writable() const override { return inner_.is_writable(); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == line_.size()) {
      if (!in_head_) return inner_.read(ptr, size);
      if (const ssize_t n = next_line(); n <= 0) return n;
    }
    const std::size_t n = std::min(size, line_.size() - pos_);
    std::memcpy(ptr, line_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override { return inner_.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { inner_.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { inner_.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return inner_.socket(); }

 private:
  // A long line goes on in pieces; only a line's first piece is looked at.
  static constexpr std::size_t kPiece = 4096;

  ssize_t next_line() {
    line_.clear();
    pos_ = 0;
    char c;
    while (line_.size() < kPiece) {
      const ssize_t n = inner_.read(&c, 1);
      if (n <= 0) {
        if (line_.empty()) return n;
        break;
      }
      line_.push_back(c);
      if (c == '\n') break;
    }
    const bool whole = line_.back() == '\n';
    if (line_start_ && whole && (line_ == "\r\n" || line_ == "\n")) in_head_ = false;
    if (line_start_ && line_.size() > 6 && has_name(line_, "range:")) line_.replace(0, 5, LoopbackServer::kRangeHeader);
    if (line_start_ && has_name(line_, "accept-encoding:")) line_.replace(0, 15, LoopbackServer::kAcceptEncodingHeader);
    line_start_ = whole;
    return static_cast<ssize_t>(line_.size());
  }

  static bool has_name(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
  }

  DeadlineStream& inner_;
  std::string line_;
  std::size_t pos_ = 0;
  bool in_head_ = true;
  bool line_start_ = true;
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

LoopbackServer::LoopbackServer(const Limits& limits) : limits_(limits) {
  new_task_queue = [] { return new ConnectionThreads; };
  set_payload_max_length(limits_.max_body_bytes);
  // The page sends its commands over a few kept-alive connections.
  set_keep_alive_max_count(1000);
  // An error answer may leave its body unread: the connection ends with it
  // rather than read that body as the next request.
  set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    t_close = true;
    if (std::exchange(t_body_over, false)) {
      res.status = 413;
      res.set_content("request body too large", "text/plain");
    }
    res.set_header("Connection", "close");
    return HandlerResponse::Unhandled;
  }));
}

LoopbackServer::~LoopbackServer() {
  const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) ::close(sock);
}

int LoopbackServer::bind_loopback() {
  const int port = bind_to_any_port("127.0.0.1");
  if (port > 0) {
    // Programs started later (ffmpeg) must not keep the port or a
    // connection open past this process.
    ::fcntl(svr_sock_, F_SETFD, FD_CLOEXEC);
    ::listen(svr_sock_, SOMAXCONN);
  }
  return port;
}

bool LoopbackServer::own_origin(const httplib::Request& req, int port) {
  const std::string a = "127.0.0.1:" + std::to_string(port), b = "localhost:" + std::to_string(port);
  const std::string host = req.get_header_value("Host");
  if (host != a && host != b) return false;
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (origin != "http://" + a && origin != "http://" + b) return false;
  }
  return true;
}

void LoopbackServer::close_after() { t_close = true; }

void LoopbackServer::mark_busy() {
  if (t_server) t_server->set_busy(*static_cast<Connection*>(t_connection), true);
}

bool LoopbackServer::mark_stream() {
  return !t_server || t_server->move_to_stream(*static_cast<Connection*>(t_connection));
}

void LoopbackServer::set_slot(Connection& c, Slot slot) {
  if (c.sock >= 0 && c.slot != slot) {
    auto drop = [&](std::map<std::string, std::size_t>& counts) {
      auto it = counts.find(c.client);
      if (it != counts.end() && --it->second == 0) counts.erase(it);
    };
    if (c.slot == Slot::Command) drop(commands_);
    if (c.slot == Slot::Stream) drop(streams_);
    if (slot == Slot::Command) ++commands_[c.client];
    if (slot == Slot::Stream) ++streams_[c.client];
    if (c.slot == Slot::Command) freed_.notify_all();
  }
  c.slot = slot;
}

void LoopbackServer::set_busy(Connection& c, bool busy) {
  std::lock_guard lock(mu_);
  c.busy = busy;
  if (!busy) freed_.notify_all();
}

bool LoopbackServer::move_to_stream(Connection& c) {
  // A stream's pieces go out as they are written.
  if (c.sock >= 0) set_cork(c.sock, false);
  std::lock_guard lock(mu_);
  c.busy = true;
  if (c.sock < 0) return true;
  const auto open = streams_.find(c.client);
  if (open != streams_.end() && open->second >= limits_.max_streams_per_client) return false;
  set_slot(c, Slot::Stream);
  return true;
}

bool LoopbackServer::take_command_slot(std::unique_lock<std::mutex>& lock, Connection& c, bool wait) {
  while (svr_sock_ != INVALID_SOCKET) {
    const auto used = commands_.find(c.client);
    if (used == commands_.end() || used->second < limits_.max_connections_per_client) {
      set_slot(c, Slot::Command);
      return true;
    }
    // The oldest connection of that client that has not been let in yet;
    // its thread sees the shutdown and ends.
    auto victim = std::find_if(open_.begin(), open_.end(), [&](const Connection& o) {
      return &o != &c && o.sock >= 0 && o.slot == Slot::Command && !o.busy && o.client == c.client;
    });
    if (victim != open_.end()) {
      ::shutdown(victim->sock, SHUT_RDWR);
      set_slot(*victim, Slot::None);
      victim->sock = -1;  // given way: no longer counted
      continue;
    }
    if (!wait) return false;
    // Every slot is at work: a command or a handler ends soon enough, and a
    // refused connection would only come back.
    freed_.wait_for(lock, kStopCheck);
  }
  return false;
}

bool LoopbackServer::admit(int sock, Connections::iterator& at) {
  int port = 0;
  std::string client = peer_of(sock, port);
  std::unique_lock lock(mu_);
  // At the thread cap an idle connection of any client gives way and this
  // one waits for its thread to end; with none idle the new one is refused.
  while (threads_ >= limits_.max_connections) {
    auto victim = std::find_if(open_.begin(), open_.end(), [](const Connection& o) {
      return o.sock >= 0 && o.slot == Slot::Command && !o.busy;
    });
    if (victim == open_.end() || svr_sock_ == INVALID_SOCKET) return false;
    ::shutdown(victim->sock, SHUT_RDWR);
    set_slot(*victim, Slot::None);
    victim->sock = -1;
    freed_.wait_for(lock, kStopCheck);
  }
  ++threads_;
  at = open_.emplace(open_.end(), sock, std::move(client));
  at->slot = Slot::None;
  if (take_command_slot(lock, *at, true)) return true;
  open_.erase(at);
  --threads_;
  return false;
}

void LoopbackServer::leave(Connections::iterator at) {
  std::lock_guard lock(mu_);
  set_slot(*at, Slot::None);
  open_.erase(at);
  --threads_;
  freed_.notify_all();
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  ::fcntl(sock, F_SETFD, FD_CLOEXEC);
  Connections::iterator self;
  bool ok = false;
  if (admit(sock, self)) {
    // Head and body go out in separate writes: without this the body waits
    // for the peer's delayed acknowledgement of the head (about 40 ms).
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    DeadlineStream socket_stream(sock, limits_);
    RangeAsideStream stream(socket_stream);
    t_server = this;
    t_connection = &*self;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
      {
        // After a stream's answer the connection needs a command slot again;
        // with none free it ends, and the peer's next connection waits.
        std::unique_lock lock(mu_);
        if (self->sock < 0 || (self->slot != Slot::Command && !take_command_slot(lock, *self, false))) break;
        self->busy = false;
        freed_.notify_all();
      }
      // Waits for the next request in short steps, so that a stop is seen.
      bool ready = stream.has_buffered();
      for (auto until = Clock::now() + limits_.keep_alive; !ready && svr_sock_ != INVALID_SOCKET && Clock::now() < until;) {
        pollfd p{sock, POLLIN, 0};
        ready = poll(&p, 1, wait_ms(kStopCheck)) > 0;
      }
      if (!ready || svr_sock_ == INVALID_SOCKET) break;
      t_close = false;
      t_body_over = false;
      stream.start_request();
      bool closed = false;
      // The library writes an answer's head and body apart; held back until
      // the answer is whole, they reach the peer in one segment, and the
      // peer wakes once per answer instead of once per write.
      set_cork(sock, true);
      ok = process_request(stream, left == 1, closed, nullptr);
      set_cork(sock, false);
      if (!ok || closed || t_close) break;
    }
    t_server = nullptr;
    t_connection = nullptr;
    leave(self);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace scrivane
