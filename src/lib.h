// Start-up of the back end: the application data folder and this process's
// hold on it, the database, the repair of what an earlier run left
// unfinished, the master key and the shared state.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "shared/error.h"
#include "shared/events.h"
#include "shared/runtime.h"
#include "services/mcp_host/endpoint.h"
#include "services/media/poll_timing.h"
#include "state.h"

namespace scrivane {

inline constexpr std::string_view kAppIdentifier = "com.scrivane.app";
inline constexpr std::string_view kSetupLogTarget = "scrivane_lib";
inline constexpr std::size_t kLogFileLimit = 40000;

// The program's package version.
std::string_view app_version();

// $XDG_DATA_HOME/com.scrivane.app, or ~/.local/share/com.scrivane.app.
std::optional<std::filesystem::path> resolve_app_data_dir();

// Beside the locks, the running program's process id for people and for the
// text that refuses a second program; the locks never depend on this file.
inline constexpr std::string_view kFolderLockName = "instance.lock";

// This process's hold on the data folder: locks on the folder itself, which
// no removal or replacement of a file inside can take away, and which belong
// to its open descriptor, so the kernel drops them when the process ends
// however it ends. Two locks: the running program's (the window or headless
// mode), which a second program cannot take, and every process's presence,
// by which a process knows it is alone; the start-up repairs run only then
// (they remove what a process that is gone left behind), while others wait.
class FolderHold {
 public:
  FolderHold() = default;
  FolderHold(FolderHold&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), alone_(std::exchange(other.alone_, false)) {}
  FolderHold& operator=(FolderHold&&) = delete;
  ~FolderHold();

  // `program`: the running program's lock too, refused with a text naming
  // the folder and the process that holds it while one does. Waits while
  // another process repairs the folder.
  static Result<FolderHold> take(const std::filesystem::path& dir, bool program);
  // No other process uses the folder: what it holds unfinished was left by
  // processes that are gone. True until `share`.
  bool alone() const { return alone_; }
  // Lets other processes in once the repairs are done.
  void share();

 private:
  int fd_ = -1;
  bool alone_ = false;
};

// The running application: what commands and background jobs reach through
// the application handle.
class App {
 public:
  App(std::filesystem::path data_dir, std::unique_ptr<AppState> state, EventSink& events,
      std::unique_ptr<Runtime> runtime, FolderHold hold = {});
  ~App();

  const std::filesystem::path& data_dir() const { return data_dir_; }
  AppState& state() { return *state_; }
  EventSink& events() { return events_; }
  Runtime& runtime() { return *runtime_; }
  void emit(std::string_view name, const nlohmann::ordered_json& payload) {
    events_.emit(name, payload);
  }
  // What the assistants' endpoint reaches of this program: its database,
  // cipher, events, blocking pool and job start, never the state whole.
  mcp_host::McpHost mcp_host();
  // Other processes may come in: set-up has taken what was left unfinished.
  void share_folder() { hold_.share(); }
  // The RPC endpoint of AI assistants, when this process serves it.
  void set_mcp_endpoint(std::unique_ptr<mcp_host::McpEndpoint> endpoint) { mcp_endpoint_ = std::move(endpoint); }

 private:
  // First, so that the folder is let go only once everything else is.
  FolderHold hold_;
  std::filesystem::path data_dir_;
  std::unique_ptr<AppState> state_;
  EventSink& events_;
  std::unique_ptr<Runtime> runtime_;
  // Last, so that it stops serving before anything it reaches goes.
  std::unique_ptr<mcp_host::McpEndpoint> mcp_endpoint_;
};

struct SetupOptions {
  EventSink* events = nullptr;   // required; outlives the App
  bool log_to_stdout = true;     // the command tool keeps standard output for its answers
  media::VideoPollTiming video_poll{};  // also for the clips resumed at set-up
  // The window and headless mode serve AI assistants; the command tool does
  // not, so it never replaces the endpoint file of a running program.
  bool start_mcp_endpoint = false;
  // The window and headless mode are the folder's one running program; the
  // command tool runs beside it on the shared database, and leaves the
  // repairs and the resumed jobs to the process that found the folder alone.
  bool beside_program = false;
};

// Set-up steps from the data folder to the shared state. The error's display
// text is what start-up reports after "Failed to setup app: ".
Result<std::unique_ptr<App>> setup_app(const SetupOptions& options);

// Opens app.db as the program uses it: WAL, 5 s busy timeout, memory-mapped.
Result<db::Connection> open_app_database(const std::filesystem::path& path);

// Pieces of set-up, exposed for their tests.
Result<std::string> load_or_create_master_key(const std::filesystem::path& path);

}  // namespace scrivane
