// The lexicon matcher: every term of a run's term list found in a text at
// once by an Aho–Corasick automaton over normalised code points
// (normalize.h), with the boundary rules that set occurrences aside by what
// stands right before or after them; and the snippets of the report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/compliance/lexicon.h"
#include "services/compliance/normalize.h"
#include "shared/work_share.h"

namespace scrivane::compliance {

// Copies of the built-in entries of one run: all in a strict context, else
// those not strict-only.
std::vector<LexiconEntry> select_run_entries(const std::vector<LexiconEntry>& builtin, bool strict);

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

struct Automaton;  // its layout: automaton.h, the matcher's own

// Built once, then only read: copies share one automaton, and any number of
// threads may scan with it at once.
class LexiconMatcher {
 public:
  LexiconMatcher();  // of no terms
  const std::vector<LexiconEntry>& entries() const;
  const Automaton& automaton() const { return *automaton_; }

 private:
  friend LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries,
                                              const std::vector<BoundaryRule>& rules);
  std::shared_ptr<const Automaton> automaton_;
};

LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries, const std::vector<BoundaryRule>& rules);
// A long text is scanned in ranges, on the caller and on helpers of `pool`
// (the program's blocking pool), as many as the process has cores; without
// a pool, on the caller alone. The result is the same as in one piece.
MatchResult scan_lexicon_matches(const LexiconMatcher& matcher, std::string_view text, const SpawnWork& pool = {});
// The scan cut into at most `parts` ranges, on as many threads as there are
// ranges of some kilobytes and cores to run them.
MatchResult scan_lexicon_matches_split(const LexiconMatcher& matcher, std::string_view text, std::size_t parts,
                                       const SpawnWork& pool = {});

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
