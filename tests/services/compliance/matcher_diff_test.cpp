// The one-pass scan against the buffered matcher it replaced: the same
// normalisation, hits and set-aside occurrences on random texts and on the
// fuzz corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"
#include "reference_matcher.h"
#include "shared/runtime.h"
#include "shared/text.h"

namespace scrivane::compliance {
namespace {

namespace fs = std::filesystem;

const LexiconDoc& builtin() {
  auto doc = builtin_lexicon();
  if (!doc) throw std::runtime_error(doc.error().text());
  return **doc;
}

// Pieces that exercise every branch of normalisation and of the rules:
// ideographs of the built-in terms, cased and full-width letters, digits and
// the rules' neighbours, dropped characters, marks, an expanding lower-case,
// astral characters and bytes that are not UTF-8.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out = {"最", "好", "第", "一", "次", "行", "业", "特", "效", "加", "个", "药", "国", "家",
                                    "级", "全", "网", "佳", "顶", "a", "B", "z", "Q", "0", "1", "9", "%", ".", "No",
                                    "。", "．", "，", "１", "０", "％", "Ａ", "ｂ", " ", "\t", "\n", "\u3000",
                                    "\u200B", "\u00AD", "\uFEFF", "\u0301", "\u20D0", "\u0130", "\u03A3", "\u00C9",
                                    "\U0001F600", "\U00020000", "\xFF", "\xE4\xB8", "\xC0\x80", "\x01", "\x7F"};
    for (const auto& e : builtin().entries) out.push_back(e.term);
    return out;
  }();
  return list;
}

std::string random_text(std::mt19937& rng, int pieces_count) {
  std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1);
  std::string out;
  for (int i = 0; i < pieces_count; ++i) out += pieces()[pick(rng)];
  return out;
}

// The program's blocking pool, whose helpers the long scans share.
const SpawnWork& blocking_pool() {
  static Runtime runtime(1);
  static const SpawnWork pool = [](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
  return pool;
}

struct Matchers {
  LexiconMatcher fast;
  reference::LexiconMatcher old;
};

Matchers both(const std::vector<LexiconEntry>& entries, const std::vector<BoundaryRule>& rules) {
  return {build_lexicon_matcher(entries, rules), reference::build_lexicon_matcher(entries, rules)};
}

void expect_same(const Matchers& m, const std::string& text) {
  const auto want_norm = reference::normalize_match_text(text);
  const auto got_norm = normalize_match_text(text);
  ASSERT_EQ(got_norm.code_points, want_norm.code_points) << testing::PrintToString(text);
  ASSERT_EQ(got_norm.starts, want_norm.starts) << testing::PrintToString(text);
  ASSERT_EQ(got_norm.char_count, want_norm.char_count) << testing::PrintToString(text);
  const auto want = reference::scan_lexicon_matches(m.old, text);
  // In one piece and cut into ranges, so that range ends fall inside
  // terms, rule texts and runs of dropped characters; cut at every
  // character, a range starts right at each term, each text a rule looks
  // back at and each character beyond the BMP.
  for (std::size_t parts : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, text.size()}) {
    const auto got = scan_lexicon_matches_split(m.fast, text, parts);
    ASSERT_EQ(got.hits, want.hits) << testing::PrintToString(text) << " in " << parts;
    ASSERT_EQ(got.suppressed.size(), want.suppressed.size()) << testing::PrintToString(text) << " in " << parts;
    for (std::size_t i = 0; i < got.suppressed.size(); ++i) {
      const auto &g = got.suppressed[i], &w = want.suppressed[i];
      ASSERT_TRUE(g.rule_id == w.rule_id && g.term_index == w.term_index && g.start == w.start && g.end == w.end)
          << testing::PrintToString(text) << " in " << parts << " at " << i;
    }
  }
  ASSERT_EQ(scan_lexicon_matches(m.fast, text).hits, want.hits);
}

// The built-in entries of a strict run, then random terms from the same
// pieces, some of which normalise alike or to nothing; the built-in rules,
// then random rules on random terms.
Matchers random_matchers(std::mt19937& rng) {
  std::vector<LexiconEntry> entries = select_run_entries(builtin().entries, true);
  std::uniform_int_distribution<int> length(1, 4);
  for (int n = 0; n < 60; ++n) {
    LexiconEntry e;
    e.id = "r" + std::to_string(n);
    e.term = random_text(rng, length(rng));
    entries.push_back(std::move(e));
  }
  std::vector<BoundaryRule> rules = builtin().boundary_rules;
  std::uniform_int_distribution<int> list_size(0, 2);
  auto list = [&] {
    std::vector<std::string> out;
    for (int i = list_size(rng); i > 0; --i) out.push_back(random_text(rng, length(rng)));
    return out;
  };
  for (int n = 0; n < 12; ++n) {
    BoundaryRule r;
    r.id = "rule" + std::to_string(n);
    r.term = entries[std::uniform_int_distribution<std::size_t>(0, entries.size() - 1)(rng)].term;
    r.next_any = list();
    r.prev_any = list();
    r.except_next_any = list();
    r.prev_only_if_next_any = list();
    r.prev_only_except_next_any = list();
    rules.push_back(std::move(r));
  }
  return both(entries, rules);
}

TEST(MatcherDiff, RandomTextsAndLexiconsMatchTheBufferedScan) {
  std::mt19937 rng(54);
  std::uniform_int_distribution<int> length(0, 80);
  for (int lexicon = 0; lexicon < 15; ++lexicon) {
    const Matchers m = random_matchers(rng);
    for (int t = 0; t < 100; ++t) ASSERT_NO_FATAL_FAILURE(expect_same(m, random_text(rng, length(rng))));
  }
}

TEST(MatcherDiff, LongTextsCrossTheScanWindow) {
  // Texts far longer than any term or rule text, so the window the scan
  // keeps of recent code points wraps many times.
  std::mt19937 rng(5454);
  const Matchers m = random_matchers(rng);
  for (int t = 0; t < 20; ++t) ASSERT_NO_FATAL_FAILURE(expect_same(m, random_text(rng, 5000)));
  // Long enough to be scanned on several threads.
  std::string big;
  while (big.size() < 3 * 1024 * 1024) big += random_text(rng, 1000);
  const auto want = reference::scan_lexicon_matches(m.old, big);
  const auto got = scan_lexicon_matches(m.fast, big, blocking_pool());
  EXPECT_EQ(got.hits, want.hits);
  ASSERT_EQ(got.suppressed.size(), want.suppressed.size());
  EXPECT_GT(want.suppressed.size(), 0u);
  for (std::size_t i = 0; i < got.suppressed.size(); ++i)
    ASSERT_TRUE(got.suppressed[i].rule_id == want.suppressed[i].rule_id &&
                got.suppressed[i].start == want.suppressed[i].start)
        << i;
}

TEST(MatcherDiff, ConcurrentLongScansShareTheWaitingThreads) {
  // Several threads scan long texts with one matcher at once, so that their
  // ranges queue for the same waiting threads; each finds what one range
  // finds alone.
  std::mt19937 rng(545454);
  const Matchers m = random_matchers(rng);
  std::vector<std::string> texts(4);
  for (auto& t : texts)
    while (t.size() < 1536 * 1024) t += random_text(rng, 1000);
  std::vector<MatchResult> want, got(texts.size());
  for (const auto& t : texts) want.push_back(scan_lexicon_matches_split(m.fast, t, 1));
  for (int round = 0; round < 3; ++round) {
    {
      std::vector<std::jthread> scans;
      for (std::size_t k = 0; k < texts.size(); ++k)
        scans.emplace_back([&, k] { got[k] = scan_lexicon_matches(m.fast, texts[k], blocking_pool()); });
    }
    for (std::size_t k = 0; k < texts.size(); ++k) {
      ASSERT_EQ(got[k].hits, want[k].hits) << k;
      ASSERT_EQ(got[k].suppressed.size(), want[k].suppressed.size()) << k;
      for (std::size_t i = 0; i < got[k].suppressed.size(); ++i)
        ASSERT_TRUE(got[k].suppressed[i].rule_id == want[k].suppressed[i].rule_id &&
                    got[k].suppressed[i].start == want[k].suppressed[i].start)
            << k << " at " << i;
    }
  }
}

TEST(MatcherDiff, FuzzCorpusMatchesTheBufferedScan) {
  const fs::path corpus = SCRIVANE_MATCHER_CORPUS;
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  const Matchers strict = both(select_run_entries(builtin().entries, true), builtin().boundary_rules);
  const Matchers plain = both(select_run_entries(builtin().entries, false), builtin().boundary_rules);
  std::mt19937 rng(12103);
  const Matchers mixed = random_matchers(rng);
  int files = 0;
  for (const auto& f : fs::directory_iterator(corpus)) {
    std::ifstream in(f.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    ++files;
    for (const Matchers* m : {&strict, &plain, &mixed}) ASSERT_NO_FATAL_FAILURE(expect_same(*m, text)) << f.path();
    // Every cut of the text too: the ends of a text are where the window
    // and the look-ahead of the rules stop.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      ASSERT_NO_FATAL_FAILURE(expect_same(mixed, text.substr(0, cut))) << f.path();
      ASSERT_NO_FATAL_FAILURE(expect_same(strict, text.substr(cut))) << f.path();
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace scrivane::compliance
