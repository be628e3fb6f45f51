#include "shared/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

extern char** environ;

namespace scrivane {
namespace {

using Clock = std::chrono::steady_clock;

ProcessError error_of(ProcessError::Stage stage, int err) {
  return {stage, err, std::strerror(err)};
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Pipe ends are close-on-exec so that children spawned by other threads at
// the same moment never inherit them (a stray write end would keep our read
// end from ever seeing end-of-file).
bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return true;
}

struct Stream {
  Fd fd;
  std::string data;
  std::size_t keep = 0;

  // Reads what is there; false once the writer has closed its end.
  bool drain() {
    char buf[65536];
    while (true) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        data.append(buf, static_cast<std::size_t>(n));
        if (keep && data.size() > 2 * keep) data.erase(0, data.size() - keep);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      fd.reset();  // end of file, or an error that no further read will cure
      return false;
    }
  }
  void finish() {
    if (fd.get() >= 0) drain();
    fd.reset();
    if (keep && data.size() > keep) data.erase(0, data.size() - keep);
  }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

int wait_blocking(pid_t pid, int& status) {
  while (true) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return 0;
    if (r < 0 && errno == EINTR) continue;
    return errno ? errno : ECHILD;
  }
}

}  // namespace

std::expected<ProcessOutcome, ProcessError> run_process(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const ProcessOptions& options) {
  using Stage = ProcessError::Stage;
  Stream out, err;
  out.keep = err.keep = options.keep_tail_bytes;
  Fd out_w, err_w;
  if (options.capture_stdout && !make_pipe(out.fd, out_w)) return std::unexpected(error_of(Stage::Start, errno));
  if (options.capture_stderr && !make_pipe(err.fd, err_w)) return std::unexpected(error_of(Stage::Start, errno));

  SpawnSetup setup;
  auto& fa = setup.actions_;
  ::posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_w.get() >= 0)
    ::posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
  else
    ::posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (err_w.get() >= 0)
    ::posix_spawn_file_actions_adddup2(&fa, err_w.get(), 2);
  else
    ::posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string cwd;
  if (options.working_dir) {
    cwd = options.working_dir->string();
    ::posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  }
  // Its own process group, so that a deadline also ends whatever the child
  // started; signals the parent ignores or blocks are reset for the child.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  ::posix_spawnattr_setpgroup(&setup.attr_, 0);
  ::posix_spawnattr_setsigmask(&setup.attr_, &empty);
  ::posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  ::posix_spawnattr_setflags(&setup.attr_,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &fa, &setup.attr_, argv.data(), environ);
  out_w.reset();
  err_w.reset();
  if (rc != 0) return std::unexpected(error_of(Stage::Start, rc));

  const auto started = Clock::now();
  const auto poll_step = std::chrono::milliseconds(50);
  ProcessOutcome outcome;
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd fds[2];
    nfds_t n = 0;
    for (Stream* s : {&out, &err})
      if (s->fd.get() >= 0) fds[n++] = {s->fd.get(), POLLIN, 0};

    auto wait_for = poll_step;
    if (options.limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + *options.limit - Clock::now());
      if (left < wait_for) wait_for = std::max(left, std::chrono::milliseconds(0));
    }
    if (n == 0 && !options.limit) {
      // Both pipes are closed: nothing can block the child on us any more.
      if (int e = wait_blocking(pid, status)) {
        kill_group(pid);
        return std::unexpected(error_of(Stage::Wait, e));
      }
      break;
    }
    int ready = ::poll(fds, n, n ? static_cast<int>(wait_for.count())
                                 : static_cast<int>(std::min(wait_for, std::chrono::milliseconds(10)).count()));
    if (ready < 0 && errno != EINTR) {
      int e = errno;
      kill_group(pid);
      wait_blocking(pid, status);
      return std::unexpected(error_of(Stage::Wait, e));
    }
    for (Stream* s : {&out, &err})
      if (s->fd.get() >= 0) s->drain();

    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      int e = errno;
      kill_group(pid);
      return std::unexpected(error_of(Stage::Wait, e));
    }
    if (options.limit && Clock::now() >= started + *options.limit) {
      kill_group(pid);
      wait_blocking(pid, status);
      outcome.timed_out = true;
      ended = true;
    }
  }
  // What the child wrote before it ended is still in the pipes; a grandchild
  // that outlives it cannot hold us, the reads do not block.
  out.finish();
  err.finish();
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = std::move(out.data);
  outcome.err = std::move(err.data);
  return outcome;
}

}  // namespace scrivane
