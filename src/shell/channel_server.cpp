/*
 * Copies the limit constants declared in ChannelServer into the Limits that the base server is
 * constructed with, so a change to one of those constants changes the limit this server runs with.
 */
#include "shell/channel_server.h"

namespace scrivane::shell {
namespace {

LoopbackServer::Limits channel_limits() {
  LoopbackServer::Limits limits;
  limits.request_deadline = ChannelServer::kRequestDeadline;
  limits.max_connections_per_client = ChannelServer::kMaxConnectionsPerClient;
  limits.max_streams_per_client = ChannelServer::kMaxStreamsPerClient;
  limits.max_connections = ChannelServer::kMaxConnections;
  limits.max_body_bytes = ChannelServer::kMaxBodyBytes;
  limits.max_head_bytes = ChannelServer::kMaxHeadBytes;
  return limits;
}

}  // namespace

ChannelServer::ChannelServer() : LoopbackServer(channel_limits()) {}

}  // namespace scrivane::shell
