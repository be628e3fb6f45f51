// Thumbnails of 50 candidate pictures (2048 × 2048, half PNG, half JPEG) at
// the page's size (256, JPEG quality 78), as read_shot_image_thumb makes
// them, against the bare tools doing the same work in the same run:
// vipsthumbnail (one process over all 50 files) and ImageMagick's convert
// -thumbnail (one process per file). Peak memory is the maximum resident set of one process that
// makes all 50 (for ours a fresh process of this program; for convert the
// largest of its 50).
//
//   build/bin/thumbnail_bench
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vips/vips.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "services/storyboard/images/thumbs.h"
#include "list_bench.h"
#include "shared/allocator.h"
#include "tessel/media/image.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

constexpr int kPictures = 50, kSide = 2048;

// A picture with the smooth areas and edges of an illustration: a zone
// plate with a little noise, so that the files are of a realistic size.
std::string make_picture(int i, bool png) {
  VipsImage *zone = nullptr, *noise = nullptr, *sum = nullptr, *bytes = nullptr, *rgb = nullptr;
  vips_zone(&zone, kSide, kSide, nullptr);
  vips_gaussnoise(&noise, kSide, kSide, "mean", 0.0, "sigma", 6.0 + i % 5, nullptr);
  VipsImage* scaled = nullptr;
  vips_linear1(zone, &scaled, 100.0, 128.0, nullptr);
  vips_add(scaled, noise, &sum, nullptr);
  vips_cast_uchar(sum, &bytes, nullptr);
  VipsImage* bands[3] = {bytes, bytes, bytes};
  vips_bandjoin(bands, &rgb, 3, nullptr);
  rgb->Type = VIPS_INTERPRETATION_sRGB;
  void* buf = nullptr;
  size_t len = 0;
  if (png) vips_pngsave_buffer(rgb, &buf, &len, "compression", 6, nullptr);
  else vips_jpegsave_buffer(rgb, &buf, &len, "Q", 90, nullptr);
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  for (VipsImage* im : {zone, noise, scaled, sum, bytes, rgb}) g_object_unref(im);
  return out;
}

struct Files {
  fs::path dir = fs::temp_directory_path() / fmt::format("thumbnail_bench-{}", ::getpid());
  std::vector<std::string> paths;
  Files() {
    fs::create_directories(dir / "out");
    if (!tessel::image_library_ready()) std::abort();
    for (int i = 0; i < kPictures; ++i) {
      bool png = i % 2 == 0;
      std::string path = (dir / fmt::format("cand_{:02}.{}", i, png ? "png" : "jpg")).string();
      std::ofstream(path, std::ios::binary) << make_picture(i, png);
      paths.push_back(path);
    }
  }
  ~Files() { fs::remove_all(dir); }
};

Files& files() {
  static Files f;
  return f;
}

bool thumbs_once(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    if (!storyboard::render_thumbnail_data_url(p, 256)) return false;
  return true;
}

struct Run {
  bool ok;
  double peak_mib;
};

Run spawn_and_wait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {false, -1};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {false, -1};
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::vector<std::string> with_files(std::vector<std::string> head) {
  for (const auto& p : files().paths) head.push_back(p);
  return head;
}

std::vector<std::string> ours_args() {
  return with_files({fs::read_symlink("/proc/self/exe").string(), "--once"});
}
std::vector<std::string> vipsthumbnail_args() {
  return with_files({"vipsthumbnail", "-s", "256", "-o", (files().dir / "out" / "%s.jpg[Q=78,strip]").string()});
}

void BM_Thumbnails50_Ours(benchmark::State& state) {
  const auto& paths = files().paths;
  for (auto _ : state)
    if (!thumbs_once(paths)) state.SkipWithError("thumbnail failed");
  state.counters["peak_rss_MiB"] = spawn_and_wait(ours_args()).peak_mib;
}

void BM_Thumbnails50_Vipsthumbnail(benchmark::State& state) {
  auto args = vipsthumbnail_args();
  Run last{};
  for (auto _ : state)
    if (!(last = spawn_and_wait(args)).ok) state.SkipWithError("vipsthumbnail failed (libvips-tools installed?)");
  state.counters["peak_rss_MiB"] = last.peak_mib;
}

// One convert per picture: given all of them at once it would hold the
// whole sequence in memory.
void BM_Thumbnails50_Convert(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state)
    for (std::size_t i = 0; i < files().paths.size(); ++i) {
      Run r = spawn_and_wait({"/usr/bin/convert", files().paths[i], "-thumbnail", "256x256", "-quality", "78",
                              "-strip", (files().dir / "out" / fmt::format("im_{:02}.jpg", i)).string()});
      if (!r.ok) state.SkipWithError("convert failed (imagemagick installed?)");
      peak = std::max(peak, r.peak_mib);
    }
  state.counters["peak_rss_MiB"] = peak;
}

BENCHMARK(BM_Thumbnails50_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Thumbnails50_Vipsthumbnail)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Thumbnails50_Convert)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  scrivane::tune_allocator();  // as the program runs
  if (argc >= 2 && std::string_view(argv[1]) == "--once")
    return thumbs_once(std::vector<std::string>(argv + 2, argv + argc)) ? 0 : 1;
  return scrivane::bench::run_benchmarks(argc, argv);
}
