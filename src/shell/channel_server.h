// The HTTP server of the headless command channel: the loopback server with
// the channel's limits. Event streams, assets and media answer outside the
// command slots, and a connection that finds every slot at work waits for
// one rather than being closed.
#pragma once

#include <chrono>
#include <cstddef>

#include "shared/loopback_server.h"

namespace scrivane::shell {

class ChannelServer : public LoopbackServer {
 public:
  static constexpr std::chrono::seconds kRequestDeadline{10};
  static constexpr std::size_t kMaxConnectionsPerClient = 128;
  static constexpr std::size_t kMaxStreamsPerClient = 256;
  static constexpr std::size_t kMaxConnections = 1024;
  static constexpr std::size_t kMaxBodyBytes = 64u << 20;
  static constexpr std::size_t kMaxHeadBytes = 64u << 10;

  ChannelServer();
};

}  // namespace scrivane::shell
