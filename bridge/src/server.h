// The MCP server over standard input and output: one JSON-RPC message per
// line, the initialisation handshake, and requests served by a bounded pool
// of threads, each answer written whole under one lock when it is ready.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "forward.h"

namespace scrivane_mcp {

inline constexpr std::string_view latest_protocol_version = "2025-11-25";

// One line of input, classified. A request that holds a repeated member
// anywhere is Refused: the parsed value keeps only the last of the two, so
// serving it would decide silently between, say, two tool names or two ids
// of what to delete.
struct Message {
  enum class Kind { Request, Notification, Response, Invalid, Unparsable, Refused };
  Kind kind = Kind::Invalid;
  json id;          // Request (string or integer); Refused: the same, or null when `id` itself is repeated
  std::string method;
  json params;      // null when absent
  std::string error;  // Unparsable: the reader's message; Refused: the answer's message
};
Message read_message(std::string_view line);

// A JSON-RPC answer: a result, or an error code and message.
struct Answer {
  json result;
  int code = 0;
  std::string message;
  static Answer error(int code, std::string message) { return {nullptr, code, std::move(message)}; }
};

json server_info(std::string_view protocol_version);

// The longest answer line (its line feed included) that a tool call sends;
// a longer result is told, never sent. The official client ends the session
// when its read buffer would pass 10 MiB: each chunk of a pipe read (at most
// 64 KiB, the buffer its runtime reads pipes into) is added to the part of
// a message still waiting for its line feed. Answers written back to back
// share chunks, so all of a line but its line feed can be waiting when a
// whole chunk comes in: a line 64 KiB under 10 MiB keeps the two within it.
inline constexpr std::size_t max_answer_line = (10u << 20) - (64u << 10);

// The answer to one request after the handshake (`id` is the request's, for
// the size of its answer).
Answer handle_client_request(const BridgeServer& server, const Catalogue& catalogue, const json& id,
                             const std::string& method, const json& params);

// Serves until the input ends. Returns the exit status; writes the failure
// report when the handshake fails.
int run_bridge(int in_fd, int out_fd);

}  // namespace scrivane_mcp
