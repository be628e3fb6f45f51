// The one-click fill at a large library: a chapter of 200 shots filled from
// 2,000 materials (a tenth of them pictures, each checked once by decoding),
// against the same run's reads and writes alone: the library and shot reads
// and 200 finished video tasks, without tokens, scoring or ranking.
//
//   build/bin/material_bench [rounds]     (BENCH_LOG=1 shows the fill's log lines;
//   TMPDIR=/dev/shm keeps the disk's fsyncs out of both numbers)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/material/fill.h"
#include "shared/log.h"
#include "services/product/materials.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "temp_database.h"

namespace {

using namespace scrivane;

constexpr int kShots = 200, kMaterials = 2000;

// The shots' prompts and the materials' titles, keywords, tags and descriptions all draw on this
// one list, so that the two sides share words to match on.
const char* const kWords[] = {"口红", "保温杯", "面霜", "耳机", "跑鞋", "背包", "台灯", "键盘", "咖啡", "茶叶",
                              "手持", "展示", "开箱", "细节", "特写", "使用", "场景", "户外", "厨房", "办公"};
// Shots draw from the first four only (`rng() % 4`), materials from all five: the last kind occurs
// in the library but in no prompt. The empty fourth gives a shot the prefix "【】".
const char* const kKinds[] = {"产品实拍", "使用场景", "文字卡", "", "图表"};
const char* const kTypes[] = {"近景", "中景", "全景", "特写", ""};

// Unwraps a result by moving its value out; a failure prints its error and ends the program with
// status 1, so callers need no error path.
template <class R>
auto must(R r) {
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().display());
    std::exit(1);
  }
  return std::move(*r);
}

// A noisy 96×160 test pattern PNG (above the picture checks' size floor), made once.
const std::string& picture() {
  // The lambda runs on the first call alone; later calls return the same bytes without starting
  // ffmpeg again.
  static const std::string bytes = [] {
    const char* path = "/tmp/material_bench_picture.png";
    const std::string cmd = fmt::format(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=s=96x160,noise=alls=60 -frames:v 1 {}", path);
    if (std::system(cmd.c_str()) != 0) std::exit(1);
    std::ifstream in(path, std::ios::binary);
    std::string out(std::istreambuf_iterator<char>(in), {});
    std::remove(path);
    return out;
  }();
  return bytes;
}

// A product work, its chapter of 200 shots and a library of 2,000 materials.
std::int64_t seed_library(bench::TempApp& db) {
  // The fixed seed repeats the same draws on every call, so that the fill and the bare reads and
  // writes are timed on like data.
  std::mt19937 rng(7);
  auto word = [&] { return kWords[rng() % std::size(kWords)]; };
  auto conn = must(db.db().lock());
  must(conn->execute("INSERT INTO project (id, title, content_type) VALUES (1, '样片', 'product')"));
  must(conn->execute("INSERT INTO chapter (id, project_id, title) VALUES (1, 1, '第一集')"));
  // One transaction around the 2,200 inserts spares a commit for each row.
  must(conn->execute("BEGIN"));
  // `shot_no` counts from 1 and `order_index` from 0: i = 10 gives shot 11 at index 10 with
  // "model1". Shots name model0 to model8 and materials model0 to model12, so four of the models
  // have no shot.
  for (int i = 0; i < kShots; ++i)
    must(conn->execute("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, image_prompt, "
                       "shot_type) VALUES (1, 1, ?1, ?2, ?3, ?4)",
                       i + 1, i, fmt::format("【{}】{}{} {} model{}", kKinds[rng() % 4], word(), word(), word(), i % 9),
                       std::string(kTypes[rng() % std::size(kTypes)])));
  std::filesystem::create_directories(db.dir() / "materials");
  for (int i = 0; i < kMaterials; ++i) {
    const bool image = i % 10 == 0;
    const std::string rel = fmt::format("materials/mat_{}.{}", 20260101000000000 + i, image ? "png" : "mp4");
    // Only the 200 pictures get a file on disk; the video rows hold paths with nothing behind
    // them.
    if (image) std::ofstream(db.dir() / rel, std::ios::binary) << picture();
    must(conn->execute("INSERT INTO material_library (file_path, kind, title, keywords, tags, visual_kind, "
                       "description) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       rel, std::string(image ? "image" : "video"), fmt::format("{}{}", word(), word()),
                       fmt::format("{} {} model{}", word(), word(), i % 13), fmt::format(R"(["{}"])", word()),
                       std::string(kKinds[rng() % std::size(kKinds)]), fmt::format("{}的{}", word(), word())));
  }
  must(conn->execute("COMMIT"));
  return 1;
}

double best_of(int rounds, const std::function<void(bench::TempApp&)>& body) {
  return bench::best_of(rounds, "material_bench", seed_library, body);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (std::getenv("BENCH_LOG")) log::enable_stdout();
  // Overwritten by each run of the fill, so the counts printed at the end are those of the last
  // run, not of the fastest.
  material::MaterialFillResult result;
  const double fill = best_of(rounds, [&](bench::TempApp& db) {
    result = must(material::fill_chapter_from_materials(db.services(), 1));
  });
  const double base = best_of(rounds, [&](bench::TempApp& db) {
    const auto materials = must(product::query_materials(db.db(), std::nullopt, {}));
    const auto shots = must(shots::query_chapter_shots(db.db(), 1));
    // The step of 7 spreads the picks: over 2,000 materials, shot index 199 takes 1393, so nothing
    // wraps and no material is taken twice.
    for (std::size_t i = 0; i < shots.size(); ++i) {
      (void)must(shot_media::query_shot_media_tasks(db.db(), shots[i].id, "video"));
      (void)must(shot_media::record_imported_media(db.db(), shots[i].id, "video",
                                                    materials[(i * 7) % materials.size()].file_path));
    }
  });
  // The ratio is the fill's time over the bare one's: 0.30 s against 0.20 s prints 1.50x, half as
  // much again for choosing the materials.
  fmt::print("fill {} shots from {} materials   {:>8.3f} s   reads and writes alone {:>8.3f} s   {:.2f}x\n", kShots,
             kMaterials, fill, base, fill / base);
  fmt::print("  filled {} ({} pictures), low confidence {}, unmatched {}, repeated {}\n", result.filled,
             result.filled_images, result.low_confidence.size(), result.unmatched.size(), result.repeated.size());
  return 0;
}
