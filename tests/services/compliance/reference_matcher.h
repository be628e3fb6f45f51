// The matcher as it was before the one-pass scan: normalisation into a
// code-point buffer, then the automaton over that buffer. Kept only as the
// reference the differential test holds the fast scan to; included by that
// test alone, hence the definitions in a header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unicode/uchar.h>

#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"
#include "shared/text.h"

namespace scrivane::compliance::reference {

struct NormalizedText {
  std::u32string code_points;
  std::vector<std::uint32_t> starts;
  std::uint32_t char_count = 0;
};

struct CompiledBoundaryRule {
  std::string id;
  std::vector<std::u32string> next_any, prev_any, except_next_any, prev_only_if_next_any,
      prev_only_except_next_any;
};

// (node, code point) → child, open addressing; node 0 is the root, whose
// transitions on the Basic Multilingual Plane are a direct table, since
// nearly every character of a text is looked up there.
class TransitionTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t find(std::uint32_t node, char32_t cp) const;
  void insert(std::uint32_t node, char32_t cp, std::uint32_t child);

 private:
  static constexpr std::size_t kRootDirect = 0x10000;
  struct Slot {
    std::uint64_t key = 0;  // 0: empty
    std::uint32_t value = 0;
  };
  void grow();
  std::vector<std::uint32_t> root_;
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

struct Pattern {
  std::u32string code_points;
  std::uint32_t term_index = 0;
};

struct U32Hash {
  std::size_t operator()(const std::u32string& s) const noexcept;
};

class LexiconMatcher {
 public:
  const std::vector<LexiconEntry>& entries() const { return entries_; }
  const std::vector<Pattern>& patterns() const { return patterns_; }
  std::size_t longest() const { return longest_; }

 private:
  friend LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries,
                                              const std::vector<BoundaryRule>& rules);
  friend MatchResult scan_lexicon_matches(const LexiconMatcher& matcher, std::string_view text);
  friend MatchResult scan_normalized(const LexiconMatcher& matcher, const NormalizedText& text);

  std::vector<LexiconEntry> entries_;
  std::vector<Pattern> patterns_;
  TransitionTable transitions_;
  std::vector<std::uint64_t> child_bits_;    // per node: bit (cp & 63) of each child's code point
  std::vector<std::uint32_t> node_pattern_;  // kNone where no pattern ends
  std::vector<std::uint32_t> fail_;          // longest proper suffix that is a node
  std::vector<std::uint32_t> output_;        // nearest suffix node (self excluded) with a pattern
  std::size_t longest_ = 0;
  // The boundary rules by normalised term, in rule order; each pattern
  // names its list (kNone for none).
  std::vector<std::vector<CompiledBoundaryRule>> rule_lists_;
  std::vector<std::uint32_t> pattern_rules_;
};

LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries, const std::vector<BoundaryRule>& rules);
MatchResult scan_lexicon_matches(const LexiconMatcher& matcher, std::string_view text);
MatchResult scan_normalized(const LexiconMatcher& matcher, const NormalizedText& text);
NormalizedText normalize_match_text(std::string_view text);
bool is_ignorable_char(char32_t c);

namespace {

constexpr std::uint32_t kNone = TransitionTable::kNone;

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_dropped_mark(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Blocks without any case mapping, which most checked text is made of.
bool caseless_block(char32_t c) {
  return (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF5F && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Appends the normalised code points of one source character; false when
// it is dropped.
inline void append_normalized(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    return;
  }
  if (c >= 0xFF01 && c <= 0xFF5E) {
    c -= 0xFEE0;
    out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    return;
  }
  if (caseless_block(c) || !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
    out.push_back(c);
    return;
  }
  text::append_lower(out, c);
}

template <class F>
void for_each_char(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      f(static_cast<char32_t>(b));
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) len = 2, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, c = b & 0x07, min = 0x10000;
    std::size_t k = 1;
    if (len) {
      for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (!len || k < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      f(U'\uFFFD');
      i += std::max<std::size_t>(1, len ? k : 1);
      continue;
    }
    f(c);
    i += len;
  }
}

bool starts_with(std::u32string_view rest, const std::u32string& t) { return rest.starts_with(t); }
bool ends_with(std::u32string_view before, const std::u32string& t) { return before.ends_with(t); }

template <class List>
bool any_prefix(std::u32string_view rest, const List& list) {
  return std::any_of(list.begin(), list.end(), [&](const std::u32string& t) { return starts_with(rest, t); });
}

bool rule_fires(const CompiledBoundaryRule& r, std::u32string_view before, std::u32string_view rest) {
  if (any_prefix(rest, r.next_any) && !any_prefix(rest, r.except_next_any)) return true;
  if (!r.prev_only_if_next_any.empty() && !rest.empty()) {
    if (!any_prefix(rest, r.prev_only_if_next_any) || any_prefix(rest, r.prev_only_except_next_any)) return false;
  }
  return std::any_of(r.prev_any.begin(), r.prev_any.end(),
                     [&](const std::u32string& t) { return ends_with(before, t); });
}

std::vector<std::u32string> normalize_rule_list(const std::vector<std::string>& list) {
  std::vector<std::u32string> out;
  for (const auto& t : list) {
    auto n = normalize_match_text(t).code_points;
    if (!n.empty()) out.push_back(std::move(n));
  }
  return out;
}

}  // namespace
bool is_ignorable_char(char32_t c) {
  return is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_default_ignorable(c);
}

NormalizedText normalize_match_text(std::string_view text) {
  NormalizedText out;
  // Sized by the characters' lead bytes.
  std::size_t chars = 0;
  for (unsigned char b : text) chars += (b & 0xC0) != 0x80;
  out.code_points.resize(chars);
  out.starts.resize(chars);
  // Lower-casing, and bytes that continue no character, may need room beyond that.
  std::size_t j = 0;
  std::uint32_t i = 0;
  std::u32string expanded;
  auto room = [&](std::size_t more) {
    if (j + more <= out.code_points.size()) return;
    const std::size_t size = std::max(out.code_points.size() * 2, j + more + 16);
    out.code_points.resize(size);
    out.starts.resize(size);
  };
  for_each_char(text, [&](char32_t c) {
    const std::uint32_t at = i++;
    // Ideographs are neither dropped, folded nor cased: most of a chapter.
    if (c >= 0x3400 && c <= 0x9FFF) {
      room(1);
      out.code_points[j] = c;
      out.starts[j++] = at;
      return;
    }
    if (is_ignorable_char(c) || is_dropped_mark(c)) return;
    expanded.clear();
    append_normalized(expanded, c);
    room(expanded.size());
    for (char32_t e : expanded) {
      out.code_points[j] = e;
      out.starts[j++] = at;
    }
  });
  out.code_points.resize(j);
  out.starts.resize(j);
  out.char_count = i;
  return out;
}
std::size_t U32Hash::operator()(const std::u32string& s) const noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char32_t c : s) h = (h ^ c) * 0x100000001b3ull;
  return static_cast<std::size_t>(h);
}

// --- transitions ---

namespace {
inline std::uint64_t pack(std::uint32_t node, char32_t cp) {
  return ((static_cast<std::uint64_t>(node) << 32) | static_cast<std::uint64_t>(cp)) + 1;  // 0 is empty
}
inline std::size_t slot_of(std::uint64_t key, std::size_t mask) {
  key ^= key >> 29;
  key *= 0xbf58476d1ce4e5b9ull;
  key ^= key >> 32;
  return static_cast<std::size_t>(key) & mask;
}
}  // namespace

std::uint32_t TransitionTable::find(std::uint32_t node, char32_t cp) const {
  if (node == 0 && cp < root_.size()) return root_[cp];
  if (slots_.empty()) return kNone;
  const std::uint64_t key = pack(node, cp);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
    if (slots_[i].key == key) return slots_[i].value;
    if (slots_[i].key == 0) return kNone;
  }
}

void TransitionTable::insert(std::uint32_t node, char32_t cp, std::uint32_t child) {
  if (node == 0 && cp < kRootDirect) {
    if (root_.empty()) root_.assign(kRootDirect, kNone);
    root_[cp] = child;
    return;
  }
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::uint64_t key = pack(node, cp);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot_of(key, mask);
  while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask;
  if (slots_[i].key == 0) ++size_;
  slots_[i] = {key, child};
}

void TransitionTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  const std::size_t cap = old.empty() ? 64 : old.size() * 2;
  slots_.assign(cap, Slot{});
  const std::size_t mask = cap - 1;
  for (const auto& slot : old) {
    if (!slot.key) continue;
    std::size_t i = slot_of(slot.key, mask);
    while (slots_[i].key != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// --- building ---

LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries, const std::vector<BoundaryRule>& rules) {
  LexiconMatcher m;
  m.entries_ = std::move(entries);
  m.node_pattern_.push_back(kNone);
  std::vector<std::vector<std::pair<char32_t, std::uint32_t>>> children(1);
  std::unordered_map<std::u32string, std::uint32_t, U32Hash> seen;
  for (std::size_t p = 0; p < m.entries_.size(); ++p) {
    auto cps = normalize_match_text(m.entries_[p].term).code_points;
    if (cps.empty() || seen.contains(cps)) continue;
    std::uint32_t node = 0;
    for (char32_t cp : cps) {
      std::uint32_t next = m.transitions_.find(node, cp);
      if (next == kNone) {
        next = static_cast<std::uint32_t>(m.node_pattern_.size());
        m.node_pattern_.push_back(kNone);
        children.emplace_back();
        m.transitions_.insert(node, cp, next);
        children[node].emplace_back(cp, next);
      }
      node = next;
    }
    const auto index = static_cast<std::uint32_t>(m.patterns_.size());
    m.node_pattern_[node] = index;
    seen.emplace(cps, index);
    m.longest_ = std::max(m.longest_, cps.size());
    m.patterns_.push_back({std::move(cps), static_cast<std::uint32_t>(p)});
  }
  // Failure and output links, breadth first.
  const std::size_t nodes = m.node_pattern_.size();
  m.child_bits_.assign(nodes, 0);
  for (std::size_t u = 0; u < nodes; ++u)
    for (auto [cp, child] : children[u]) m.child_bits_[u] |= std::uint64_t{1} << (cp & 63);
  m.fail_.assign(nodes, 0);
  m.output_.assign(nodes, kNone);
  std::deque<std::uint32_t> queue;
  for (auto [cp, child] : children[0]) queue.push_back(child);
  while (!queue.empty()) {
    const std::uint32_t u = queue.front();
    queue.pop_front();
    const std::uint32_t f = m.fail_[u];
    m.output_[u] = m.node_pattern_[f] != kNone ? f : m.output_[f];
    if (u == 0) continue;
    for (auto [cp, v] : children[u]) {
      std::uint32_t g = m.fail_[u];
      std::uint32_t w = m.transitions_.find(g, cp);
      while (w == kNone && g != 0) {
        g = m.fail_[g];
        w = m.transitions_.find(g, cp);
      }
      m.fail_[v] = (w == kNone || w == v) ? 0 : w;
      queue.push_back(v);
    }
  }
  m.output_[0] = kNone;
  // Boundary rules by normalised term.
  std::unordered_map<std::u32string, std::uint32_t, U32Hash> lists;
  for (const auto& r : rules) {
    auto key = normalize_match_text(r.term).code_points;
    if (key.empty()) continue;
    auto [it, fresh] = lists.emplace(std::move(key), static_cast<std::uint32_t>(m.rule_lists_.size()));
    if (fresh) m.rule_lists_.emplace_back();
    m.rule_lists_[it->second].push_back({r.id, normalize_rule_list(r.next_any), normalize_rule_list(r.prev_any),
                                         normalize_rule_list(r.except_next_any),
                                         normalize_rule_list(r.prev_only_if_next_any),
                                         normalize_rule_list(r.prev_only_except_next_any)});
  }
  m.pattern_rules_.assign(m.patterns_.size(), kNone);
  for (std::size_t p = 0; p < m.patterns_.size(); ++p) {
    auto it = lists.find(m.patterns_[p].code_points);
    if (it != lists.end()) m.pattern_rules_[p] = it->second;
  }
  return m;
}

// --- scanning ---

MatchResult scan_normalized(const LexiconMatcher& m, const NormalizedText& text) {
  MatchResult out;
  const std::u32string& cps = text.code_points;
  if (cps.empty() || m.patterns_.empty()) return out;
  std::vector<std::uint32_t> last_end(m.patterns_.size(), 0);
  struct Set {
    std::uint32_t s, n;
    SuppressedHit hit;
  };
  std::vector<Set> suppressed;
  const std::u32string_view all(cps);
  auto occurrence = [&](std::uint32_t p, std::uint32_t end) {
    const auto n = static_cast<std::uint32_t>(m.patterns_[p].code_points.size());
    const std::uint32_t s = end - n;
    if (s < last_end[p]) return;
    const std::uint32_t start = text.starts[s], stop = text.starts[end - 1] + 1;
    const std::uint32_t term_index = m.patterns_[p].term_index;
    if (m.pattern_rules_[p] != kNone) {
      const auto before = all.substr(0, s), rest = all.substr(end);
      for (const auto& r : m.rule_lists_[m.pattern_rules_[p]]) {
        if (rule_fires(r, before, rest)) {
          suppressed.push_back({s, n, {r.id, term_index, start, stop}});
          return;
        }
      }
    }
    last_end[p] = end;
    out.hits.push_back({term_index, start, stop});
  };
  // Most lookups away from the root fail: a node's child bits answer those
  // without touching the transition table.
  auto step = [&](std::uint32_t node, char32_t cp) {
    if (node != 0 && !(m.child_bits_[node] >> (cp & 63) & 1)) return kNone;
    return m.transitions_.find(node, cp);
  };
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    std::uint32_t next = step(state, cp);
    while (next == kNone && state != 0) {
      state = m.fail_[state];
      next = step(state, cp);
    }
    state = next == kNone ? 0 : next;
    const auto end = static_cast<std::uint32_t>(i + 1);
    for (std::uint32_t u = m.node_pattern_[state] != kNone ? state : m.output_[state]; u != kNone; u = m.output_[u])
      occurrence(m.node_pattern_[u], end);
  }
  std::sort(out.hits.begin(), out.hits.end(), [](const MatchHit& a, const MatchHit& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    return a.term_index < b.term_index;
  });
  // In the order of a walk from each start, shortest first.
  std::stable_sort(suppressed.begin(), suppressed.end(),
                   [](const Set& a, const Set& b) { return a.s != b.s ? a.s < b.s : a.n < b.n; });
  out.suppressed.reserve(suppressed.size());
  for (auto& s : suppressed) out.suppressed.push_back(std::move(s.hit));
  return out;
}

MatchResult scan_lexicon_matches(const LexiconMatcher& matcher, std::string_view text) {
  if (matcher.patterns_.empty()) return {};
  return scan_normalized(matcher, normalize_match_text(text));
}

}  // namespace scrivane::compliance::reference
