#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "database/schema.h"
#include "services/ai/schema_fixes.h"
#include "lib.h"
#include "services/film/startup_repair.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

namespace scrivane {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::ScopedHome;

class NullSink : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

Result<std::unique_ptr<App>> start(EventSink& sink) {
  SetupOptions o;
  o.events = &sink;
  o.log_to_stdout = false;
  return setup_app(o);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The data folder with its database migrated and holding `rows`.
bool seed_data_dir(const fs::path& dir, const char* rows) {
  fs::create_directories(dir);
  auto conn = *db::Connection::open((dir / "app.db").string());
  return db::migrate_schema(conn, ai::schema_data_fixes()) && conn.exec_batch(rows);
}

using test::write_bytes;

TEST(Setup, FirstStartCreatesTheDataFolderDatabaseAndKey) {
  ScopedHome home;
  NullSink sink;
  LogCapture logs;
  auto app = start(sink);
  ASSERT_TRUE(app) << app.error().display();
  fs::path dir = home.data_dir();
  EXPECT_EQ((*app)->data_dir(), dir);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(fs::file_size(dir / "master.key"), 32u);
  EXPECT_EQ(mode_of(dir / "master.key"), 0600u);
  EXPECT_TRUE(logs.contains("数据库初始化完成: " + (dir / "app.db").string()));

  auto conn = *(*app)->state().db.lock();
  EXPECT_EQ(*db::read_user_version(*conn), 36);
  auto mode = conn->query_opt<std::string>("PRAGMA journal_mode", [](db::Statement& s) { return s.read_text(0); });
  EXPECT_EQ(**mode, "wal");
}

TEST(Setup, MasterKeyIsKeptAcrossStartsAndADamagedOneStopsStartUp) {
  ScopedHome home;
  NullSink sink;
  fs::path key = home.data_dir() / "master.key";
  { ASSERT_TRUE(start(sink)); }
  std::string first = test::read_file_bytes(key.string());
  { ASSERT_TRUE(start(sink)); }
  EXPECT_EQ(test::read_file_bytes(key.string()), first);

  for (std::size_t len : {31u, 33u, 0u}) {
    SCOPED_TRACE(len);
    std::string bad(len, 'k');
    write_bytes(key, bad);
    auto app = start(sink);
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().display(), "主密钥文件损坏（长度非 32 字节）");
    EXPECT_EQ(test::read_file_bytes(key.string()), bad);
  }
}

TEST(Setup, NewerDatabaseStopsStartUp) {
  ScopedHome home;
  NullSink sink;
  fs::create_directories(home.data_dir());
  {
    auto conn = *db::Connection::open((home.data_dir() / "app.db").string());
    ASSERT_TRUE(conn.exec("PRAGMA user_version = 37"));
  }
  auto app = start(sink);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().display(), "数据库版本(37)高于应用支持的版本(36), 请升级应用");
}

// A crash during film builds: set-up fails the unfinished tasks and
// removes exactly their leftovers.
TEST(Setup, UnfinishedFilmBuildsAreRepaired) {
  ScopedHome home;
  NullSink sink;
  fs::path dir = home.data_dir();
  ASSERT_TRUE(seed_data_dir(dir,
      "INSERT INTO film_variant (id, project_id, chapter_id, name) VALUES (3, 1, 12, 'A'), (4, 1, 12, 'B');"
      "INSERT INTO film_task (id, project_id, chapter_id, status, variant_id, created_at) VALUES "
      "(57, 1, 12, 'running', 3, '2025-03-01 14:30:00');"
      "INSERT INTO film_task (id, project_id, chapter_id, status, variant_id, result_path, created_at) VALUES "
      "(58, 1, 12, 'done', 3, 'storyboard_films/1/12/variants/3/film_20250301140000_t58.mp4', '2025-03-01 14:00:00');"
      "INSERT INTO film_task (id, project_id, chapter_id, status, created_at) VALUES "
      "(59, 1, 12, 'running', '2025-03-01 14:00:00'), (60, 1, 12, 'done', '2025-03-01 14:00:00');"));
  fs::path outside = home.dir().path() / "outside";
  write_bytes(outside / "keep.mp4", "x");
  write_bytes(dir / "film_work/12_v3/part.mp4", "w");    // removed
  write_bytes(dir / "film_work/12_v99/part.mp4", "w");   // variant gone: kept
  write_bytes(dir / "film_work/13_v3/part.mp4", "w");    // other chapter: kept
  fs::create_directory_symlink(outside, dir / "film_work/12_v4");  // a link: kept
  write_bytes(dir / "film_work/59/seg_0000.mp4", "w");   // unfinished chapter film: removed
  write_bytes(dir / "film_work/60/seg_0000.mp4", "w");   // finished one: not touched
  fs::path v3 = dir / "storyboard_films/1/12/variants/3";
  const std::pair<const char*, bool> films[] = {
      {"film_20250301143000_t57.bgm.mp4", false},  // unfinished task
      {"film_20250301143000_t57.mp4", false},
      {"film_20250301160000_t57.mp4", true},       // named long after the task
      {"film_20250301140000_t58.mp4", true},       // the recorded result
      {"film_20250301140100_t58.mp4", true},       // done task, plain film stays
      {"film_20250301140100_t58.bgm.mp4", false},  // its companion goes
      {"notes.txt", true},
  };
  for (const auto& [name, kept] : films) write_bytes(v3 / name, name);
  fs::create_symlink(outside / "keep.mp4", v3 / "film_20250301143001_t57.mp4");

  LogCapture logs;
  auto app = start(sink);
  ASSERT_TRUE(app) << app.error().display();

  for (const auto& [name, kept] : films) EXPECT_EQ(fs::exists(v3 / name), kept) << name;
  EXPECT_TRUE(fs::is_symlink(v3 / "film_20250301143001_t57.mp4"));
  EXPECT_FALSE(fs::exists(dir / "film_work/12_v3"));
  EXPECT_TRUE(fs::exists(dir / "film_work/12_v99"));
  EXPECT_TRUE(fs::exists(dir / "film_work/13_v3"));
  EXPECT_TRUE(fs::is_symlink(dir / "film_work/12_v4"));
  EXPECT_TRUE(fs::exists(outside / "keep.mp4"));
  EXPECT_TRUE(logs.contains("上次未完成的变体成片任务 1 条已标为失败"));
  EXPECT_TRUE(logs.contains("已清理上次残留的变体工作目录 1 个、半成品成片 3 个"));
  EXPECT_FALSE(fs::exists(dir / "film_work/59"));
  EXPECT_TRUE(fs::exists(dir / "film_work/60/seg_0000.mp4"));
  EXPECT_TRUE(logs.contains("上次未完成的成片任务 1 条已标为失败，清理工作目录 1 个"));

  auto conn = *(*app)->state().db.lock();
  auto rows = *conn->query_list<std::string>(
      "SELECT id || ':' || status || ':' || coalesce(error, '-') FROM film_task ORDER BY id",
      [](db::Statement& s) { return s.read_text(0); });
  EXPECT_EQ(rows, (std::vector<std::string>{"57:failed:应用已退出，渲染未完成", "58:done:-",
                                                "59:failed:应用已退出，渲染未完成", "60:done:-"}));
}

// A chapter build killed while ffmpeg wrote its film: the film has no row,
// and the next start removes it with its music-mix companion.
TEST(Setup, HalfMadeChapterFilmsAreRemoved) {
  ScopedHome home;
  NullSink sink;
  fs::path dir = home.data_dir();
  ASSERT_TRUE(seed_data_dir(dir,
      "INSERT INTO film_task (id, project_id, chapter_id, status, created_at) VALUES "
      "(59, 1, 12, 'running', '2025-03-01 14:00:00');"
      "INSERT INTO film_task (id, project_id, chapter_id, status, result_path, created_at) VALUES "
      "(60, 1, 12, 'done', 'storyboard_films/1/12/film_20250301140002.mp4', '2025-03-01 14:00:02');"));
  fs::path outside = home.dir().path() / "outside";
  write_bytes(outside / "keep.mp4", "x");
  fs::path chapter = dir / "storyboard_films/1/12";
  const std::pair<const char*, bool> films[] = {
      {"film_20250301140000.mp4", false},      // the killed build's film
      {"film_20250301140000.bgm.mp4", false},  // and its music mix
      {"film_20250301140001_2.mp4", false},    // a second name in the same second
      {"film_20250301140002.mp4", true},       // a finished film's result
      {"film_20250301100000.mp4", true},       // named long before the task
      {"film_2025030114000x.mp4", true},
      {"notes.txt", true},
      {"variants/3/film_20250301140000_t60.mp4", true},
  };
  for (const auto& [name, kept] : films) write_bytes(chapter / name, name);
  fs::create_symlink(outside / "keep.mp4", chapter / "film_20250301140003.mp4");
  write_bytes(dir / "storyboard_films/1/13/film_20250301140000.mp4", "other chapter");

  auto app = start(sink);
  ASSERT_TRUE(app) << app.error().display();
  for (const auto& [name, kept] : films) EXPECT_EQ(fs::exists(chapter / name), kept) << name;
  EXPECT_TRUE(fs::is_symlink(chapter / "film_20250301140003.mp4"));
  EXPECT_TRUE(fs::exists(outside / "keep.mp4"));
  EXPECT_TRUE(fs::exists(dir / "storyboard_films/1/13/film_20250301140000.mp4"));
}

// The work a running process has under way, as the next start would find a
// crashed one's: a chapter film with its work folder and a clip not yet
// handed to its service.
void begin_work(App& app) {
  auto conn = *app.state().db.lock();
  ASSERT_TRUE(conn->exec_batch(
      "INSERT OR REPLACE INTO film_task (id, project_id, chapter_id, status) VALUES (59, 1, 12, 'running');"
      "INSERT OR REPLACE INTO media_task (id, shot_id, kind, status) VALUES (7, 1, 'video', 'running');"));
  write_bytes(app.data_dir() / "film_work/59/seg_0000.mp4", "w");
}

std::string work_state(App& app) {
  auto conn = *app.state().db.lock();
  auto film = *conn->query_opt<std::string>("SELECT status FROM film_task WHERE id = 59",
                                            [](db::Statement& s) { return s.read_text(0); });
  auto clip = *conn->query_opt<std::string>("SELECT status FROM media_task WHERE id = 7",
                                            [](db::Statement& s) { return s.read_text(0); });
  return fmt::format("{}|{}|{}", film.value_or("-"), clip.value_or("-"),
                     fs::exists(app.data_dir() / "film_work/59/seg_0000.mp4") ? "folder" : "no folder");
}

// The refusal a second program meets while this process holds the folder.
std::string held_by_this_process(const ScopedHome& home) {
  return fmt::format("另一个 Scrivane（进程 {}）正在使用数据目录 {}：同一个数据目录同时只能运行一个 Scrivane，"
                     "请先退出它再启动",
                     ::getpid(), home.data_dir().string());
}

Result<std::unique_ptr<App>> start_beside(EventSink& sink) {
  SetupOptions o;
  o.events = &sink;
  o.log_to_stdout = false;
  o.beside_program = true;
  return setup_app(o);
}

// One program per data folder, and the start-up repairs only in a process
// that finds the folder without any other: what looks unfinished beside a
// living process is that process's running work.
TEST(Setup, OneProgramPerDataFolderAndOnlyAProcessAloneRepairs) {
  ScopedHome home;
  NullSink sink;
  auto program = start(sink);
  ASSERT_TRUE(program) << program.error().display();
  begin_work(**program);

  auto second = start(sink);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), held_by_this_process(home));
  {
    auto tool = start_beside(sink);
    ASSERT_TRUE(tool) << tool.error().display();
    EXPECT_EQ(work_state(**tool), "running|running|folder");
  }
  EXPECT_EQ(work_state(**program), "running|running|folder");

  // A program that comes while a command tool works leaves its work alone too.
  program->reset();
  auto tool = start_beside(sink);
  ASSERT_TRUE(tool) << tool.error().display();
  EXPECT_EQ(work_state(**tool), "failed|failed|no folder");  // alone: the program's are left over
  begin_work(**tool);
  {
    auto beside_tool = start(sink);
    ASSERT_TRUE(beside_tool) << beside_tool.error().display();
    EXPECT_EQ(work_state(**beside_tool), "running|running|folder");
  }
  // Once every process has gone, the next start repairs.
  tool->reset();
  auto next = start(sink);
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(work_state(**next), "failed|failed|no folder");
}

// The hold is on the folder itself: the note file beside it removed, or
// replaced by another file, a link or a FIFO (what cleaning tools and
// people do with a "stale lock"), lets no second program in, nor a process
// that would take the running work for left over; the refusal names the
// process that holds the folder, whatever the note says.
TEST(Setup, TheHoldOutlivesItsNoteRemovedOrReplaced) {
  ScopedHome home;
  NullSink sink;
  const fs::path note = home.data_dir() / kFolderLockName;
  const fs::path outside = home.dir().path() / "outside.txt";
  const std::pair<const char*, std::function<void()>> tamperings[] = {
      {"removed", [&] { fs::remove(note); }},
      {"another pid", [&] { fs::remove(note); write_bytes(note, "1\n"); }},
      {"a link", [&] { fs::remove(note); fs::create_symlink(outside, note); }},
      {"a FIFO", [&] { fs::remove(note); ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0); }},
  };
  for (const auto& [what, tamper] : tamperings) {
    SCOPED_TRACE(what);
    write_bytes(outside, "keep");
    auto program = start(sink);
    ASSERT_TRUE(program) << program.error().display();
    begin_work(**program);
    tamper();
    auto second = start(sink);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), held_by_this_process(home));
    {
      auto tool = start_beside(sink);
      ASSERT_TRUE(tool) << tool.error().display();
    }
    EXPECT_EQ(work_state(**program), "running|running|folder");
    program->reset();
    EXPECT_EQ(test::read_file_bytes(outside.string()), "keep");

    // What lies at the note's name is replaced by the next program's note,
    // never followed nor opened.
    auto next = start(sink);
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(work_state(**next), "failed|failed|no folder");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(note)));
    EXPECT_EQ(test::read_file_bytes(note.string()), fmt::format("{}\n", ::getpid()));
    EXPECT_EQ(test::read_file_bytes(outside.string()), "keep");
  }
}

TEST(Setup, VariantFilmNames) {
  EXPECT_EQ(film::parse_variant_film_name("film_20250301143000_t57.mp4"),
            (std::pair<std::string, std::int64_t>{"20250301143000", 57}));
  EXPECT_EQ(film::parse_variant_film_name("film_1_t2.bgm.mp4"), (std::pair<std::string, std::int64_t>{"1", 2}));
  for (const char* bad : {"film__t5.mp4", "film_1_t.mp4", "film_1_t5.mov", "clip_1_t5.mp4", "film_1x_t5.mp4",
                          "film_1_t5a.mp4"})
    EXPECT_EQ(film::parse_variant_film_name(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace scrivane
