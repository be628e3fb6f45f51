// Running a child program with an argument vector (never a shell), its
// standard input on /dev/null and both output pipes drained together, so a
// child that fills one pipe while we wait on the other never stalls. A run
// may carry a deadline, after which the child's whole process group is
// killed. A child dies with the program (SIGKILL when the thread that waits
// for it ends), so a killed program leaves no ffmpeg writing into its data.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace scrivane {

struct ProcessOptions {
  std::optional<std::filesystem::path> working_dir;
  // SIGKILL to the child's process group once this much time has passed.
  std::optional<std::chrono::nanoseconds> limit;
  bool capture_stdout = true;  // false: /dev/null
  bool capture_stderr = true;  // false: /dev/null
  // Only the last bytes of each stream are kept (a long encode writes
  // megabytes of progress lines); 0 keeps everything.
  std::size_t keep_tail_bytes = 0;
};

struct ProcessOutcome {
  std::optional<int> exit_code;  // absent when a signal ended the child
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;

  bool succeeded() const { return !timed_out && exit_code == 0; }
};

// Why a run did not happen or could not be followed: the step and errno.
struct ProcessError {
  enum class Stage { Start, Wait } stage;
  int os_error = 0;
  std::string text;  // strerror of os_error
};

// `program` without a "/" is looked up on PATH.
std::expected<ProcessOutcome, ProcessError> run_process(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const ProcessOptions& options = {});

}  // namespace scrivane
