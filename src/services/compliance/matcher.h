// The lexicon matcher: every term of a run's term list found in a text at
// once by an Aho–Corasick automaton over normalised code points, with the
// boundary rules that set occurrences aside by what stands right before or
// after them; and the normalisation that every term comparison of the
// compliance check uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/compliance/lexicon.h"

namespace scrivane::compliance {

// The normalised code points, each with the offset (in characters of the
// source) of the character that produced it; that offset plus one ends it.
struct NormalizedText {
  std::u32string code_points;
  std::vector<std::uint32_t> starts;
  std::uint32_t char_count = 0;
};

// The characters of UTF-8 text; an ill-formed sequence reads as U+FFFD.
std::u32string decode_chars(std::string_view text);
std::string encode_chars(std::u32string_view chars);

// White space, controls and Default_Ignorable_Code_Point characters.
bool is_ignorable_char(char32_t c);
// Dropped ignorables and combining marks, full-width ASCII folded, full
// lower-case mapping.
NormalizedText normalize_match_text(std::string_view text);
// The normalised code points as UTF-8: two texts with equal keys are one term.
std::string normalize_match_key(std::string_view text);
// Empty or made only of ignorable characters (combining marks are not).
bool is_blank_text(std::string_view text);

// Copies of the built-in entries of one run: all in a strict context, else
// those not strict-only.
std::vector<LexiconEntry> select_run_entries(const std::vector<LexiconEntry>& builtin, bool strict);

struct CompiledBoundaryRule {
  std::string id;
  std::vector<std::u32string> next_any, prev_any, except_next_any, prev_only_if_next_any,
      prev_only_except_next_any;
};

struct MatchHit {
  std::uint32_t term_index = 0, start = 0, end = 0;
  bool operator==(const MatchHit&) const = default;
};
struct SuppressedHit {
  std::string rule_id;
  std::uint32_t term_index = 0, start = 0, end = 0;
};
struct MatchResult {
  std::vector<MatchHit> hits;
  std::vector<SuppressedHit> suppressed;
};

struct Pattern {
  std::u32string code_points;
  std::uint32_t term_index = 0;
};

struct U32Hash {
  std::size_t operator()(const std::u32string& s) const noexcept;
};

struct RangeScan;  // one range of a scan, inside the matcher

class LexiconMatcher {
 public:
  // The trie numbered breadth first, each node's children in code-point
  // order: the children of node u are the nodes first_child of u up to
  // first_child of u + 1, so a step reads a few neighbouring words instead of
  // a hash table. Bit (cp & 63) of child_bits is set for each child's code
  // point, which answers most failing steps at once; the top bit of fail
  // marks a node where some pattern ends (itself or a suffix).
  struct Node {
    std::uint64_t child_bits;
    std::uint32_t first_child, fail;
  };
  const std::vector<LexiconEntry>& entries() const { return entries_; }
  const std::vector<Pattern>& patterns() const { return patterns_; }
  std::size_t longest() const { return longest_; }

 private:
  friend LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries,
                                              const std::vector<BoundaryRule>& rules);
  friend MatchResult scan_lexicon_matches(const LexiconMatcher& matcher, std::string_view text);
  friend MatchResult scan_in_ranges(const LexiconMatcher& matcher, std::string_view text, std::size_t parts,
                                    std::size_t threads);
  friend RangeScan scan_range(const LexiconMatcher& m, std::string_view text, std::size_t from,
                                     std::size_t begin, std::size_t stop_at);

  std::vector<LexiconEntry> entries_;
  std::vector<Pattern> patterns_;
  std::vector<Node> nodes_;                  // one more than there are nodes
  std::vector<char32_t> edge_;               // per node: the code point that leads to it
  std::vector<std::uint32_t> node_pattern_;  // kNone where no pattern ends
  std::vector<std::uint32_t> output_;        // nearest suffix node (self excluded) with a pattern
  std::vector<std::uint32_t> first_output_;  // the node itself if a pattern ends there, else output_
  // Per source character of the Basic Multilingual Plane, what a scan does
  // with it in one lookup: the code point it normalises to in the high half,
  // and in the low half the root's child on that code point (0 for none) or
  // one of the marks in matcher.cpp (a code point of no term, a dropped
  // character, one that takes the slow way).
  std::vector<std::uint32_t> bmp_step_;
  std::size_t longest_ = 0;
  // The boundary rules by normalised term, in rule order; each pattern
  // names its list (kNone for none).
  std::vector<std::vector<CompiledBoundaryRule>> rule_lists_;
  std::vector<std::uint32_t> pattern_rules_;
  // The longest rule texts looked for before and after an occurrence, and
  // the power of two of recent code points a scan keeps: enough for the
  // longest pattern and the longest text before it.
  std::size_t rule_before_ = 0, rule_after_ = 0, window_ = 1;
};

LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries, const std::vector<BoundaryRule>& rules);
// A long text is scanned in ranges on as many threads as the process may
// use; the result is the same as in one piece.
MatchResult scan_lexicon_matches(const LexiconMatcher& matcher, std::string_view text);
// The scan cut into at most `parts` ranges, on as many threads as there are
// ranges of some kilobytes and cores to run them.
MatchResult scan_lexicon_matches_split(const LexiconMatcher& matcher, std::string_view text, std::size_t parts);
// The scan cut into `parts` ranges, which the caller and up to threads - 1
// waiting workers claim one at a time.
MatchResult scan_in_ranges(const LexiconMatcher& matcher, std::string_view text, std::size_t parts,
                           std::size_t threads);

// A text's characters and the UTF-16 offset of every character boundary.
struct IndexedText {
  std::u32string chars;
  std::vector<std::uint32_t> utf16;  // chars.size() + 1 entries
};
IndexedText index_text(std::string_view text);

struct MatchSnippet {
  std::string matched, before, after;
  std::uint32_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;
};
// The span clamped to the text, with up to `context` characters each side.
MatchSnippet make_match_snippet(const IndexedText& text, std::size_t start, std::size_t end, std::size_t context);

}  // namespace scrivane::compliance
