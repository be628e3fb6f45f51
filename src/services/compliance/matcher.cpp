/*
 * Picks a run's entries, wraps the automaton built from them in a shareable matcher, and turns hit
 * positions back into report text. Positions are code point indices, so the text goes through
 * index_text first and make_match_snippet then cuts from that result.
 */
#include "services/compliance/matcher.h"

#include <algorithm>

#include "services/compliance/automaton.h"
#include "services/compliance/normalize.h"

namespace scrivane::compliance {

std::vector<LexiconEntry> select_run_entries(const std::vector<LexiconEntry>& builtin, bool strict) {
  std::vector<LexiconEntry> out;
  out.reserve(builtin.size());
  for (const auto& e : builtin)
    if (strict || !e.strict_only) out.push_back(e);
  return out;
}

LexiconMatcher::LexiconMatcher() {
  // All matchers of no terms share this one automaton, so entries() and automaton() have something
  // to read before any build.
  static const auto empty = std::make_shared<const Automaton>(build_automaton({}, {}));
  automaton_ = empty;
}

const std::vector<LexiconEntry>& LexiconMatcher::entries() const { return automaton_->entries; }

LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries, const std::vector<BoundaryRule>& rules) {
  LexiconMatcher m;
  m.automaton_ = std::make_shared<const Automaton>(build_automaton(std::move(entries), rules));
  return m;
}

IndexedText index_text(std::string_view text) {
  IndexedText out;
  out.chars = decode_chars(text);
  out.utf16.reserve(out.chars.size() + 1);
  std::uint32_t at = 0;
  out.utf16.push_back(0);
  for (char32_t c : out.chars) {
    // A code point above U+FFFF takes a surrogate pair: "a😀b" gives the offsets 0, 1, 3, 4.
    at += c > 0xFFFF ? 2 : 1;
    out.utf16.push_back(at);
  }
  return out;
}

MatchSnippet make_match_snippet(const IndexedText& text, std::size_t start, std::size_t end, std::size_t context) {
  const std::size_t len = text.chars.size();
  const std::size_t e = std::min(end, len);
  // Clamped against the clamped end, so a start past it gives an empty match instead of a negative
  // length.
  const std::size_t s = std::min(start, e);
  const std::u32string_view all(text.chars);
  MatchSnippet out;
  out.matched = encode_chars(all.substr(s, e - s));
  const std::size_t b = s > context ? s - context : 0;
  out.before = encode_chars(all.substr(b, s - b));
  out.after = encode_chars(all.substr(e, std::min(e + context, len) - e));
  out.start = static_cast<std::uint32_t>(s);
  out.end = static_cast<std::uint32_t>(e);
  out.utf16_start = text.utf16[s];
  out.utf16_end = text.utf16[e];
  return out;
}

}  // namespace scrivane::compliance
