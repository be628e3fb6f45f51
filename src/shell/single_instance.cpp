/*
 * Decides at start-up whether this process becomes the listener on a loopback port, and runs the
 * listener's side of the greeting. Binding is itself the test: whoever gets the port is the
 * running instance, and a launch that fails to get it connects instead. The listener speaks first
 * with the tag, the newcomer checks it and answers with one byte, and that byte triggers show.
 * Both sides limit their waits, so a silent peer cannot hold them for good.
 */
#include "shell/single_instance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace scrivane::shell {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

void set_timeouts(int fd) {
  timeval tv{};
  // 800 ms becomes 0 s and 800000 us. The limit applies to each recv or send, not to the whole
  // exchange.
  tv.tv_sec = kSocketTimeoutMs / 1000;
  tv.tv_usec = (kSocketTimeoutMs % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads exactly `n` bytes; false on a time-out, an error or the end of stream.
bool read_exact(int fd, char* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, buf + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool write_all(int fd, const char* buf, std::size_t n) {
  std::size_t sent = 0;
  while (sent < n) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
    // process.
    ssize_t w = ::send(fd, buf + sent, n - sent, MSG_NOSIGNAL);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

int try_listen(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // On Linux this only lets us bind past connections of an earlier instance
  // that linger in TIME_WAIT; two live listeners on one port stay impossible.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ProbeOutcome probe_single_instance(std::uint16_t port) {
  if (int fd = try_listen(port); fd >= 0) return {ProbeOutcome::Kind::Listening, fd};

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The default outcome is WithoutListener with no descriptor.
  if (fd < 0) return {};
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  set_timeouts(fd);
  char buf[kSingleInstanceTag.size()];
  // Another program on the port that sends different bytes, or none within the time-out, yields
  // WithoutListener.
  bool ours = read_exact(fd, buf, sizeof buf) && std::memcmp(buf, kSingleInstanceTag.data(), sizeof buf) == 0;
  if (ours) {
    const char answer = 1;
    write_all(fd, &answer, 1);  // the hand-over holds even if this fails
  }
  ::close(fd);
  return {ours ? ProbeOutcome::Kind::HandedOver : ProbeOutcome::Kind::WithoutListener, -1};
}

void on_second_instance(int listen_fd, const std::function<void()>& show) {
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;  // the socket is gone
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // don't spin while out of resources
      // Other errors, such as an interrupted call or a connection aborted before it was accepted,
      // concern one attempt only, so the loop goes on.
      continue;
    }
    set_timeouts(fd);
    char byte;
    // show runs on this thread, and the next connection waits until it returns. A peer that closes
    // without answering does not trigger it.
    if (write_all(fd, kSingleInstanceTag.data(), kSingleInstanceTag.size()) && read_exact(fd, &byte, 1)) show();
    ::close(fd);
  }
}

}  // namespace scrivane::shell
