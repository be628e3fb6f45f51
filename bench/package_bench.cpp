// Project package export and import of a work with 3,000 chapters and 500
// media files, against the same archive work done by zip (stored media,
// deflated manifest) and unzip, in the same run. The media are real
// pictures (one noise PNG of about [picture KiB], made once by ffmpeg and
// copied), since the import refuses what is not one. Each step runs in a
// child process, so its peak memory is its own. Each round runs the four
// side by side; the ratios are the median of the rounds with their range.
//
//   build/bin/package_bench [chapters] [picture KiB] [rounds]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/exports/package/package_export.h"
#include "services/exports/package/package_import.h"
#include "temp_database.h"
#include "spread.h"

namespace {

using namespace scrivane;
using bench::spread;
using bench::Spread;
namespace fs = std::filesystem;

struct Step {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system, all threads
  long peak_kib = 0;
  int status = 0;
};

Step in_child(const std::function<int()>& body) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  const auto end = std::chrono::steady_clock::now();
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {std::chrono::duration<double>(end - start).count(), secs(use.ru_utime) + secs(use.ru_stime), use.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

Step run_tool(const std::vector<std::string>& argv, const fs::path& cwd) {
  return in_child([&] {
    if (chdir(cwd.c_str()) != 0) return 127;
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    return 127;
  });
}

void print(const char* what, const Step& s) {
  fmt::print("{:<40} {:>8.2f} s {:>7.2f} s CPU {:>9.1f} MiB peak{}\n", what, s.seconds, s.cpu_seconds,
             s.peak_kib / 1024.0,
             s.status == 0 ? "" : fmt::format("  (exit {})", s.status));
}

}  // namespace

int main(int argc, char** argv) {
  const int chapters = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int picture_kib = argc > 2 ? std::atoi(argv[2]) : 1024;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int files = 500;
  bench::TempDatabase db("package_bench");
  const fs::path data = db.dir / "data";
  const std::string para = "林轩握紧手中的断剑，雨水顺着剑脊滑落，他望向远处的天机阁，心中默念师父的遗言。\n";
  std::string content;
  while (content.size() < 3000) content += para;
  {
    auto conn = db.db->lock().value();
    auto tx = db::Transaction::begin(*conn).value();
    conn->execute("INSERT INTO project (title) VALUES ('长夜')").value();
    for (int i = 0; i < chapters; ++i) {
      conn->execute("INSERT INTO chapter (project_id, title, content, word_count, order_index) VALUES (1, ?1, ?2, ?3, ?4)",
                    fmt::format("第{}章", i + 1), content, static_cast<std::int64_t>(content.size() / 3),
                    static_cast<std::int64_t>(i))
          .value();
      conn->execute("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, scene, image_path, status) VALUES "
                    "(1, ?1, 1, '雨巷', ?2, 'done')",
                    conn->last_insert_rowid(), fmt::format("storyboard_images/1/{:04}.png", i % files))
          .value();
    }
    tx.commit().value();
  }
  fs::create_directories(data / "storyboard_images/1");
  // Noise barely compresses: a square of side √(KiB × 1024 / 3) is about
  // that many KiB as a PNG.
  const int side = std::max(32, static_cast<int>(std::sqrt(picture_kib * 1024.0 / 3)));
  const fs::path picture = db.dir / "picture.png";
  const Step made = run_tool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              fmt::format("color=c=gray:s={}x{}", side, side), "-vf", "noise=alls=60:allf=u",
                              "-frames:v", "1", picture.string()},
                             db.dir);
  if (made.status != 0 || !fs::exists(picture)) {
    fmt::print(stderr, "ffmpeg could not make the picture\n");
    return 1;
  }
  for (int i = 0; i < files; ++i)
    fs::copy_file(picture, data / fmt::format("storyboard_images/1/{:04}.png", i), fs::copy_options::overwrite_existing);
  const auto size = fs::file_size(picture);
  fmt::print("work: {} chapters, {} shots, {} pictures of {}×{} ({} bytes, {:.1f} MiB in all)\n\n", chapters,
             chapters, files, side, side, size, files * size / 1048576.0);

  const fs::path package = db.dir / "work.zip";
  const fs::path manifest_dir = db.dir / "zipdir";
  std::vector<double> export_ratio, import_ratio;
  int status = 0;
  for (int round = 1; round <= rounds; ++round) {
    fmt::print("round {}\n", round);
    std::error_code ec;
    fs::remove(package, ec);
    const Step exported = in_child([&] {
      // A connection of the child's own: one opened before fork must not be used after it.
      auto own = bench::open_app_state(db.dir / "app.db", data);
      bench::NullSink events;
      auto r = exports::write_project_package(own->services(events), 1, package, true, "2026-12-17 10:00:00");
      if (!r) fmt::print(stderr, "{}\n", r.error().display());
      return r ? 0 : 1;
    });
    print("export_project_package", exported);

    // zip doing the same: the manifest deflated, the media stored.
    fs::remove_all(manifest_dir, ec);
    fs::create_directories(manifest_dir);
    run_tool({"unzip", "-q", "-o", package.string(), "manifest.json", "-d", manifest_dir.string()}, db.dir);
    fs::remove(db.dir / "zip.zip", ec);
    Step zipped = run_tool({"zip", "-q", "-X", "-D", (db.dir / "zip.zip").string(), "manifest.json"}, manifest_dir);
    const Step zipped_media = run_tool({"zip", "-q", "-0", "-r", "-X", "-D", (db.dir / "zip.zip").string(),
                                        "storyboard_images"},
                                       data);
    zipped.seconds += zipped_media.seconds;
    zipped.cpu_seconds += zipped_media.cpu_seconds;
    zipped.peak_kib = std::max(zipped.peak_kib, zipped_media.peak_kib);
    zipped.status |= zipped_media.status;
    print("zip (manifest -6, media -0)", zipped);

    const Step imported = in_child([&] {
      auto own = bench::open_app_state(db.dir / "app.db", data);
      bench::NullSink events;
      auto r = exports::import_project_package_zip(own->services(events), package.string());
      if (!r) fmt::print(stderr, "{}\n", r.error().display());
      return r ? 0 : 1;
    });
    print("import_project_package", imported);
    fs::remove_all(db.dir / "unzipped", ec);
    const Step unzipped =
        run_tool({"unzip", "-q", "-o", package.string(), "-d", (db.dir / "unzipped").string()}, db.dir);
    print("unzip (whole package)", unzipped);
    // The imported files go, so that every round writes to the same disk as full.
    fs::remove_all(data / "imported_media", ec);
    export_ratio.push_back(exported.seconds / zipped.seconds);
    import_ratio.push_back(imported.seconds / unzipped.seconds);
    fmt::print("export / zip {:.2f}, import / unzip {:.2f}\n\n", export_ratio.back(), import_ratio.back());
    status |= exported.status | imported.status | zipped.status | unzipped.status;
  }
  const Spread e = spread(export_ratio), i = spread(import_ratio);
  fmt::print("export / zip {:.2f} [{:.2f}–{:.2f}], import / unzip {:.2f} [{:.2f}–{:.2f}] ({} rounds)\n", e.median, e.low,
             e.high, i.median, i.low, i.high, rounds);
  fmt::print("package {:.1f} MiB, zip's archive {:.1f} MiB\n", fs::file_size(package) / 1048576.0,
             fs::exists(db.dir / "zip.zip") ? fs::file_size(db.dir / "zip.zip") / 1048576.0 : 0.0);
  return status;
}
