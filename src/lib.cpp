#include "lib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/schema.h"
#include "services/ai/schema_fixes.h"
#include "services/film/film_records.h"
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
         std::unique_ptr<Runtime> runtime)
    : data_dir_(std::move(data_dir)),
      state_(std::move(state)),
      events_(events),
      runtime_(std::move(runtime)) {}

// Tasks may still hold the state; let them finish before it goes.
App::~App() { runtime_->join(); }

namespace {

AppError io_error(const std::string& what, int err) {
  return AppError::io(fmt::format("{}: {}", what, std::strerror(err)), err);
}

Result<void> create_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(AppError::io(fmt::format("{}: {}", dir.string(), ec.message()), ec.value()));
  // The folder holds the master key and the database: the user's alone.
  if (::chmod(dir.c_str(), 0700) != 0) return fail(io_error(dir.string(), errno));
  return {};
}

// A folder's entries that are real folders, not links; empty when unreadable.
std::vector<fs::path> list_subfolders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (!sec && fs::is_directory(st)) out.push_back(it->path());
  }
  return out;
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (!all_ascii_digits(s)) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (v > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<std::int64_t> parse_numeric_folder_name(const fs::path& p) {
  return parse_i64(p.filename().string());
}

int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Seconds since the epoch of a local time read without time zone.
std::optional<std::int64_t> to_seconds(int y, int mo, int d, int h, int mi, int s) {
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&tm));
}

int num(std::string_view s, std::size_t pos, std::size_t len) {
  int v = 0;
  for (std::size_t i = pos; i < pos + len; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// "%Y%m%d%H%M%S"
std::optional<std::int64_t> parse_compact_stamp(std::string_view s) {
  if (s.size() != 14 || !all_ascii_digits(s)) return std::nullopt;
  return to_seconds(num(s, 0, 4), num(s, 4, 2), num(s, 6, 2), num(s, 8, 2), num(s, 10, 2), num(s, 12, 2));
}

// "%Y-%m-%d %H:%M:%S"
std::optional<std::int64_t> parse_local_time(std::string_view s) {
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  return to_seconds(num(s, 0, 4), num(s, 5, 2), num(s, 8, 2), num(s, 11, 2), num(s, 14, 2), num(s, 17, 2));
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Removes the work folders of variant builds whose variant still exists.
std::size_t remove_variant_work_folders(db::SharedDb& db, const fs::path& data_dir) {
  fs::path root = data_dir / "film_work";
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto cut = name.find("_v");
    if (cut == std::string::npos) continue;
    auto chapter = parse_i64(std::string_view(name).substr(0, cut));
    auto variant = parse_i64(std::string_view(name).substr(cut + 2));
    if (!chapter || !variant) continue;
    auto found = film::get_film_variant(db, *variant);
    if (!found || !*found || (*found)->chapter_id != *chapter) continue;
    std::error_code sec;
    if (!fs::is_directory(it->symlink_status(sec)) || sec) continue;
    if (!is_strictly_inside(root, it->path())) continue;
    std::error_code rec;
    fs::remove_all(it->path(), rec);
    if (!rec) ++removed;
  }
  return removed;
}

// Removes half-made variant films: leftovers of a task that the crash left
// unfinished, named within 600 s of the task's creation.
std::size_t remove_half_made_variant_films(db::SharedDb& db, const fs::path& data_dir) {
  fs::path root = data_dir / "storyboard_films";
  std::size_t removed = 0;
  for (const auto& project_dir : list_subfolders(root)) {
    auto project_id = parse_numeric_folder_name(project_dir);
    if (!project_id) continue;
    for (const auto& chapter_dir : list_subfolders(project_dir)) {
      auto chapter_id = parse_numeric_folder_name(chapter_dir);
      if (!chapter_id) continue;
      fs::path variants = chapter_dir / "variants";
      std::error_code vec;
      if (!fs::is_directory(fs::symlink_status(variants, vec)) || vec) continue;
      auto tasks = film::list_chapter_film_tasks(db, *chapter_id);
      if (!tasks) continue;
      std::set<std::string> keep;
      for (const auto& t : *tasks)
        if (t.status == "done" && t.result_path) keep.insert(slashes(*t.result_path));
      for (const auto& variant_dir : list_subfolders(variants)) {
        auto variant_id = parse_numeric_folder_name(variant_dir);
        if (!variant_id) continue;
        std::error_code ec;
        for (fs::directory_iterator it(variant_dir, ec), end; !ec && it != end; it.increment(ec)) {
          std::string name = it->path().filename().string();
          auto parsed = parse_variant_film_name(name);
          if (!parsed) continue;
          std::error_code sec;
          if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
          if (!is_strictly_inside(root, it->path())) continue;
          auto task = film::get_film_task(db, parsed->second);
          if (!task || !*task) continue;
          const auto& t = **task;
          std::error_code rel_ec;
          fs::path rel = fs::relative(it->path(), data_dir, rel_ec);
          std::string rel_text = rel_ec || rel.empty() || *rel.begin() == ".." ? std::string()
                                                                                : slashes(rel.generic_string());
          if (keep.count(rel_text)) continue;
          if (t.id != parsed->second || t.variant_id != *variant_id || t.project_id != *project_id ||
              t.chapter_id != *chapter_id)
            continue;
          auto stamp = parse_compact_stamp(parsed->first);
          auto created = parse_local_time(trim(t.created_at));
          if (!stamp || !created || std::llabs(*stamp - *created) > 600) continue;
          if (!name.ends_with(".bgm.mp4") && t.status == "done") continue;
          std::error_code rec;
          if (fs::remove(it->path(), rec) && !rec) ++removed;
        }
      }
    }
  }
  return removed;
}

}  // namespace

std::optional<std::pair<std::string, std::int64_t>> parse_variant_film_name(std::string_view name) {
  std::string_view stem;
  if (name.ends_with(".bgm.mp4")) stem = name.substr(0, name.size() - 8);
  else if (name.ends_with(".mp4")) stem = name.substr(0, name.size() - 4);
  else return std::nullopt;
  if (!stem.starts_with("film_")) return std::nullopt;
  stem.remove_prefix(5);
  auto cut = stem.find("_t");
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view stamp = stem.substr(0, cut), id = stem.substr(cut + 2);
  if (!all_ascii_digits(stamp)) return std::nullopt;
  auto task_id = parse_i64(id);
  if (!task_id) return std::nullopt;
  return std::pair{std::string(stamp), *task_id};
}

bool is_strictly_inside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec1, ec2;
  fs::path r = fs::canonical(root, ec1), c = fs::canonical(candidate, ec2);
  if (ec1 || ec2 || r == c) return false;
  auto ri = r.begin(), ci = c.begin();
  for (; ri != r.end(); ++ri, ++ci)
    if (ci == c.end() || *ri != *ci) return false;
  return true;
}

void fail_leftover_variant_tasks(db::SharedDb& db) {
  auto changed = [&]() -> Result<std::int64_t> {
    auto conn = TRY(db.lock());
    return db::exec_sql(*conn,
                        "UPDATE film_task SET status = 'failed', error = '应用已退出，渲染未完成', "
                        "updated_at = datetime('now', 'localtime') WHERE variant_id IS NOT NULL AND "
                        "status IN ('pending', 'running')");
  }();
  if (!changed) {
    log::warn(kSetupLogTarget, "清理上次未完成的变体成片任务失败: {}", changed.error().display());
  } else if (*changed > 0) {
    log::info(kSetupLogTarget, "上次未完成的变体成片任务 {} 条已标为失败", *changed);
  }
}

void cleanup_variant_work_files(db::SharedDb& db, const fs::path& data_dir) {
  std::size_t folders = remove_variant_work_folders(db, data_dir);
  std::size_t films = remove_half_made_variant_films(db, data_dir);
  if (folders || films)
    log::info(kSetupLogTarget, "已清理上次残留的变体工作目录 {} 个、半成品成片 {} 个", folders, films);
}

Result<std::string> load_or_create_master_key(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(io_error(path.string(), errno));
    std::string key;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) key.append(buf, static_cast<std::size_t>(n));
    int err = errno;
    ::close(fd);
    if (n < 0) return fail(io_error(path.string(), err));
    if (key.size() != 32) return fail(AppError::custom("主密钥文件损坏（长度非 32 字节）"));
    return key;
  }
  auto key = random_bytes(32);
  if (!key) return fail(AppError::custom(fmt::format("生成主密钥失败: {}", key.error().display())));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(AppError::io(ec.message(), ec.value()));
  // Never rewrite a key that exists: it unlocks every stored API key.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(io_error(path.string(), errno));
  std::size_t off = 0;
  while (off < key->size()) {
    ssize_t w = ::write(fd, key->data() + off, key->size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return fail(io_error(path.string(), err));
    }
    off += static_cast<std::size_t>(w);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return fail(io_error(path.string(), err));
  }
  ::close(fd);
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

Result<std::unique_ptr<App>> setup_app(const SetupOptions& options) {
  auto dir = resolve_app_data_dir();
  if (!dir) return fail(AppError::custom("无法确定应用数据目录（HOME 未设置）"));
  TRY(create_data_dir(*dir));

  if (options.log_to_stdout) log::enable_stdout();
  // The AI library's media clients log through the program's log.
  tessel::set_log_sink([](tessel::LogLevel level, std::string_view target, std::string_view message) {
    log::write(level == tessel::LogLevel::Warn ? log::Level::Warn : log::Level::Info, target, message);
  });
  std::error_code ec;
  fs::create_directories(*dir / "logs", ec);
  if (!ec) log::enable_file((*dir / "logs" / "scrivane.log").string(), kLogFileLimit);

  fs::path db_path = *dir / "app.db";
  auto conn = TRY(open_app_database(db_path));
  TRY(db::migrate_schema(conn, ai::schema_data_fixes()));
  log::info(kSetupLogTarget, "数据库初始化完成: {}", db_path.string());

  // Repair what an earlier run left unfinished before anything else starts.
  auto shared = std::make_unique<db::SharedDb>(std::move(conn));
  fail_leftover_variant_tasks(*shared);
  cleanup_variant_work_files(*shared, *dir);

  auto key = TRY(load_or_create_master_key(*dir / "master.key"));
  auto cipher = Cipher::create(key);
  if (!cipher) return fail(AppError::custom(fmt::format("初始化加密器失败: {}", cipher.error().display())));
  auto state = std::make_unique<AppState>(std::move(*cipher), TRY(shared->release()));

  auto app = std::make_unique<App>(*dir, std::move(state), *options.events, std::make_unique<Runtime>());
  return app;
}

}  // namespace scrivane
