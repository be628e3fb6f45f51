// The compliance matcher at the size of a whole serial: a 10 MB chapter text
// scanned with the built-in lexicon and a 5,000-term user lexicon (with the
// built-in boundary rules), against `grep -F -o -f terms.txt` on the same
// bytes and the same terms, in one run. Both are timed end to end: the
// matcher with its build and its scan (on the caller and the program's
// blocking pool, and on one thread), grep as a process (LC_ALL=C, grep's
// fastest mode) whose matches are read through a pipe and counted. Its output is not sent to /dev/null:
// GNU grep notices that and stops at the first match.
//
// Each round times all three side by side; the ratios are given as the
// median of the rounds with their range.
//
//   build/bin/compliance_bench [MB] [custom terms] [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"
#include "shared/runtime.h"
#include "shared/text.h"
#include "spread.h"

namespace {

using namespace scrivane;
using bench::seconds;
using bench::spread;
using bench::Spread;
using namespace scrivane::compliance;
namespace fs = std::filesystem;

std::string cjk(std::mt19937& rng, int count) {
  // The 3,000 code points from U+4E00: a common-character-sized alphabet.
  std::uniform_int_distribution<int> pick(0, 2999);
  std::string out;
  for (int i = 0; i < count; ++i) text::append_utf8(out, static_cast<char32_t>(0x4E00 + pick(rng)));
  return out;
}

// grep's matches, one a line, read as they come and counted.
long run_grep(const fs::path& terms, const fs::path& text) {
  const std::string cmd = fmt::format("LC_ALL=C exec grep -F -o -f '{}' '{}'", terms.string(), text.string());
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  static char buf[1 << 16];
  long lines = 0;
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) lines += std::count(buf, buf + n, '\n');
  return pclose(p) == 0 ? lines : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  const int custom_terms = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  auto doc = builtin_lexicon();
  if (!doc) {
    fmt::print(stderr, "{}\n", doc.error().text());
    return 1;
  }
  std::mt19937 rng(20261219);

  // Terms: the built-in ones of a plain run, then distinct 2–4 character words.
  std::vector<LexiconEntry> entries = select_run_entries((*doc)->entries, false);
  std::unordered_set<std::string> seen;
  for (const auto& e : entries) seen.insert(e.term);
  std::uniform_int_distribution<int> length(2, 4);
  for (int n = 0; n < custom_terms;) {
    std::string t = cjk(rng, length(rng));
    if (!seen.insert(t).second) continue;
    LexiconEntry e;
    e.id = fmt::format("custom.{}", ++n);
    e.term = std::move(t);
    e.origin = EntryOrigin::Custom;
    entries.push_back(std::move(e));
  }

  // The chapter: lines of about 40 characters, punctuation, and now and
  // then a built-in term.
  std::string chapter;
  chapter.reserve(megabytes * 1024 * 1024 + 256);
  std::uniform_int_distribution<int> every(0, 99);
  std::uniform_int_distribution<std::size_t> builtin_pick(0, (*doc)->entries.size() - 1);
  while (chapter.size() < megabytes * 1024 * 1024) {
    chapter += cjk(rng, 12);
    const int roll = every(rng);
    if (roll < 8) chapter += (*doc)->entries[builtin_pick(rng)].term;
    chapter += roll % 3 ? "，" : "。";
    if (roll > 70) chapter += '\n';
  }

  const fs::path dir = fs::temp_directory_path() / fmt::format("compliance_bench_{}", getpid());
  fs::create_directories(dir);
  const fs::path text_file = dir / "chapter.txt", terms_file = dir / "terms.txt";
  std::ofstream(text_file, std::ios::binary) << chapter;
  {
    std::ofstream terms(terms_file, std::ios::binary);
    for (const auto& e : entries) terms << e.term << '\n';
  }

  // The program's pools, whose blocking one the long scans share.
  Runtime runtime;
  const SpawnWork pool = [&](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
  double build = 1e9, normalize = 1e9;
  std::vector<double> ours, one_thread, scan_one, grep, all_ratio, one_ratio;
  std::size_t chars = 0;
  std::size_t hits = 0, suppressed = 0;
  long grep_hits = 0;
  for (int r = 0; r < rounds; ++r) {
    std::vector<LexiconEntry> copy = entries;
    LexiconMatcher matcher;
    build = std::min(build, seconds([&] { matcher = build_lexicon_matcher(std::move(copy), (*doc)->boundary_rules); }));
    copy = entries;
    ours.push_back(seconds([&] {
      LexiconMatcher m = build_lexicon_matcher(std::move(copy), (*doc)->boundary_rules);
      auto result = scan_lexicon_matches(m, chapter, pool);
      hits = result.hits.size();
      suppressed = result.suppressed.size();
    }));
    copy = entries;
    one_thread.push_back(seconds([&] {
      LexiconMatcher m = build_lexicon_matcher(std::move(copy), (*doc)->boundary_rules);
      (void)scan_lexicon_matches_split(m, chapter, 1);
    }));
    scan_one.push_back(seconds([&] { (void)scan_lexicon_matches_split(matcher, chapter, 1); }));
    grep.push_back(seconds([&] { grep_hits = run_grep(terms_file, text_file); }));
    all_ratio.push_back(grep.back() / ours.back());
    one_ratio.push_back(grep.back() / one_thread.back());
    normalize = std::min(normalize, seconds([&] { chars = normalize_match_text(chapter).code_points.size(); }));
  }
  const double mb = static_cast<double>(chapter.size()) / (1024.0 * 1024.0);
  const auto line = [&](const char* what, const std::vector<double>& times) {
    const Spread s = spread(times);
    fmt::print("{:<34} {:7.3f} s [{:.3f}–{:.3f}]  {:7.1f} MB/s\n", what, s.median, s.low, s.high, mb / s.median);
  };
  fmt::print("text {:.1f} MB, {} terms ({} built-in + {} custom), {} rounds (medians [ranges])\n", mb, entries.size(),
             entries.size() - custom_terms, custom_terms, rounds);
  line("matcher, build + scan, all threads", ours);
  line("matcher, build + scan, one thread", one_thread);
  line("matcher, scan alone, one thread", scan_one);
  line("grep -F -o, matches read", grep);
  fmt::print("matcher build alone {:.3f} s; normalize_match_text alone ({} code points) {:.3f} s\n", build, chars,
             normalize);
  fmt::print("hits {}, set aside by boundary rules {}; grep's matches {}\n", hits, suppressed, grep_hits);
  const Spread all = spread(all_ratio), one = spread(one_ratio);
  fmt::print("throughput against grep: all threads {:.2f}x [{:.2f}–{:.2f}], one thread {:.2f}x [{:.2f}–{:.2f}]\n",
             all.median, all.low, all.high, one.median, one.low, one.high);
  fs::remove_all(dir);
  return 0;
}
