// Chapter films of 12, 30 and 60 shots (1080×1920 clips and stills, most
// shots dubbed and speaking, subtitles burned in, the work's background
// music) built by run_chapter_film on a blocking pool as the program has it,
// against the very ffmpeg commands it ran, replayed bare from a shell script
// in the same run. The commands are recorded once per film by a logging
// stand-in for ffmpeg; one script replays them one after another, a second
// runs every shot's commands as a background job, at most nproc at once, and
// the rest after them. Rounds alternate the three so that a shared machine's
// load falls on all of them alike; the ratios are per round, reported as the
// median and the range, with the load average and how busy the cores
// outside the benchmark's set were.
//
// Peak memory is the resident size of the bench and of every process under
// it summed, sampled every 20 ms while a film builds (and, alike, while the
// replays run).
//
//   taskset -c 2-5 build/bin/film_bench
//   build/bin/film_bench --benchmark_filter=Peak
//   FILM_BENCH_ROUNDS=9            rounds of the three (3 by default)
//   FILM_BENCH_SERIAL_ROUNDS=3     the serial replay in the first 3 rounds only
//   FILM_BENCH_KEEP=/tmp/films     keeps each film made
//   FILM_BENCH_TRACE=/tmp/trace    logs the start, end and CPU time of every ffmpeg run
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "services/film/assembly/film_build.h"
#include "services/media/ffmpeg.h"
#include "shared/allocator.h"
#include "shared/runtime.h"
#include "shared/work_share.h"
#include "temp_database.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void must(bool ok, const std::string& what) {
  if (!ok) {
    fmt::print(stderr, "film_bench: {}\n", what);
    std::exit(1);
  }
}

void ffmpeg_make(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = media::run_ffmpeg("/usr/bin/ffmpeg", all);
  must(bool(r), r ? "" : r.error().text());
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The resident bytes of this process and all its descendants, found through
// each thread's list of children: a scan of all of /proc every 20 ms takes
// a good part of a core from the build it measures on a busy machine.
std::uint64_t tree_rss_bytes() {
  const auto page = std::uint64_t(sysconf(_SC_PAGESIZE));
  std::uint64_t sum = 0;
  std::vector<int> todo = {getpid()};
  while (!todo.empty()) {
    const fs::path proc = fs::path("/proc") / std::to_string(todo.back());
    todo.pop_back();
    std::ifstream statm(proc / "statm");
    std::uint64_t size = 0, resident = 0;
    if (statm >> size >> resident) sum += resident * page;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
      std::ifstream children(task.path() / "children");
      for (int child = 0; children >> child;) todo.push_back(child);
    }
  }
  return sum;
}

// The largest tree_rss_bytes seen while it lives.
class PeakSampler {
 public:
  PeakSampler()
      : thread_([this] {
          while (!stop_) {
            peak_ = std::max<std::uint64_t>(peak_, tree_rss_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~PeakSampler() { finish(); }
  double finish_mb() {
    finish();
    return double(peak_) / (1024.0 * 1024.0);
  }

 private:
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread thread_;
};

// User and system time of this process and of its waited-for descendants.
double cpu_seconds() {
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return secs(self.ru_utime) + secs(self.ru_stime) + secs(children.ru_utime) + secs(children.ru_stime);
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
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
    conn->execute("INSERT INTO app_config (key, value) VALUES ('film_subtitle_burn_novel', 'on')").value();
    fs::create_directories(data_dir / "project_bgm/1");
    ffmpeg_make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=4",
                 (data_dir / "project_bgm/1").string() + "/song.wav"});
    const char* lines[] = {"雨夜里他拔出了断剑", "", "城门外的灯一盏盏熄灭，只剩风声", "你终于来了。"};
    for (int i = 0; i < shots; ++i) {
      conn->execute(
              "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, dialogue, "
              "status) VALUES (?1, ?2, ?3, ?3, ?4, ?5, 'done')",
              project, chapter, i, i % 4 == 0 ? "全景" : "中景", lines[i % 4])
          .value();
      const std::int64_t shot = conn->last_insert_rowid();
      const bool still = i % 12 == 3 || i % 12 == 8;
      const std::string clip = fmt::format("storyboard_videos/{}/{}/shot_{}.{}", project, chapter, shot,
                                           still ? "png" : "mp4");
      fs::create_directories((data_dir / clip).parent_path());
      if (still)
        ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=1080x1920", "-frames:v", "1", (data_dir / clip).string()});
      else
        ffmpeg_make({"-f", "lavfi", "-i", fmt::format("testsrc2=size=1080x1920:rate=30:duration=2"), "-c:v",
                     "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", (data_dir / clip).string()});
      conn->execute("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', ?2)",
                    shot, clip)
          .value();
      if (i % 6 == 5) continue;  // some shots without dubbing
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
    must(!task->notice, "the film came with a notice: " + task->notice.value_or(""));
    if (const char* keep = std::getenv("FILM_BENCH_KEEP")) {
      fs::create_directories(keep);
      fs::copy_file(data_dir / task->result_path.value_or(""), fs::path(keep) / fmt::format("film_{}.mp4", shots),
                    fs::copy_options::overwrite_existing);
    }
    return *task;
  }

  // The list of join pieces, which the build writes before the concat run.
  fs::path saved_list() const { return data_dir / "pieces.saved"; }

  void record() {
    const fs::path log = data_dir / "commands.log";
    // One line per run: the arguments NUL-separated; the build records with
    // every run on its own, so that lines never interleave, yet with the
    // cores it has (the commands' thread settings follow them).
    use_ffmpeg(fmt::format("#!/bin/sh\nexec 9>>{}\nflock 9\nfor a in \"$@\"; do printf '%s\\0' \"$a\";"
                           " case \"$a\" in *pieces.txt) cp \"$a\" {};; esac; done >> {}\necho >> {}\n"
                           "exec 9>&-\nexec /usr/bin/ffmpeg \"$@\"\n",
                           quote((data_dir / "commands.lock").string()), quote(saved_list().string()),
                           quote(log.string()), quote(log.string())),
               false);
    build();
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
    // Runs name their shot in their work files; a probe is that of the first
    // shot whose runs read the probed file.
    std::map<std::string, int> input_shot;
    for (const auto& args : commands)
      if (const int shot = named_shot(args); shot >= 0 && shot < kPieces)
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
          if (args[i] == "-i") {
            auto [it, fresh] = input_shot.emplace(args[i + 1], shot);
            it->second = std::min(it->second, shot);
          }
    std::vector<std::pair<int, std::vector<std::string>>> keyed;
    for (auto& args : commands) {
      int shot = named_shot(args);
      if (shot < 0) {
        shot = -1;  // the ffmpeg checks before any shot
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
          if (args[i] != "-i") continue;
          if (args[i + 1].find("storyboard_films") != std::string::npos || args[i + 1].ends_with("pieces.txt") ||
              args[i + 1].ends_with(kSoundPipe))
            shot = kFilm;
          else if (auto it = input_shot.find(args[i + 1]); it != input_shot.end() && shot != kFilm)
            shot = it->second;
        }
      }
      for (const auto& a : args)
        if (const auto at = a.find("/film_work/"); at != std::string::npos && recorded_work.empty())
          recorded_work = a.substr(0, a.find('/', at + 11));
      keyed.emplace_back(shot, std::move(args));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    commands.clear();
    shots_of.clear();
    for (auto& [shot, args] : keyed) {
      shots_of.push_back(shot);
      commands.push_back(std::move(args));
    }
  }

  static constexpr int kPieces = 100000, kFilm = 1 << 30;
  std::vector<int> shots_of;  // per command: its shot, kPieces + k for a join piece, kFilm for the film's runs
  std::string recorded_work;  // the recording build's work folder
  std::string replay_ffmpeg = "/usr/bin/ffmpeg";

  // The index in a run's work files' names: its shot's, kPieces + k for
  // join piece k; -1 without.
  static int named_shot(const std::vector<std::string>& args) {
    for (const auto& a : args) {
      const std::string name = fs::path(a).filename().string();
      for (std::string_view prefix : {"seg_", "piece_"})
        if (name.starts_with(prefix) && name.size() >= prefix.size() + 4 &&
            name.find_first_not_of("0123456789", prefix.size()) == prefix.size() + 4)
          return std::stoi(name.substr(prefix.size(), 4)) + (prefix == "piece_" ? kPieces : 0);
    }
    return -1;
  }

  // The sound that the build encodes from the pieces' samples through a
  // pipe as they end is encoded bare from the same samples after them.
  static constexpr std::string_view kSoundPipe = "/sound.fifo";

  std::string command_line(const std::vector<std::string>& args) const {
    std::string line;
    for (const auto& a : args) {
      if (a.ends_with("/pieces.txt")) line += "cp " + quote(saved_list().string()) + " " + quote(a) + "\n";
      if (a.ends_with(kSoundPipe)) line += "cat samples_*.pcm | ";
    }
    line += replay_ffmpeg;
    for (const auto& a : args) line += " " + quote(a.ends_with(kSoundPipe) ? std::string("pipe:0") : a);
    return line + " >/dev/null 2>&1\n";
  }

  // The recorded commands; with `concurrent`, every shot's commands as one
  // background job, at most nproc at once, then the rest one after another.
  std::string script(bool concurrent) const {
    std::string s = "#!/bin/bash\n";
    const std::string work = quote(recorded_work);
    s += "rm -rf " + work + "; mkdir -p " + work + "\n";
    // The subtitle runs name their files relative to the work folder.
    s += "cp -r " + quote((data_dir / "replay_files").string()) + "/. " + work + "/\n";
    s += "cd " + work + "\n";
    std::string group;
    auto flush = [&] {
      if (group.empty()) return;
      s += "while [ $(jobs -rp | wc -l) -ge $(nproc) ]; do wait -n; done\n( " + group + ") &\n";
      group.clear();
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const int shot = shots_of[i];
      if (!concurrent || shot < 0 || shot >= kPieces) {
        if (concurrent && shot >= kPieces && (i == 0 || shots_of[i - 1] < kPieces)) {
          flush();
          s += "wait\n";
        }
        s += command_line(commands[i]);
        continue;
      }
      group += command_line(commands[i]);
      if (i + 1 == commands.size() || shots_of[i + 1] != shot) flush();
    }
    s += "wait\n";
    return s;
  }

  void run_script(const std::string& body, const std::string& name) const {
    const fs::path file = data_dir / name;
    std::ofstream(file) << body;
    // Probes end with a non-zero status by design ("-i file" without an
    // output); what counts is that every command ran.
    (void)std::system(("bash " + quote(file.string())).c_str());
  }

  // The subtitle file and font the build wrote, kept for the replays.
  void keep_work_files() {
    const fs::path keep = data_dir / "replay_files";
    fs::remove_all(keep);
    fs::create_directories(keep);
    use_ffmpeg(fmt::format("#!/bin/sh\n[ -f subs.ass ] && [ ! -e {0}/subs.ass ] && cp -r subs.ass fonts {0}/\n"
                           "exec /usr/bin/ffmpeg \"$@\"\n",
                           quote(keep.string())),
               false);
    build(false);
    use_ffmpeg("/usr/bin/ffmpeg", true);
  }
};

// The recorded films, kept across the benchmarks and removed before exit.
std::map<int, std::unique_ptr<Fixture>>& fixtures() {
  static std::map<int, std::unique_ptr<Fixture>> made;
  return made;
}

Fixture& fixture(int shots) {
  auto& f = fixtures()[shots];
  if (!f) {
    f = std::make_unique<Fixture>(shots);
    f->keep_work_files();
    f->record();
  }
  return *f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Per-core busy and total jiffies from /proc/stat.
std::vector<std::pair<std::uint64_t, std::uint64_t>> core_times() {
  std::ifstream in("/proc/stat");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] == ' ') continue;
    std::istringstream fields(line.substr(line.find(' ')));
    std::uint64_t v[8] = {}, total = 0;
    for (auto& x : v) fields >> x, total += x;
    out.emplace_back(total - v[3] - v[4], total);  // idle and iowait are not busy
  }
  return out;
}

// How busy the cores outside this process's set were between two samples:
// the load the rest of the machine put on shared caches, memory and disk.
double busy_elsewhere(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& before,
                      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& after) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  double busy = 0, total = 0;
  for (std::size_t c = 0; c < before.size() && c < after.size(); ++c) {
    if (CPU_ISSET(c, &set)) continue;
    busy += double(after[c].first - before[c].first);
    total += double(after[c].second - before[c].second);
  }
  return total > 0 ? busy / total : 0;
}

// Rounds of (ours, bare concurrent, bare serial), ratios per round. Ours and
// the concurrent replay run next to each other, in turns first (odd rounds
// ours, concurrent, serial; even rounds serial, concurrent, ours), and memory
// is sampled in all alike, so that neither the sampler's cost nor a drifting
// load favours one.
void BM_FilmAgainstBareReplay(benchmark::State& state) {
  auto& f = fixture(int(state.range(0)));
  std::vector<double> ours, bare, side, vs_serial, vs_concurrent, peaks, bare_peaks, loads;
  // FILM_BENCH_SERIAL_ROUNDS: the serial replay in the first rounds only.
  const char* serial_env = std::getenv("FILM_BENCH_SERIAL_ROUNDS");
  const int serial_rounds = serial_env ? std::atoi(serial_env) : 1 << 30;
  const bool with_serial = serial_rounds > 0;
  std::vector<double> ours_cpu, side_cpu, serial_cpu;
  // FILM_BENCH_TRACE=file: every ffmpeg run of the timed builds and replays
  // appends "tag start_ns end_ns output user_s system_s" to the file.
  const char* trace = std::getenv("FILM_BENCH_TRACE");
  std::string tracer;
  if (trace) {
    tracer = (f.data_dir / "trace_ffmpeg").string();
    std::ofstream(tracer) << fmt::format(
        "#!/bin/bash\ns=$(date +%s%N); TIMEFORMAT='%U %S'\n"
        "exec 4>&1; cpu=$( {{ time /usr/bin/ffmpeg \"$@\" 2>&3 1>&4; }} 3>&2 2>&1 ); r=$?\n"
        "for last; do :; done\necho \"$FILM_TRACE_TAG $s $(date +%s%N) $last $cpu\" >> {}\nexit $r\n",
        quote(trace));
    fs::permissions(tracer, fs::perms::owner_all);
    f.replay_ffmpeg = tracer;
  }
  const std::string serial = f.script(false), concurrent = f.script(true);
  const auto cores_before = core_times();
  int round = 0;
  for (auto _ : state) {
    ++round;
    loads.push_back(load_average());
    auto timed = [&](const char* what, auto&& work, std::vector<double>& peak_of, std::vector<double>& cpu_of) {
      if (trace) setenv("FILM_TRACE_TAG", fmt::format("{}-{}-{}", f.shots, what, round).c_str(), 1);
      PeakSampler sampler;
      const double cpu_before = cpu_seconds();
      const auto start = Clock::now();
      work();
      const double secs = std::chrono::duration<double>(Clock::now() - start).count();
      cpu_of.push_back(cpu_seconds() - cpu_before);
      peak_of.push_back(sampler.finish_mb());
      return secs;
    };
    auto run_ours = [&] {
      if (trace) f.use_ffmpeg(tracer, true);
      const double secs = timed("ours", [&] { benchmark::DoNotOptimize(f.build()); }, peaks, ours_cpu);
      if (trace) f.use_ffmpeg("/usr/bin/ffmpeg", true);
      return secs;
    };
    auto run_concurrent = [&] {
      return timed("concurrent", [&] { f.run_script(concurrent, "bare_concurrent.sh"); }, bare_peaks, side_cpu);
    };
    auto run_serial = [&] {
      if (round > serial_rounds) return;
      const double b = timed("serial", [&] { f.run_script(serial, "bare.sh"); }, bare_peaks, serial_cpu);
      bare.push_back(b);
    };
    // Ours and the concurrent replay next to each other, in turns first.
    double o = 0, c = 0;
    if (round % 2 == 1) {
      o = run_ours();
      c = run_concurrent();
      run_serial();
    } else {
      run_serial();
      c = run_concurrent();
      o = run_ours();
    }
    ours.push_back(o);
    side.push_back(c);
    if (round <= serial_rounds) vs_serial.push_back(o / bare.back());
    vs_concurrent.push_back(o / c);
    fmt::print(stderr, "film_bench {} shots, round {}: ours {:.2f} s, concurrent {:.2f} s ({:.3f}×){}, load1 {:.1f}\n",
               f.shots, round, o, c, o / c,
               round <= serial_rounds ? fmt::format(", serial {:.2f} s ({:.3f}×)", bare.back(), o / bare.back())
                                      : std::string(),
               loads.back());
  }
  auto range = [&](const char* name, const std::vector<double>& v) {
    state.counters[name] = median(v);
    state.counters[std::string(name) + "_lo"] = *std::min_element(v.begin(), v.end());
    state.counters[std::string(name) + "_hi"] = *std::max_element(v.begin(), v.end());
  };
  range("ours_s", ours);
  if (with_serial) range("serial_s", bare);
  range("concurrent_s", side);
  if (with_serial) range("x_serial", vs_serial);
  range("x_concurrent", vs_concurrent);
  // CPU seconds of the bench and its children: what the program spends
  // beside the commands shows here.
  range("ours_cpu_s", ours_cpu);
  range("concurrent_cpu_s", side_cpu);
  state.counters["peak_MB"] = *std::max_element(peaks.begin(), peaks.end());
  state.counters["replay_peak_MB"] = *std::max_element(bare_peaks.begin(), bare_peaks.end());
  state.counters["commands"] = double(f.commands.size());
  state.counters["cores"] = double(usable_cores());
  range("load1", loads);
  state.counters["busy_elsewhere"] = busy_elsewhere(cores_before, core_times());
}

void BM_FilmPeakMemory(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  double peak = 0;
  for (auto _ : state) {
    PeakSampler sampler;
    f.build();
    peak = sampler.finish_mb();
  }
  state.counters["peak_MB"] = peak;
  state.counters["cores"] = double(usable_cores());
  state.counters["load1"] = load_average();
}


BENCHMARK(BM_FilmPeakMemory)->Arg(12)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  scrivane::tune_allocator();
  // FILM_BENCH_ROUNDS: rounds of the three, 3 when unset.
  const char* rounds = std::getenv("FILM_BENCH_ROUNDS");
  benchmark::RegisterBenchmark("BM_FilmAgainstBareReplay", BM_FilmAgainstBareReplay)
      ->Arg(12)
      ->Arg(30)
      ->Unit(benchmark::kSecond)
      ->Iterations(rounds ? std::max(1, std::atoi(rounds)) : 3)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixtures().clear();
}
