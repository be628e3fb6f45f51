/*
 * Holds the compliance matcher to hand-written cases, from text normalisation through term
 * scanning and boundary rules to the snippet shown around a hit. A test builds a matcher from
 * lexicon entries, scans a text and compares the outcome as plain id and span records. Spans are
 * half-open and count source characters, so dropped characters inside a match still widen it.
 * Occurrences a boundary rule sets aside come back in a separate list under the rule's id.
 */
#include <gtest/gtest.h>

#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"

namespace scrivane::compliance {
namespace {

LexiconEntry term(std::string id, std::string t) {
  LexiconEntry e;
  e.id = std::move(id);
  e.term = std::move(t);
  return e;
}

// Ids follow list position, t0, t1 and so on, so an expected hit can name its term by where it
// stands in the list.
LexiconMatcher terms(std::initializer_list<const char*> list, std::vector<BoundaryRule> rules = {}) {
  std::vector<LexiconEntry> entries;
  int n = 0;
  for (const char* t : list) entries.push_back(term("t" + std::to_string(n++), t));
  return build_lexicon_matcher(std::move(entries), rules);
}

// Throws because a gtest ASSERT cannot be used in a function that returns a value. The reference
// is to the document behind the result, so it relies on that document outliving the local.
const LexiconDoc& builtin() {
  auto doc = builtin_lexicon();
  if (!doc) throw std::runtime_error(doc.error().text());
  return **doc;
}

// The built-in entries of a run with the built-in boundary rules.
const LexiconMatcher& builtin_matcher(bool strict) {
  // Both matchers are built on the first call, whichever is asked for, and later cases reuse them.
  static const LexiconMatcher plain =
      build_lexicon_matcher(select_run_entries(builtin().entries, false), builtin().boundary_rules);
  static const LexiconMatcher strict_m =
      build_lexicon_matcher(select_run_entries(builtin().entries, true), builtin().boundary_rules);
  return strict ? strict_m : plain;
}

// The id is an entry id for a hit and a rule id for a suppressed occurrence.
struct Seen {
  std::string id;
  std::uint32_t start, end;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.id << "@" << s.start << ".." << s.end; }

// A hit carries an index into the matcher's entries, so the id has to be looked up in the same
// matcher that made the scan.
std::vector<Seen> hits_of(const LexiconMatcher& m, std::string_view text) {
  std::vector<Seen> out;
  for (const auto& h : scan_lexicon_matches(m, text).hits) out.push_back({m.entries()[h.term_index].id, h.start, h.end});
  return out;
}
std::vector<Seen> suppressed_of(const LexiconMatcher& m, std::string_view text) {
  std::vector<Seen> out;
  for (const auto& h : scan_lexicon_matches(m, text).suppressed) out.push_back({h.rule_id, h.start, h.end});
  return out;
}

TEST(Normalization, DropsFoldsAndLowers) {
  EXPECT_EQ(normalize_match_key(" 最\u200B好\n"), "最好");
  EXPECT_EQ(normalize_match_key("ＡＢ１００％"), "ab100%");
  EXPECT_EQ(normalize_match_key("Cafe\u0301"), "cafe");
  EXPECT_EQ(normalize_match_key("\u0130"), "i\u0307");  // two code points; the mark it makes stays
  EXPECT_EQ(normalize_match_key("「最佳」。"), "「最佳」。");
  // The space is character 1 and the zero-width space character 3. Both are dropped yet counted,
  // which leaves a, b and c starting at 0, 2 and 4 in a text of five characters.
  const auto n = normalize_match_text("a b\u200Bc");
  EXPECT_EQ(n.code_points, U"abc");
  EXPECT_EQ(n.starts, (std::vector<std::uint32_t>{0, 2, 4}));
  EXPECT_EQ(n.char_count, 5u);
  EXPECT_TRUE(is_blank_text(""));
  EXPECT_TRUE(is_blank_text(" \u3000\u200B\uFEFF\t"));
  EXPECT_FALSE(is_blank_text("\u0301"));  // combining marks are not blank, though they normalise to nothing
  EXPECT_EQ(normalize_match_key("\u0301"), "");
  // Expansions and stray continuation bytes take more room than the characters counted.
  EXPECT_EQ(normalize_match_key("\u0130\u0130最最最"), "i\u0307i\u0307最最最");
  // The two stray bytes are characters 0 and 1. Character 3 lowers to two code points that share
  // its start, so six code points come from five characters.
  const auto stray = normalize_match_text("\x80\x80最\u0130最");
  EXPECT_EQ(stray.code_points, U"\uFFFD\uFFFD最i\u0307最");
  EXPECT_EQ(stray.starts, (std::vector<std::uint32_t>{0, 1, 2, 3, 3, 4}));
  EXPECT_EQ(stray.char_count, 5u);
}

TEST(Matcher, FindsTermsAsTheCasesSay) {
  struct Case {
    std::vector<const char*> terms;
    const char* text;
    std::vector<Seen> hits;
  };
  // Hits are ordered by start, then longer first. Different terms may overlap, as abc and bcd do,
  // but one term may not overlap its own hit: 最最 in 最最最 is found at 0..2 and not again at 1..3.
  const Case cases[] = {
      {{"最好"}, "最 好", {{"t0", 0, 3}}},
      {{"最好"}, "最\u200B好", {{"t0", 0, 3}}},
      {{"最好"}, "最\n好", {{"t0", 0, 3}}},
      {{"ab"}, "ＡＢ", {{"t0", 0, 2}}},
      {{"100%"}, "１００％", {{"t0", 0, 4}}},
      {{"最", "最好"}, "最好", {{"t1", 0, 2}, {"t0", 0, 1}}},
      {{"最最"}, "最最最", {{"t0", 0, 2}}},
      {{"最好", "最 好"}, "最好", {{"t0", 0, 2}}},  // alike after normalisation: the first entry
      {{"  ", "\u0301", "好"}, "好 \u0301", {{"t2", 0, 1}}},
      {{"最好"}, "", {}},
      {{"最好"}, " \u200B ", {}},
      {{" "}, "最好", {}},
      {{"好", "最好用"}, "最好最好用", {{"t0", 1, 2}, {"t1", 2, 5}, {"t0", 3, 4}}},
      {{"abc", "bcd", "c"}, "abcd", {{"t0", 0, 3}, {"t1", 1, 4}, {"t2", 2, 3}}},
  };
  for (const auto& c : cases) {
    std::vector<LexiconEntry> entries;
    // Blank terms still use up an id, so 好 in third place is reported as t2.
    for (std::size_t i = 0; i < c.terms.size(); ++i) entries.push_back(term("t" + std::to_string(i), c.terms[i]));
    const auto m = build_lexicon_matcher(std::move(entries), {});
    EXPECT_EQ(hits_of(m, c.text), c.hits) << c.text;
    EXPECT_TRUE(scan_lexicon_matches(m, c.text).suppressed.empty()) << c.text;
  }
}

TEST(Matcher, BuiltinBoundaryRulesSetOccurrencesAside) {
  struct Case {
    const char* text;
    bool strict;
    std::vector<Seen> hits, suppressed;
  };
  // Rules look at normalised neighbours. In "1 100%" the space is dropped, so a digit stands
  // directly before the term and 2..6 is set aside; in "No.100%" the neighbour is a full stop with
  // no digit before it, and 3..7 stays a hit. Suppressing 治愈 in 治愈率 leaves the longer term's own
  // hit in place.
  const Case cases[] = {
      {"第一次", false, {}, {{"b.ordinal.di_yi", 0, 2}}},
      {"第一步", false, {}, {{"b.ordinal.di_yi", 0, 2}}},
      {"第一手资料", false, {}, {{"b.ordinal.di_yi", 0, 2}}},
      {"第一行业", false, {{"cat.a9.3.di_yi", 0, 2}}, {}},
      {"第一天然护肤品牌", false, {{"cat.a9.3.di_yi", 0, 2}}, {}},
      {"第一手机品牌", false, {{"cat.a9.3.di_yi", 0, 2}}, {}},
      {"1100%", false, {}, {{"b.digits.percent_100", 1, 5}}},
      {"0.100%", false, {}, {{"b.digits.percent_100", 2, 6}}},
      {"1 100%", false, {}, {{"b.digits.percent_100", 2, 6}}},
      {"No.100%", false, {{"cat.a28.percent_100", 3, 7}}, {}},
      {"100%以上", false, {{"cat.a28.percent_100", 0, 4}}, {}},
      {"电影特效太震撼", false, {}, {{"b.vfx.te_xiao_prev_media", 2, 4}}},
      {"电影特效祛痘", false, {{"cat.a28.te_xiao", 2, 4}}, {}},
      {"特效镜头", false, {}, {{"b.vfx.te_xiao", 0, 2}}},
      {"加个特效", false, {}, {{"b.vfx.te_xiao_prev_verb", 2, 4}}},
      {"加个特效。", false, {}, {{"b.vfx.te_xiao_prev_verb", 2, 4}}},
      {"加个特效。再说", false, {}, {{"b.vfx.te_xiao_prev_verb", 2, 4}}},
      {"加点特效吧", false, {}, {{"b.vfx.te_xiao_prev_verb", 2, 4}}},
      {"加个特效...", false, {{"cat.a28.te_xiao", 2, 4}}, {}},
      {"加个特效。。", false, {{"cat.a28.te_xiao", 2, 4}}, {}},
      {"加个特效药", false, {{"cat.a28.te_xiao", 2, 4}}, {}},
      {"做个特效太舒服了", false, {{"cat.a28.te_xiao", 2, 4}}, {}},
      {"治愈系", false, {}, {}},  // strict-only: not looked for
      {"治愈系", true, {}, {{"b.genre.zhi_yu_xi", 0, 2}}},
      {"治愈系统", true, {{"cat.a16.2.zhi_yu", 0, 2}}, {}},
      {"治愈率", true, {{"st.a16.2.cure_rate", 0, 3}}, {{"b.dedupe.zhi_yu_lv", 0, 2}}},
  };
  for (const auto& c : cases) {
    const auto& m = builtin_matcher(c.strict);
    EXPECT_EQ(hits_of(m, c.text), c.hits) << c.text;
    EXPECT_EQ(suppressed_of(m, c.text), c.suppressed) << c.text;
  }
  // 最 alone is only a user's term; the built-in time rule then applies.
  auto entries = select_run_entries(builtin().entries, false);
  entries.push_back(term("custom.1", "最"));
  const auto m = build_lexicon_matcher(std::move(entries), builtin().boundary_rules);
  EXPECT_EQ(suppressed_of(m, "最近"), (std::vector<Seen>{{"b.time.zui", 0, 1}}));
  EXPECT_EQ(hits_of(m, "最美"), (std::vector<Seen>{{"custom.1", 0, 1}}));
}

// In "aaa" the match at 0 is followed by an a and is set aside. The match at 1 has nothing after
// it and counts, although it begins inside the suppressed span.
TEST(Matcher, SuppressedOccurrenceDoesNotBlockOneStartingInsideIt) {
  BoundaryRule rule;
  rule.id = "b.test";
  // Upper case here shows that a rule's term is normalised before it is paired with the entry's
  // aa.
  rule.term = "AA";
  rule.next_any = {"a"};
  const auto m = terms({"aa"}, {rule});
  EXPECT_EQ(hits_of(m, "aaa"), (std::vector<Seen>{{"t0", 1, 3}}));
  EXPECT_EQ(suppressed_of(m, "aaa"), (std::vector<Seen>{{"b.test", 0, 2}}));
}

TEST(Snippet, CutsContextAndCountsUtf16) {
  const auto m = terms({"最好"});
  // The emoji is one character but two UTF-16 units, so the match at characters 3..5 lies at
  // UTF-16 units 4..6.
  const std::string text = "😀这是最好的";
  const auto hits = scan_lexicon_matches(m, text).hits;
  ASSERT_EQ(hits.size(), 1u);
  const auto indexed = index_text(text);
  const auto s = make_match_snippet(indexed, hits[0].start, hits[0].end, 18);
  EXPECT_EQ(s.matched, "最好");
  EXPECT_EQ(s.before, "😀这是");
  EXPECT_EQ(s.after, "的");
  EXPECT_EQ(s.start, 3u);
  EXPECT_EQ(s.end, 5u);
  EXPECT_EQ(s.utf16_start, 4u);
  EXPECT_EQ(s.utf16_end, 6u);
  const auto tight = make_match_snippet(indexed, 3, 5, 1);
  EXPECT_EQ(tight.before, "是");
  EXPECT_EQ(tight.after, "的");
  const auto none = make_match_snippet(indexed, 3, 5, 0);
  EXPECT_EQ(none.before, "");
  EXPECT_EQ(none.after, "");
  // The text has six characters, so a span of 9..12 is clamped to 6..6 and gives an empty match at
  // UTF-16 offset 7.
  const auto past = make_match_snippet(indexed, 9, 12, 18);
  EXPECT_EQ(past.start, 6u);
  EXPECT_EQ(past.end, 6u);
  EXPECT_EQ(past.matched, "");
  EXPECT_EQ(past.utf16_end, 7u);
  // A span over a dropped character includes it.
  const auto spaced = index_text("最 好");
  EXPECT_EQ(make_match_snippet(spaced, 0, 3, 18).matched, "最 好");
}

}  // namespace
}  // namespace scrivane::compliance
