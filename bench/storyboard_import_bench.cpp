// Storyboard import of the largest inputs it takes: a 2 MiB CSV (as a file:
// read, decoded, the column guard, records, mapping) and a 20,000-row .xlsx
// (zip guards, shared strings, the worksheet, mapping). Peak memory is the
// maximum resident set of a fresh process of this program that imports the
// file once, so writing the inputs does not count.
//
//   build/bin/storyboard_import_bench
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <xlsxwriter.h>

#include "services/storyboard/import/import.h"
#include "list_bench.h"
#include "shared/allocator.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

struct Files {
  fs::path dir = fs::temp_directory_path() / fmt::format("storyboard_import_bench-{}", ::getpid());
  std::string csv, xlsx;
  Files() {
    fs::create_directories(dir);
    csv = (dir / "shots.csv").string();
    std::string text = "镜号,场景,景别,角色,动作,对白,提示词\n";
    for (int i = 1; text.size() < 2 * 1024 * 1024 - 200; ++i)
      text += fmt::format("{},雨夜的青石巷口,中景,林夜、苏晴,\"林夜握紧断剑，缓缓转身，雨水顺着剑脊滑落\",你终于来了。,"
                          "国风漫画，雨夜小巷，少年持断剑回身，灯笼暖光\n", i);
    std::ofstream(csv, std::ios::binary) << text;
    xlsx = (dir / "shots.xlsx").string();
    lxw_workbook* wb = workbook_new(xlsx.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "分镜");
    const char* heads[] = {"镜号", "场景", "景别", "动作", "对白", "提示词"};
    for (lxw_col_t c = 0; c < 6; ++c) worksheet_write_string(ws, 0, c, heads[c], nullptr);
    for (lxw_row_t r = 1; r < 20000; ++r) {
      worksheet_write_number(ws, r, 0, r, nullptr);
      worksheet_write_string(ws, r, 1, fmt::format("场景{}", r % 37).c_str(), nullptr);
      worksheet_write_string(ws, r, 2, "近景", nullptr);
      worksheet_write_string(ws, r, 3, fmt::format("第{}镜：林夜握紧断剑，缓缓转身", r).c_str(), nullptr);
      worksheet_write_string(ws, r, 4, "你终于来了。", nullptr);
      worksheet_write_string(ws, r, 5, "国风漫画，雨夜小巷，少年持断剑回身，灯笼暖光", nullptr);
    }
    workbook_close(wb);
  }
  ~Files() { fs::remove_all(dir); }
};

Files& files() {
  static Files f;
  return f;
}

bool import_once(const std::string& path) {
  shots::ImportParseRequest request;
  request.file_path = path;
  auto preview = storyboard::run_storyboard_import(request);
  return preview && preview->shots.size() == storyboard::kImportMaxShots;
}

// The peak resident set of `storyboard_import_bench --once PATH`, or -1.
double child_peak_mib(const std::string& path) {
  std::string self = fs::read_symlink("/proc/self/exe").string(), once = "--once";
  char* argv[] = {self.data(), once.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run(benchmark::State& state, const std::string& path) {
  for (auto _ : state)
    if (!import_once(path)) state.SkipWithError("import failed");
  state.counters["peak_rss_MiB"] = child_peak_mib(path);
}

void BM_ImportCsv2MiB(benchmark::State& state) { run(state, files().csv); }
void BM_ImportXlsx20000Rows(benchmark::State& state) { run(state, files().xlsx); }

BENCHMARK(BM_ImportCsv2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportXlsx20000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  scrivane::tune_allocator();  // as the program runs
  if (argc == 3 && std::string_view(argv[1]) == "--once") return import_once(argv[2]) ? 0 : 1;
  return scrivane::bench::run_benchmarks(argc, argv);
}
