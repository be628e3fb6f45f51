// One running instance per user session: the first launch listens on a fixed
// loopback port; a later launch that finds it there hands over (the running
// instance brings its window forward) and exits.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace scrivane::shell {

inline constexpr std::uint16_t kSingleInstancePort = 47620;
// 28 ASCII bytes, sent bare by the running instance.
inline constexpr std::string_view kSingleInstanceTag = "scrivane.single-instance.tag";
static_assert(kSingleInstanceTag.size() == 28);
inline constexpr int kSocketTimeoutMs = 800;

struct ProbeOutcome {
  enum class Kind { Listening, WithoutListener, HandedOver };
  Kind kind = Kind::WithoutListener;
  int listen_fd = -1;  // Listening: the bound socket, owned by the caller
};

// Listens on 127.0.0.1:port, or else asks the instance listening there to take
// over. HandedOver means this launch is done and should exit with 0.
ProbeOutcome probe_single_instance(std::uint16_t port = kSingleInstancePort);

// The running instance's side, for one thread: greets every connection with
// the tag and calls `show` when the peer answers with any byte. Returns only
// when the listening socket is gone.
void on_second_instance(int listen_fd, const std::function<void()>& show);

}  // namespace scrivane::shell
