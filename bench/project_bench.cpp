// The chapter list and the work read on a large work: 3,000 chapters of
// 3,000 characters each, created through the services.
//
//   build/bin/project_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "list_bench.h"
#include "temp_database.h"
#include <nlohmann/json.hpp>

#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/allocator.h"

namespace {

using namespace scrivane;

constexpr int kChapters = 3000;
constexpr int kCharsPerChapter = 3000;

struct LargeWork {
  bench::TempDatabase temp{"project_bench"};
  db::SharedDb* db = temp.db.get();
  std::int64_t project_id = 0;

  LargeWork() {

    works::ProjectInput work;
    work.title = "长篇";
    project_id = works::create_project_row(*db, work).value();
    // 3,000 characters: CJK text with a few spaces and line breaks, as a
    // chapter of a web novel looks.
    std::string chapter;
    const char* line = "夜色沉沉，少年推开山门，风从谷底卷上来，吹动他的衣角。";  // 27 characters
    int chars = 0;
    while (chars + 27 <= kCharsPerChapter - 1) {
      chapter += line;
      chars += 27;
    }
    while (chars < kCharsPerChapter - 1) {
      chapter += "字";
      ++chars;
    }
    chapter += "\n";
    for (int i = 0; i < kChapters; ++i) {
      works::ChapterInput input;
      input.project_id = project_id;
      input.title = "第" + std::to_string(i + 1) + "章";
      input.volume = "第" + std::to_string(i / 100 + 1) + "卷";
      input.content = chapter;
      works::create_chapter(*db, input).value();
    }
  }
};

std::vector<works::Chapter> chapters() {
  auto& w = bench::shared_fixture<LargeWork>();
  return works::query_chapters(*w.db, w.project_id).value();
}

void BM_ListChapters(benchmark::State& state) { bench::time_list(state, kChapters, "wrong chapter count", chapters); }

// What the command answers: the list written as JSON text.
void BM_ListChaptersJson(benchmark::State& state) { bench::time_list_answer(state, chapters); }

// The same through a JSON tree, as answers were built before.
void BM_ListChaptersJsonTree(benchmark::State& state) {
  auto& w = bench::shared_fixture<LargeWork>();
  for (auto _ : state) {
    auto list = works::query_chapters(*w.db, w.project_id).value();
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& c : list) out.push_back(c.to_json());
    auto text = out.dump();
    benchmark::DoNotOptimize(text);
  }
}

void BM_GetProject(benchmark::State& state) {
  auto& w = bench::shared_fixture<LargeWork>();
  for (auto _ : state) {
    auto project = works::get_project(*w.db, w.project_id).value();
    if (project.chapter_count != kChapters) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(project);
  }
}

BENCHMARK(BM_ListChapters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListChaptersJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListChaptersJsonTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetProject)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  scrivane::tune_allocator();  // as the program runs
  return scrivane::bench::run_benchmarks(argc, argv);
}
