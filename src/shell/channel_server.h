// The HTTP server of the headless command channel, guarded against peers
// that would starve it without ever presenting the token: every connection
// has a thread of its own (an event stream or a slow peer holds no worker
// that a command needs), a request must arrive whole within a deadline and
// its head within a byte cap,
// connections per client are capped, and an error answer ends its
// connection, so that a refused body is never read.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace scrivane::shell {

class ChannelServer : public httplib::Server {
 public:
  // Head and body of one request, from its first byte on.
  static constexpr std::chrono::seconds kRequestDeadline{10};
  static constexpr std::size_t kMaxConnectionsPerClient = 128;
  static constexpr std::size_t kMaxConnections = 1024;
  static constexpr std::size_t kMaxBodyBytes = 64u << 20;
  // Request line and headers together: a head that grows past this is
  // refused at once rather than held until the deadline.
  static constexpr std::size_t kMaxHeadBytes = 64u << 10;

  ChannelServer();

  // Binds a random port of 127.0.0.1 (0 or less when none) with room for a
  // burst of connections: with the library's queue of five, a peer opening
  // many at once makes the next connect wait a second for its retry.
  int bind_loopback();

  // Called by a handler once its request is read: the connection is working
  // for a peer that was let in, and is no longer given up for a new one.
  static void mark_busy();

 private:
  struct Connection {
    Connection(int s, std::string c) : sock(s), client(std::move(c)) {}
    int sock;  // -1 once it has given way to a newer one
    std::string client;
    std::atomic<bool> busy{false};
  };
  using Connections = std::list<Connection>;

  bool process_and_close_socket(socket_t sock) override;
  // Registers the connection; at a cap the oldest one that is only waiting
  // for or reading a request gives way, and without one the new one is refused.
  bool admit(int sock, Connections::iterator& at);
  void leave(Connections::iterator at);

  std::mutex mu_;
  Connections open_;  // also those that gave way, until their threads end
  std::size_t live_ = 0;
  std::map<std::string, std::size_t> per_client_;
};

}  // namespace scrivane::shell
