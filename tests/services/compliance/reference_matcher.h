// The matcher written again from its rule alone, as plainly as the rule
// reads, for the differential test to hold the production scan to: every
// character normalised on its own, then each term tried at each place.
// Nothing here is shared with the production matcher but the Unicode
// basics of shared/text; it is slow and meant to be. Included by that test
// alone, hence the definitions in a header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"
#include "shared/text.h"

namespace scrivane::compliance::reference {

struct NormalizedText {
  std::u32string code_points;
  std::vector<std::uint32_t> starts;  // the source character of each code point
  std::uint32_t char_count = 0;
};

namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// White space, control characters and the default-ignorable code points, as the rule lists them.
bool is_ignorable(char32_t c) {
  constexpr char32_t kWhiteSpace[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,  0x1680,
                                      0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  if (std::ranges::find(kWhiteSpace, c) != std::end(kWhiteSpace) || in(c, 0x2000, 0x200A)) return true;
  if (in(c, 0x00, 0x1F) || in(c, 0x7F, 0x9F)) return true;
  constexpr std::pair<char32_t, char32_t> kIgnorable[] = {
      {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
      {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
      {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  return std::ranges::any_of(kIgnorable, [c](auto r) { return in(c, r.first, r.second); });
}

bool is_dropped_mark(char32_t c) {
  return in(c, 0x300, 0x36F) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) || in(c, 0x20D0, 0x20FF) ||
         in(c, 0xFE20, 0xFE2F);
}

// The characters of a text as the program counts them: a lead byte and as
// many continuation bytes as it announces make one character; a sequence
// that is cut short, overlong, a surrogate or past U+10FFFF is one U+FFFD
// for the bytes it has, and any other byte is one U+FFFD.
std::u32string characters(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : in(lead, 0xC2, 0xDF) ? 2 : in(lead, 0xE0, 0xEF) ? 3 : in(lead, 0xF0, 0xF4) ? 4 : 0;
    if (length == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t have = 1;
    while (have < length && i + have < text.size() && (static_cast<unsigned char>(text[i + have]) & 0xC0) == 0x80) ++have;
    const auto decoded = text::decode_utf8(text.substr(i, have));
    const bool whole = have == length && decoded.size() == 1 && decoded[0] != 0xFFFD;
    out.push_back(whole ? decoded[0] : 0xFFFD);
    i += have;
  }
  return out;
}

}  // namespace

inline NormalizedText normalize_match_text(std::string_view text) {
  NormalizedText out;
  for (char32_t c : characters(text)) {
    const std::uint32_t at = out.char_count++;
    if (is_ignorable(c) || is_dropped_mark(c)) continue;
    if (in(c, 0xFF01, 0xFF5E)) c -= 0xFEE0;
    std::u32string lowered;
    text::append_lower(lowered, c);
    for (char32_t l : lowered) {
      out.code_points.push_back(l);
      out.starts.push_back(at);
    }
  }
  return out;
}

struct Rule {
  std::string id;
  std::vector<std::u32string> next_any, prev_any, except_next_any, prev_only_if_next_any, prev_only_except_next_any;
};

struct LexiconMatcher {
  struct Pattern {
    std::u32string code_points;
    std::uint32_t term_index = 0;
  };
  std::vector<Pattern> patterns;
  std::map<std::u32string, std::vector<Rule>> rules;
};

inline LexiconMatcher build_lexicon_matcher(const std::vector<LexiconEntry>& entries,
                                            const std::vector<BoundaryRule>& rules) {
  LexiconMatcher m;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    auto cps = normalize_match_text(entries[p].term).code_points;
    const bool seen = std::ranges::any_of(m.patterns, [&](const auto& q) { return q.code_points == cps; });
    if (!cps.empty() && !seen) m.patterns.push_back({std::move(cps), static_cast<std::uint32_t>(p)});
  }
  auto words = [](const std::vector<std::string>& list) {
    std::vector<std::u32string> out;
    for (const auto& t : list)
      if (auto n = normalize_match_text(t).code_points; !n.empty()) out.push_back(std::move(n));
    return out;
  };
  for (const auto& r : rules) {
    auto term = normalize_match_text(r.term).code_points;
    if (term.empty()) continue;
    m.rules[term].push_back({r.id, words(r.next_any), words(r.prev_any), words(r.except_next_any),
                             words(r.prev_only_if_next_any), words(r.prev_only_except_next_any)});
  }
  return m;
}

inline bool rule_fires(const Rule& r, std::u32string_view before, std::u32string_view rest) {
  auto rest_starts = [&](const std::vector<std::u32string>& list) {
    return std::ranges::any_of(list, [&](const auto& t) { return rest.starts_with(t); });
  };
  if (rest_starts(r.next_any) && !rest_starts(r.except_next_any)) return true;
  if (!r.prev_only_if_next_any.empty() && !rest.empty() &&
      (!rest_starts(r.prev_only_if_next_any) || rest_starts(r.prev_only_except_next_any)))
    return false;
  return std::ranges::any_of(r.prev_any, [&](const auto& t) { return before.ends_with(t); });
}

inline MatchResult scan_lexicon_matches(const LexiconMatcher& m, std::string_view source) {
  MatchResult out;
  const NormalizedText text = normalize_match_text(source);
  const std::u32string_view all(text.code_points);
  if (all.empty() || m.patterns.empty()) return out;
  // Shortest first, so that the patterns beginning at one place are tried in that order.
  std::vector<const LexiconMatcher::Pattern*> by_length;
  for (const auto& p : m.patterns) by_length.push_back(&p);
  std::ranges::stable_sort(by_length, {}, [](const auto* p) { return p->code_points.size(); });
  // Only the patterns that begin with the place's code point can begin there.
  std::map<char32_t, std::vector<const LexiconMatcher::Pattern*>> by_first;
  for (const auto* p : by_length) by_first[p->code_points.front()].push_back(p);
  std::map<const LexiconMatcher::Pattern*, std::size_t> last_end;
  for (std::size_t s = 0; s < all.size(); ++s) {
    const auto bucket = by_first.find(all[s]);
    if (bucket == by_first.end()) continue;
    for (const auto* p : bucket->second) {
      const std::size_t n = p->code_points.size();
      if (!all.substr(s).starts_with(p->code_points) || s < last_end[p]) continue;
      const std::uint32_t start = text.starts[s], end = text.starts[s + n - 1] + 1;
      const Rule* fired = nullptr;
      if (auto it = m.rules.find(p->code_points); it != m.rules.end()) {
        for (const auto& r : it->second)
          if (!fired && rule_fires(r, all.substr(0, s), all.substr(s + n))) fired = &r;
      }
      if (fired) {
        out.suppressed.push_back({fired->id, p->term_index, start, end});
        continue;
      }
      last_end[p] = s + n;
      out.hits.push_back({p->term_index, start, end});
    }
  }
  std::ranges::sort(out.hits, [](const MatchHit& a, const MatchHit& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    return a.term_index < b.term_index;
  });
  return out;
}

}  // namespace scrivane::compliance::reference
