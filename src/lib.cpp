#include "lib.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/schema.h"
#include "mcp/dispatch.h"
#include "services/ai/schema_fixes.h"
#include "services/compliance/ignores.h"
#include "services/exports/package/unfinished_imports.h"
#include "services/film/film_records.h"
#include "services/film/startup_repair.h"
#include "services/media/video/video_resume.h"
#include "services/shots/shot_rows.h"
#include "shared/file_write.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "tessel/media/log.h"

#ifndef SCRIVANE_VERSION
#define SCRIVANE_VERSION "0.0.0"
#endif

namespace scrivane {
namespace fs = std::filesystem;

std::string_view app_version() { return SCRIVANE_VERSION; }

std::optional<fs::path> resolve_app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / kAppIdentifier;
  return std::nullopt;
}

App::App(fs::path data_dir, std::unique_ptr<AppState> state, EventSink& events,
         std::unique_ptr<Runtime> runtime, FolderHold hold)
    : hold_(std::move(hold)),
      data_dir_(std::move(data_dir)),
      state_(std::move(state)),
      events_(events),
      runtime_(std::move(runtime)) {}

// Tasks may still hold the state; let them finish before it goes.
App::~App() {
  mcp_endpoint_.reset();
  runtime_->join();
}

mcp_host::McpHost App::mcp_host() {
  AppState& state = *state_;
  return {state.db,
          state.cipher,
          state.rpc_writes,
          events_,
          *runtime_,
          state.running_jobs,
          [&state](EventSink& sink) { return state.services(sink); },
          state.mcp_endpoint,
          data_dir_};
}

namespace {

// The locks are taken on the data folder's own descriptor: a folder cannot
// be swapped under the processes that use it without becoming another data
// folder, while a lock file can be removed or replaced under them, and the
// next process would lock its new file alone.
//  - flock: the folder's mutex. Taking and testing the two marks below is
//    one step under it, and a process alone keeps it through its repairs,
//    so that the others wait for them.
//  - read locks (OFD, of the open file description) on byte 0, the running
//    program's, and byte 1, every process's presence; a folder opens only
//    for reading, and a read lock of another description is seen with
//    F_OFD_GETLK, which is all the marks need under the mutex.
constexpr off_t kProgramByte = 0;
constexpr off_t kPresenceByte = 1;

int flock_folder(int fd, int op) {
  while (::flock(fd, op) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// 0, or the errno.
int mark(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// Whether another description holds the mark; the errno when it cannot be told.
std::expected<bool, int> marked_by_other(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return std::unexpected(errno);
  return fl.l_type != F_UNLCK;
}

// Whether an fdinfo text shows an OFD lock over byte 0: "lock:\t1: OFDLCK
// ADVISORY  READ -1 fe:00:1234 0 1" (a process's two marks merge into one).
bool shows_program_mark(const std::string& fdinfo) {
  for (std::size_t at = fdinfo.find("OFDLCK"); at != std::string::npos; at = fdinfo.find("OFDLCK", at + 1)) {
    const std::string line = fdinfo.substr(at, fdinfo.find('\n', at) - at);
    const auto last = line.rfind(' ');
    const auto before = last == std::string::npos ? std::string::npos : line.rfind(' ', last - 1);
    if (before != std::string::npos && line.compare(before + 1, last - before - 1, "0") == 0) return true;
  }
  return false;
}

// Whether process `pid` holds the program's mark on the folder whose real
// path is `folder`. Its descriptors are told by their links' text, which
// touches no file system (a hung one included).
bool holds_program_mark(long pid, const fs::path& folder) {
  const fs::path fds = fmt::format("/proc/{}/fd", pid);
  std::error_code ec;
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(it->path(), link_ec) != folder || link_ec) continue;
    std::ifstream info(fmt::format("/proc/{}/fdinfo/{}", pid, it->path().filename().string()));
    const std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    if (shows_program_mark(text)) return true;
  }
  return false;
}

// The pid the note names; 0 when it names none. Whatever lies at its name
// (a FIFO too) is read only as a regular file, without waiting.
long noted_pid(const fs::path& note) {
  const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[24] = {};
  struct stat st {};
  const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, buf, sizeof buf - 1, 0) : -1;
  ::close(fd);
  long pid = 0;
  if (n > 0) std::from_chars(buf, buf + n, pid);
  return pid;
}

// The process that holds the program's mark: the one the note names when it
// does (the note may be stale, or written by anyone), else found among the
// processes this user may look into.
std::optional<long> program_holder(const fs::path& dir, int fd) {
  std::error_code ec;
  const fs::path folder = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
  if (ec) return std::nullopt;
  const long noted = noted_pid(dir / kFolderLockName);
  if (noted > 0 && holds_program_mark(noted, folder)) return noted;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    long pid = 0;
    const auto [rest, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || rest != name.data() + name.size() || pid == noted) continue;
    if (holds_program_mark(pid, folder)) return pid;
  }
  return std::nullopt;
}

AppError folder_taken(const fs::path& dir, std::optional<long> pid) {
  const std::string who = pid ? fmt::format("另一个 Scrivane（进程 {}）", *pid) : std::string("另一个 Scrivane");
  return AppError::custom(fmt::format("{}正在使用数据目录 {}：同一个数据目录同时只能运行一个 Scrivane，请先退出它再启动",
                                      who, dir.string()));
}

// The note is the program's own file, replaced whole: whatever lies at its
// name (a link, a FIFO) is replaced, never followed or opened.
void write_program_note(const fs::path& dir) {
  auto written = write_private_file(dir / kFolderLockName, fmt::format("{}\n", ::getpid()), 0600);
  if (!written) log::warn(kSetupLogTarget, "写不了 {}（不影响运行）: {}", kFolderLockName, written.error().display());
}

Result<void> create_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error(dir.string(), ec));
  // The folder holds the master key and the database: the user's alone.
  if (::chmod(dir.c_str(), 0700) != 0) return fail(io_error(dir.native(), errno));
  return {};
}

}  // namespace

FolderHold::~FolderHold() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FolderHold> FolderHold::take(const fs::path& dir, bool program) {
  FolderHold hold;
  hold.fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (hold.fd_ < 0) return fail(io_error(dir.native(), errno));
  const int fd = hold.fd_;
  // Waits here while a process alone repairs the folder.
  if (const int err = flock_folder(fd, LOCK_EX); err != 0) return fail(io_error(dir.native(), err));
  if (program) {
    const auto taken = marked_by_other(fd, kProgramByte);
    if (!taken) return fail(io_error(dir.native(), taken.error()));
    if (*taken) return fail(folder_taken(dir, program_holder(dir, fd)));
    if (const int err = mark(fd, kProgramByte); err != 0) return fail(io_error(dir.native(), err));
    write_program_note(dir);
  }
  const auto others = marked_by_other(fd, kPresenceByte);
  if (!others) return fail(io_error(dir.native(), others.error()));
  if (const int err = mark(fd, kPresenceByte); err != 0) return fail(io_error(dir.native(), err));
  hold.alone_ = !*others;
  // Someone else is here: no repairs, so nobody need wait for this process.
  if (!hold.alone_) (void)flock_folder(fd, LOCK_UN);
  return hold;
}

void FolderHold::share() {
  if (!alone_) return;
  alone_ = false;
  (void)flock_folder(fd_, LOCK_UN);
}

Result<std::string> load_or_create_master_key(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(io_error(path.native(), errno));
    std::string key;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) key.append(buf, static_cast<std::size_t>(n));
    int err = errno;
    ::close(fd);
    if (n < 0) return fail(io_error(path.native(), err));
    if (key.size() != 32) return fail(AppError::custom("主密钥文件损坏（长度非 32 字节）"));
    return key;
  }
  auto key = random_bytes(32);
  if (!key) return fail(AppError::custom(fmt::format("生成主密钥失败: {}", key.error().display())));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(AppError::io(ec.message(), ec.value()));
  // Never rewrite a key that exists: it unlocks every stored API key.
  TRY(write_new_file(path, *key, {.mode = 0600, .sync = true}));
  return key;
}

Result<db::Connection> open_app_database(const fs::path& path) {
  auto conn = TRY(db::Connection::open(path.string()));
  TRY(conn.exec("PRAGMA journal_mode = WAL"));
  TRY(conn.set_busy_timeout(5000));
  // Long chapter texts make list reads page-bound; mapping the file lets
  // SQLite read them without a system call per page.
  TRY(conn.exec("PRAGMA mmap_size = 268435456"));
  return conn;
}

namespace {

void start_logging(const fs::path& dir, bool to_stdout) {
  if (to_stdout) log::enable_stdout();
  // The AI library's media clients log through the program's log.
  tessel::set_log_sink([](tessel::LogLevel level, std::string_view target, std::string_view message) {
    log::write(level == tessel::LogLevel::Warn ? log::Level::Warn : log::Level::Info, target, message);
  });
  std::error_code ec;
  fs::create_directories(dir / "logs", ec);
  if (!ec) log::enable_file((dir / "logs" / "scrivane.log").string(), kLogFileLimit);
}

Result<db::Connection> open_and_migrate(const fs::path& db_path) {
  auto conn = TRY(open_app_database(db_path));
  TRY(db::migrate_schema(conn, ai::schema_data_fixes()));
  log::info(kSetupLogTarget, "数据库初始化完成: {}", db_path.string());
  return conn;
}

// What an earlier run left unfinished, repaired before anything else starts;
// each subsystem with such work adds its repair here.
void repair_unfinished_work(db::SharedDb& db, const fs::path& dir) {
  film::fail_leftover_variant_tasks(db);
  film::cleanup_variant_work_files(db, dir);
  film::repair_unfinished_chapter_films(db, dir);
}

Result<Cipher> load_cipher(const fs::path& dir) {
  auto key = TRY(load_or_create_master_key(dir / "master.key"));
  auto cipher = Cipher::create(key);
  if (!cipher) return fail(AppError::custom(fmt::format("初始化加密器失败: {}", cipher.error().display())));
  return std::move(*cipher);
}

// Background work of every start that set-up does not wait for: clips that
// a video service accepted before the last exit are polled again. Which tasks
// those are is settled before set-up returns.
void start_background_jobs(App& app) {
    const ServiceContext ctx = app.state().services(app.events());
  auto tasks = media::take_unfinished_video_tasks(ctx);
  if (tasks.empty()) return;
  app.runtime().spawn_blocking([ctx, tasks = std::move(tasks)] { media::resume_video_tasks(ctx, tasks); });
}

}  // namespace

Result<std::unique_ptr<App>> setup_app(const SetupOptions& options) {
  auto dir = resolve_app_data_dir();
  if (!dir) return fail(AppError::custom("无法确定应用数据目录（HOME 未设置）"));
  TRY(create_data_dir(*dir));
  auto hold = TRY(FolderHold::take(*dir, !options.beside_program));
  start_logging(*dir, options.log_to_stdout);
  db::SharedDb db(TRY(open_and_migrate(*dir / "app.db")));
  // What looks unfinished may be running in another process: only a process
  // alone on the folder knows it was left behind.
  const bool repair = hold.alone();
  if (repair) repair_unfinished_work(db, *dir);
  else log::info(kSetupLogTarget, "数据目录另有 Scrivane 进程在用：上次未完成的工作留给它或下次独自启动时处理");
  auto cipher = TRY(load_cipher(*dir));
  auto state = std::make_unique<AppState>(std::move(cipher), TRY(db.release()), *dir);
  state->video_poll = options.video_poll;
  state->work_purge.add(shots::work_purge_share());
  state->work_purge.add(film::work_purge_share());
  state->work_purge.add(compliance::work_purge_share());
  // A hard delete needs every subsystem's share.
  if (repair) exports::remove_unfinished_package_imports(state->db, state->work_purge, *dir);
  auto app = std::make_unique<App>(*dir, std::move(state), *options.events, std::make_unique<Runtime>(),
                                   std::move(hold));
  if (repair) start_background_jobs(*app);
  app->share_folder();
  // The endpoint file names the folder's one program, which alone writes it.
  if (options.start_mcp_endpoint && !options.beside_program)
    app->set_mcp_endpoint(mcp_host::start_mcp_rpc_server(app->mcp_host(), mcp::mcp_tools()));
  return app;
}

}  // namespace scrivane
