// Saving and listing a 500-shot storyboard: a replace of the whole chapter
// from drafts in one transaction, the chapter's list as the command answers
// it (JSON text), and the artifact summary asked before a replace.
//
//   build/bin/storyboard_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "list_bench.h"
#include "temp_database.h"

#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/save.h"
#include "services/storyboard/shots/summary.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/allocator.h"

namespace {

using namespace scrivane;

constexpr int kShots = 500;

struct Chapter {
  bench::TempDatabase temp{"storyboard_bench"};
  db::SharedDb* db = temp.db.get();
  std::int64_t project_id = 0, chapter_id = 0;
  std::vector<shots::ShotDraft> drafts;

  Chapter() {
    works::ProjectInput work;
    work.title = "长篇";
    project_id = works::create_project_row(*db, work).value();
    works::ChapterInput chapter;
    chapter.project_id = project_id;
    chapter.title = "第一章";
    chapter_id = works::create_chapter(*db, chapter).value();
    // A draft as the AI split writes one: every text filled.
    for (int i = 0; i < kShots; ++i) {
      shots::ShotDraft d;
      d.scene = "雨夜的青石巷口，灯笼在风里摇晃";
      d.shot_type = "中景";
      d.characters = {"林夜", "苏晴"};
      d.action = "林夜握紧断剑，缓缓转身，雨水顺着剑脊滑落";
      d.dialogue = "你终于来了。";
      d.narration = "那一夜，青石镇的雨下得格外大。";
      d.emotion = "紧张";
      d.camera = "推镜";
      d.angle = "平视";
      d.composition = "三角形";
      d.lens = "标准";
      d.lighting = "逆光";
      d.speaker = "林夜";
      d.image_prompt = "国风漫画，雨夜小巷，少年持断剑回身，灯笼暖光，逆光剪影，电影感构图，细腻笔触";
      d.negative_prompt = "多余手指, 畸形手部, 肢体扭曲, 文字, 水印, 低分辨率, 模糊";
      drafts.push_back(std::move(d));
    }
    storyboard::save_storyboard_from_draft(*db, project_id, chapter_id, drafts, true, std::nullopt).value();
  }
};

void BM_SaveReplace500(benchmark::State& state) {
  auto& c = bench::shared_fixture<Chapter>();
  for (auto _ : state) {
    auto n = storyboard::save_storyboard_from_draft(*c.db, c.project_id, c.chapter_id, c.drafts, true, std::nullopt);
    if (!n || *n != static_cast<std::uint64_t>(kShots)) state.SkipWithError("save failed");
  }
}

std::vector<shots::StoryboardShot> shots() {
  auto& c = bench::shared_fixture<Chapter>();
  return shots::query_chapter_shots(*c.db, c.chapter_id).value();
}

void BM_ListShots500(benchmark::State& state) { bench::time_list(state, kShots, "wrong shot count", shots); }

// What list_storyboard_shots answers.
void BM_ListShots500Json(benchmark::State& state) { bench::time_list_answer(state, shots); }

// One shot list, then a candidate lookup and two media-task lists per shot.
void BM_ArtifactSummary500(benchmark::State& state) {
  auto& c = bench::shared_fixture<Chapter>();
  for (auto _ : state) {
    auto summary = storyboard::chapter_artifact_summary(*c.db, c.chapter_id).value();
    if (summary.shots != static_cast<std::uint64_t>(kShots)) state.SkipWithError("wrong shot count");
    benchmark::DoNotOptimize(summary);
  }
}

BENCHMARK(BM_SaveReplace500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListShots500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListShots500Json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtifactSummary500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  scrivane::tune_allocator();  // as the program runs
  return scrivane::bench::run_benchmarks(argc, argv);
}
