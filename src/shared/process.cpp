#include "shared/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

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

// `program` as execve wants it: a name without "/" looked up on PATH here,
// in the parent, so the child does nothing between fork and exec that could
// take a lock another thread held at the fork.
std::optional<std::string> resolve_program(const std::string& program, int& err) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  err = ENOENT;
  while (true) {
    const auto cut = dirs.find(':');
    std::string dir(dirs.substr(0, cut));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    } else if (errno == EACCES) {
      err = EACCES;
    }
    if (cut == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(cut + 1);
  }
}

// In the child after fork: only async-signal-safe calls. Reports errno on
// `report` and ends when a step fails; exec closes `report` on success.
[[noreturn]] void exec_child(const char* file, char* const* argv, const char* cwd, int out_fd, int err_fd,
                             int report, pid_t parent) {
  auto give_up = [report] {
    const int e = errno;
    [[maybe_unused]] auto n = ::write(report, &e, sizeof e);
    ::_exit(127);
  };
  // The child dies with the thread that waits for it, so a killed program
  // leaves no ffmpeg behind; a parent gone before this took effect is seen
  // through the changed parent id.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up();
  if (::getppid() != parent) ::_exit(127);
  // Its own process group, so that a deadline also ends whatever the child
  // started.
  if (::setpgid(0, 0) != 0) give_up();
  // Signals the parent ignores or blocks are reset for the child.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0 || ::dup2(null_in, 0) < 0) give_up();
  for (auto [from, to] : {std::pair{out_fd, 1}, std::pair{err_fd, 2}}) {
    const int fd = from >= 0 ? from : ::open("/dev/null", O_WRONLY);
    if (fd < 0) give_up();
    // dup2 onto itself keeps close-on-exec, which would close the stream.
    if (fd == to ? ::fcntl(fd, F_SETFD, 0) != 0 : ::dup2(fd, to) < 0) give_up();
  }
  if (cwd && ::chdir(cwd) != 0) give_up();
  ::execve(file, argv, environ);
  give_up();
}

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

// Forks the child with its ends of the pipes; an exec that fails is told
// back through a pipe of its own, so that it fails here, not in the child.
std::expected<pid_t, ProcessError> start_child(const std::string& program, const std::vector<std::string>& args,
                                               const ProcessOptions& options, Fd& out_w, Fd& err_w) {
  using Stage = ProcessError::Stage;
  int resolve_err = 0;
  const auto file = resolve_program(program, resolve_err);
  if (!file) return std::unexpected(error_of(Stage::Start, resolve_err));
  std::string cwd;
  if (options.working_dir) cwd = options.working_dir->string();

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child tells through this pipe why it could not exec; a successful
  // exec closes it, and the parent reads end-of-file.
  Fd report_r, report_w;
  {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(error_of(Stage::Start, errno));
    report_r.reset(fds[0]);
    report_w.reset(fds[1]);
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(error_of(Stage::Start, errno));
  if (pid == 0)
    exec_child(file->c_str(), argv.data(), options.working_dir ? cwd.c_str() : nullptr, out_w.get(), err_w.get(),
               report_w.get(), parent);
  out_w.reset();
  err_w.reset();
  report_w.reset();
  int child_errno = 0;
  ssize_t got;
  do got = ::read(report_r.get(), &child_errno, sizeof child_errno);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    wait_blocking(pid, status);
    return std::unexpected(error_of(Stage::Start, child_errno));
  }
  return pid;
}

// Drains the pipes until the child ends or its time is up (then its group
// is killed); its wait status in `status`.
std::expected<void, ProcessError> supervise(pid_t pid, Stream& out, Stream& err, const ProcessOptions& options,
                                            ProcessOutcome& outcome, int& status) {
  using Stage = ProcessError::Stage;
  const auto started = Clock::now();
  const auto poll_step = std::chrono::milliseconds(50);
  while (true) {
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
      return {};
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
    if (r == pid) return {};
    if (r < 0 && errno != EINTR) {
      int e = errno;
      kill_group(pid);
      return std::unexpected(error_of(Stage::Wait, e));
    }
    if (options.limit && Clock::now() >= started + *options.limit) {
      kill_group(pid);
      wait_blocking(pid, status);
      outcome.timed_out = true;
      return {};
    }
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
  const auto pid = start_child(program, args, options, out_w, err_w);
  if (!pid) return std::unexpected(std::move(pid.error()));
  ProcessOutcome outcome;
  int status = 0;
  if (auto watched = supervise(*pid, out, err, options, outcome, status); !watched)
    return std::unexpected(std::move(watched.error()));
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
