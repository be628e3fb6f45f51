// An HTTP server on 127.0.0.1 guarded against peers that would starve it
// without ever presenting a token (the headless command channel and the
// RPC endpoint of AI assistants both serve on it): every connection
// has a thread of its own (an event stream or a slow peer holds no worker
// that a command needs), a request must arrive whole within a deadline and
// its head within a byte cap,
// connections per client are capped, and an error answer ends its
// connection, so that a refused body is never read. Event streams, assets
// and media answer outside the command slots, and a connection that finds
// every slot at work waits for one rather than being closed.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace scrivane {

class LoopbackServer : public httplib::Server {
 public:
  struct Limits {
    // Head and body of one request, from its first byte on.
    std::chrono::seconds request_deadline{10};
    // Command slots: connections waiting for, reading or answering a request.
    std::size_t max_connections_per_client = 128;
    // Connections that answer with a stream, an asset or a media file.
    std::size_t max_streams_per_client = 256;
    // Threads, those waiting for a slot included; beyond, a connection is closed.
    std::size_t max_connections = 1024;
    // A body is read no further than this, however it is framed; beyond, 413.
    std::size_t max_body_bytes = 64u << 20;
    // Request line and headers together: a head that grows past this is
    // refused at once rather than held until the deadline.
    std::size_t max_head_bytes = 64u << 10;
    // How long a kept-alive connection may wait for its next request.
    std::chrono::seconds keep_alive{5};
  };

  // The library answers a "Range" header itself (a multipart body, 416 for
  // what it cannot parse) before any handler runs: the header reaches the
  // handlers under this name instead, and they answer ranges themselves.
  static constexpr const char* kRangeHeader = "X-Scrivane-Range";
  // Nor does it see "Accept-Encoding", so that it never compresses an answer
  // (the peer is on this machine, where brotli at the library's highest
  // quality costs far more than the bytes); a handler that has a body stored
  // compressed reads the header under this name.
  static constexpr const char* kAcceptEncodingHeader = "X-Scrivane-Accept-Encoding";

  explicit LoopbackServer(const Limits& limits);
  // Closes a listener that was bound but never served.
  ~LoopbackServer() override;
  const Limits& limits() const { return limits_; }

  // Binds a random port of 127.0.0.1 (0 or less when none) with room for a
  // burst of connections: with the library's queue of five, a peer opening
  // many at once makes the next connect wait a second for its retry.
  int bind_loopback();

  // Whether a request comes from this server's own address: its Host is
  // 127.0.0.1 or localhost at `port` (another is a DNS-rebinding attempt)
  // and an Origin, when sent, is that address (another is a foreign page).
  static bool own_origin(const httplib::Request& req, int port);

  // Ends the connection after this answer: for one given before the body
  // was read, which would otherwise be taken as the next request.
  static void close_after();

  // Called by a handler once its request is read: the connection is working
  // for a peer that was let in, and is no longer given up for a new one.
  static void mark_busy();
  // Called instead by a handler whose answer may take long to write (an
  // event stream, an asset, a media file): its command slot is freed for
  // the time of the answer. False when the client has all its streams open.
  static bool mark_stream();

 private:
  enum class Slot { Command, Stream, None };
  struct Connection {
    Connection(int s, std::string c) : sock(s), client(std::move(c)) {}
    int sock;  // -1 once it has given way to a newer one
    std::string client;
    Slot slot = Slot::Command;
    bool busy = false;  // under mu_
  };
  using Connections = std::list<Connection>;

  bool process_and_close_socket(socket_t sock) override;
  // Registers the connection in a command slot; when the client has none
  // free, the oldest connection only waiting for or reading a request gives
  // way, and without one this waits until a slot frees. False at the thread
  // cap or when the server stops.
  bool admit(int sock, Connections::iterator& at);
  bool take_command_slot(std::unique_lock<std::mutex>& lock, Connection& c, bool wait);
  void set_slot(Connection& c, Slot slot);  // under mu_
  void set_busy(Connection& c, bool busy);
  bool move_to_stream(Connection& c);
  void leave(Connections::iterator at);

  Limits limits_;
  std::mutex mu_;
  std::condition_variable freed_;
  Connections open_;  // also those that gave way, until their threads end
  std::size_t threads_ = 0;
  std::map<std::string, std::size_t> commands_, streams_;
};

}  // namespace scrivane
