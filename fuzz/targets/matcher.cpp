// The normaliser and the matcher over arbitrary text, against the built-in
// lexicon of a strict run (every entry, every boundary rule).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"

using namespace scrivane::compliance;

// Checks the scan's results against each other, from normalised positions through hit ranges to a
// second scan in pieces; a broken rule aborts, so the fuzzer records the input as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static and const: the first input pays for building the matcher, later ones reuse it
  // unchanged.
  static const LexiconMatcher matcher = [] {
    auto doc = builtin_lexicon();
    if (!doc) std::abort();
    return build_lexicon_matcher(select_run_entries((*doc)->entries, true), (*doc)->boundary_rules);
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto normalized = normalize_match_text(text);
  if (normalized.starts.size() != normalized.code_points.size()) std::abort();
  // Equal neighbours pass, so several code points may share one source character: with two
  // characters, starts 0, 0, 1 pass and 0, 1, 0 abort.
  for (std::size_t i = 0; i < normalized.starts.size(); ++i)
    if (normalized.starts[i] >= normalized.char_count || (i && normalized.starts[i] < normalized.starts[i - 1]))
      std::abort();
  const auto result = scan_lexicon_matches(matcher, text);
  const auto indexed = index_text(text);
  // Hit offsets count characters, so both views must agree on the count before snippets are cut.
  if (indexed.chars.size() != normalized.char_count) std::abort();
  for (const auto& h : result.hits) {
    // The end is exclusive and may equal the count; the term index is checked before it subscripts
    // the entries below.
    if (h.start >= h.end || h.end > normalized.char_count || h.term_index >= matcher.entries().size()) std::abort();
    const auto s = make_match_snippet(indexed, h.start, h.end, 18);
    // What the hit spans normalises to the term it names.
    if (normalize_match_key(s.matched) != normalize_match_key(matcher.entries()[h.term_index].term)) std::abort();
  }
  for (const auto& h : result.suppressed)
    if (h.start >= h.end || h.end > normalized.char_count || h.rule_id.empty()) std::abort();
  // Cut into ranges, the scan finds the same.
  const auto split = scan_lexicon_matches_split(matcher, text, 3);
  // Equal sizes let the loop below index both suppressed lists with one counter.
  if (split.hits != result.hits || split.suppressed.size() != result.suppressed.size()) std::abort();
  for (std::size_t i = 0; i < split.suppressed.size(); ++i)
    if (split.suppressed[i].rule_id != result.suppressed[i].rule_id ||
        split.suppressed[i].start != result.suppressed[i].start || split.suppressed[i].end != result.suppressed[i].end)
      std::abort();
  (void)normalize_match_key(text);
  (void)is_blank_text(text);
  return 0;
}
