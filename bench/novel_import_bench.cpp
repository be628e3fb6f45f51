// Import of a 10 MB novel of 3,000 chapters (read, decoded, split, counted and
// written as one work in one transaction) against the bare floor: the same
// rows put into the same schema with sqlite3's C API in one transaction,
// already split. The goal is at most 1.5 times the floor.
//
//   build/bin/novel_import_bench
#include <unistd.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "services/exports/novel/novel_import.h"
#include "services/exports/novel/novel_split.h"
#include "shared/text.h"
#include "temp_database.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

// Builds one synthetic novel on first use and shares it between two benchmarks. The first hands
// the text file to the importer; the second binds chapters and word counts worked out beforehand,
// so splitting and counting stay out of its time. Both work on a temporary database of their own,
// which gains one more work with each iteration.
constexpr int kChapters = 3000;

struct Novel {
  // The process id keeps two runs at once out of each other's directory, which the destructor
  // removes whole.
  fs::path dir = fs::temp_directory_path() / fmt::format("novel_import_bench-{}", ::getpid());
  fs::path file = dir / "长夜.txt";
  std::vector<exports::SplitChapter> chapters;
  std::vector<std::int64_t> word_counts;
  Novel() {
    fs::create_directories(dir);
    const std::string para = "林轩握紧手中的断剑，雨水顺着剑脊滑落，他望向远处的天机阁，心中默念师父的遗言。\n";
    std::string text;
    for (int i = 1; i <= kChapters; ++i) {
      // The target is cumulative, so overshoot never adds up: chapter 1 fills to 3,495 bytes,
      // chapter 3,000 to 10,485,760, each passing its mark by less than one paragraph. The cast in
      // the loop's condition matters, since 3,000 × 10 MiB overflows a 32-bit int.
      text += fmt::format("第{}章 风起青萍之末{}\n", i, i);
      while (text.size() < static_cast<std::size_t>(i) * 10 * 1024 * 1024 / kChapters) text += para;
    }
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a benchmark reads it.
    std::ofstream(file, std::ios::binary) << text;
    // Must split by the same "chapter" mode as the import, or the two benchmarks would write
    // different rows.
    chapters = exports::split_novel_chapters(text, "chapter", std::nullopt).value();
    for (const auto& c : chapters) word_counts.push_back(text::count_words(c.content));
  }
  ~Novel() { fs::remove_all(dir); }
};

Novel& novel() {
  static Novel n;
  return n;
}

void BM_ImportNovel(benchmark::State& state) {
  auto& n = novel();
  bench::TempDatabase db("novel_import_bench");
  for (auto _ : state) {
    auto id = exports::import_novel_text(*db.db, "长夜", std::nullopt, n.file, "chapter", std::nullopt);
    if (!id) state.SkipWithError(id.error().display().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(n.file)));
}

// The floor: prepared once, bound per row, one transaction.
void BM_BareSqliteInsert(benchmark::State& state) {
  auto& n = novel();
  bench::TempDatabase db("novel_import_bench_bare");
  sqlite3* raw = nullptr;
  sqlite3_open((db.dir / "app.db").c_str(), &raw);
  // SQLite keeps foreign_keys per connection, so it is set on this one for the floor to pay for
  // checking each chapter's project too.
  sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
  sqlite3_stmt* project = nullptr;
  sqlite3_stmt* chapter = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO project (title, genre, summary, status) VALUES ('长夜', '', '', '连载中')", -1,
                     &project, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO chapter (project_id, volume, title, content, word_count, order_index, outline) "
                     "VALUES (?1, '', ?2, ?3, ?4, ?5, '')",
                     -1, &chapter, nullptr);
  for (auto _ : state) {
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_step(project);
    sqlite3_reset(project);
    // Read before the chapters go in, because each of their inserts changes the last rowid.
    sqlite3_int64 id = sqlite3_last_insert_rowid(raw);
    std::int64_t index = 0;
    for (std::size_t i = 0; i < n.chapters.size(); ++i) {
      const auto& c = n.chapters[i];
      sqlite3_bind_int64(chapter, 1, id);
      // SQLITE_STATIC spares a copy: the strings belong to the shared novel, which outlives the
      // statement.
      sqlite3_bind_text(chapter, 2, c.title.data(), static_cast<int>(c.title.size()), SQLITE_STATIC);
      sqlite3_bind_text(chapter, 3, c.content.data(), static_cast<int>(c.content.size()), SQLITE_STATIC);
      sqlite3_bind_int64(chapter, 4, n.word_counts[i]);
      sqlite3_bind_int64(chapter, 5, index++);
      if (sqlite3_step(chapter) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(raw));
      sqlite3_reset(chapter);
    }
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(project);
  sqlite3_finalize(chapter);
  sqlite3_close(raw);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(n.file)));
}

BENCHMARK(BM_ImportNovel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareSqliteInsert)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
