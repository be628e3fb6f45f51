// A 12-shot chapter film (10 clips and 2 stills of 720×1280, 10 shots
// dubbed, the work's background music) built by run_chapter_film on a
// blocking pool as the program has it, against the same ffmpeg commands run
// bare from a shell script in the same run. The commands are recorded once
// by a logging stand-in for ffmpeg; the bare script replays them one after
// another, and a second script renders the shots' segments concurrently
// (bounded by the cores). The peak cases build films of 12, 30 and 60 shots
// with every ffmpeg run under /usr/bin/time and report the largest resident
// size of any of them.
//
//   taskset -c 2-9 build/bin/film_bench
//   build/bin/film_bench --benchmark_filter=Peak
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "services/film/build/film_build.h"
#include "services/media/ffmpeg.h"
#include "shared/allocator.h"
#include "shared/runtime.h"
#include "temp_database.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

void must(bool ok, const std::string& what) {
  if (!ok) {
    fmt::print(stderr, "film_bench: {}\n", what);
    std::exit(1);
  }
}

void ffmpeg_make(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = media::run_ffmpeg("ffmpeg", all);
  must(bool(r), r ? "" : r.error().text());
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Fixture {
  int shots = 12;
  bench::TempApp app{"film_bench"};
  fs::path data_dir;
  std::int64_t project = 0, chapter = 0;
    bench::NullSink sink;
  std::vector<std::vector<std::string>> commands;  // as recorded, in order

  explicit Fixture(int shot_count) : shots(shot_count) {
    data_dir = app.dir();
    auto conn = app.db().lock().value();
    conn->execute("INSERT INTO project (title, bgm_path, bgm_volume) VALUES ('断剑', 'project_bgm/1/song.wav', 0.3)")
        .value();
    project = conn->last_insert_rowid();
    conn->execute("INSERT INTO chapter (project_id, title) VALUES (?1, '雨夜')", project).value();
    chapter = conn->last_insert_rowid();
    fs::create_directories(data_dir / "project_bgm/1");
    ffmpeg_make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=4",
                 (data_dir / "project_bgm/1").string() + "/song.wav"});
    for (int i = 0; i < shots; ++i) {
      conn->execute(
              "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, status) "
              "VALUES (?1, ?2, ?3, ?3, ?4, 'done')",
              project, chapter, i, i % 4 == 0 ? "全景" : "中景")
          .value();
      const std::int64_t shot = conn->last_insert_rowid();
      const bool still = i % 12 == 3 || i % 12 == 8;
      const std::string clip = fmt::format("storyboard_videos/{}/{}/shot_{}.{}", project, chapter, shot,
                                           still ? "png" : "mp4");
      fs::create_directories((data_dir / clip).parent_path());
      if (still)
        ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=720x1280", "-frames:v", "1", (data_dir / clip).string()});
      else
        ffmpeg_make({"-f", "lavfi", "-i", fmt::format("testsrc=size=720x1280:rate=30:duration=2"), "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", (data_dir / clip).string()});
      conn->execute("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', ?2)",
                    shot, clip)
          .value();
      if (i % 6 == 5) continue;  // two shots without dubbing
      const std::string voice = fmt::format("storyboard_audios/{}/{}/shot_{}.wav", project, chapter, shot);
      fs::create_directories((data_dir / voice).parent_path());
      ffmpeg_make({"-f", "lavfi", "-i", fmt::format("sine=frequency={}:sample_rate=24000:duration={}", 300 + 20 * i,
                                                    1.0 + 0.1 * (i % 4)),
                   (data_dir / voice).string()});
      conn->execute("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'tts', 'done', ?2)",
                    shot, voice)
          .value();
    }
  }

  // The ffmpeg that the build finds first: the program's own "bin/ffmpeg".
  void use_ffmpeg(const std::string& script_or_link, bool link) {
    const fs::path bin = media::ffmpeg_bin_path(data_dir);
    fs::create_directories(bin.parent_path());
    fs::remove(bin);
    if (link) {
      fs::create_symlink(script_or_link, bin);
    } else {
      std::ofstream(bin) << script_or_link;
      fs::permissions(bin, fs::perms::owner_all);
    }
  }

  // The program's blocking pool: eight threads.
  Runtime runtime{1, 8};

  film::FilmTask build(bool side_by_side = true) {
    film::ChapterFilmRequest req;
    req.project_id = project;
    req.chapter_id = chapter;
    req.stamp = "20260101000000";
    if (side_by_side)
      req.spawn = [this](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
    auto task = film::run_chapter_film(app.services(sink), req);
    must(bool(task), task ? "" : task.error().display());
    return *task;
  }

  // The list of join pieces, which the build writes before the concat run.
  fs::path saved_list() const { return data_dir / "pieces.saved"; }

  void record() {
    const fs::path log = data_dir / "commands.log";
    // One line per run: the arguments NUL-separated; recorded one run after
    // another so that lines never interleave.
    use_ffmpeg(fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\";"
                           " case \"$a\" in *pieces.txt) cp \"$a\" {};; esac; done >> {}\necho >> {}\n"
                           "exec /usr/bin/ffmpeg \"$@\"\n",
                           quote(saved_list().string()), quote(log.string()), quote(log.string())),
               false);
    build(false);
    std::ifstream in(log, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> args;
      std::string cur;
      for (char c : line) {
        if (c == '\0') {
          args.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      commands.push_back(std::move(args));
    }
    use_ffmpeg("/usr/bin/ffmpeg", true);
  }

  std::string command_line(const std::vector<std::string>& args) const {
    std::string line;
    for (const auto& a : args)
      if (a.ends_with("/pieces.txt")) line += "cp " + quote(saved_list().string()) + " " + quote(a) + "\n";
    line += "/usr/bin/ffmpeg";
    for (const auto& a : args) line += " " + quote(a);
    return line + " >/dev/null 2>&1\n";
  }

  static bool is_segment(const std::vector<std::string>& args) {
    return !args.empty() && fs::path(args.back()).filename().string().starts_with("seg_");
  }

  // The recorded commands; with `concurrent`, every shot's commands (up to
  // and including its segment) as one background job, at most nproc at once,
  // each still with a temporary clip of its own.
  std::string script(bool concurrent) const {
    std::string s = "#!/bin/bash\n";
    s += "mkdir -p " + quote((data_dir / "film_work" / "1").string()) + "\n";
    std::string group;
    int groups = 0;
    for (auto args : commands) {
      if (!concurrent) {
        s += command_line(args);
        continue;
      }
      for (auto& a : args)
        if (a.ends_with("/still_src.mp4")) a = fmt::format("{}/still_src_{}.mp4", fs::path(a).parent_path().string(), groups);
      group += command_line(args);
      if (is_segment(args)) {
        s += "while [ $(jobs -rp | wc -l) -ge $(nproc) ]; do wait -n; done\n( " + group + ") &\n";
        group.clear();
        ++groups;
      }
    }
    if (concurrent) s += "wait\n" + group;
    return s;
  }

  // The largest resident size of any ffmpeg run of one build, in MB.
  double peak_ffmpeg_mb() {
    const fs::path log = data_dir / "rss.log";
    fs::remove(log);
    use_ffmpeg(fmt::format("#!/bin/sh\nexec /usr/bin/time -a -o {} -f '%M' /usr/bin/ffmpeg \"$@\"\n",
                           quote(log.string())),
               false);
    build();
    use_ffmpeg("/usr/bin/ffmpeg", true);
    std::ifstream in(log);
    std::string line;
    long peak_kb = 0;
    while (std::getline(in, line)) {
      // A failing probe adds "Command exited with non-zero status".
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
        peak_kb = std::max(peak_kb, std::stol(line));
    }
    return double(peak_kb) / 1024;
  }

  void run_script(const std::string& body, const std::string& name) const {
    const fs::path file = data_dir / name;
    std::ofstream(file) << body;
    // Probes end with a non-zero status by design ("-i file" without an
    // output); what counts is that every command ran.
    (void)std::system(("bash " + quote(file.string())).c_str());
  }
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture(12);
    made->record();
    return made;
  }();
  return *f;
}

void BM_ChapterFilm12_Ours(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.build());
}

void BM_ChapterFilm12_BareScript(benchmark::State& state) {
  auto& f = fixture();
  const std::string body = f.script(false);
  for (auto _ : state) f.run_script(body, "bare.sh");
  state.counters["commands"] = double(f.commands.size());
}

void BM_ChapterFilm12_BareConcurrentSegments(benchmark::State& state) {
  auto& f = fixture();
  const std::string body = f.script(true);
  for (auto _ : state) f.run_script(body, "bare_concurrent.sh");
  state.counters["cores"] = double(std::thread::hardware_concurrency());
}

void BM_ChapterFilmPeakMemory(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  double peak = 0;
  for (auto _ : state) peak = f.peak_ffmpeg_mb();
  state.counters["peak_ffmpeg_MB"] = peak;
}

BENCHMARK(BM_ChapterFilm12_Ours)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ChapterFilm12_BareScript)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ChapterFilm12_BareConcurrentSegments)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ChapterFilmPeakMemory)->Arg(12)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  scrivane::tune_allocator();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
