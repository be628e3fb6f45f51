#include "services/compliance/matcher.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <sched.h>

#include <simdjson.h>
#include <unicode/uchar.h>

#include "shared/text.h"

namespace scrivane::compliance {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// On a node's fail link: some pattern ends there. On a root step: the code
// point is in no term.
constexpr std::uint32_t kFlag = 0x80000000u;
// The low half of a BMP step, past any root child's number (the root's
// children on the plane number fewer than its 63,488 characters): the code
// point is in no term, so every state goes back to the root; the character
// is dropped; it becomes several code points (or one beyond the plane).
constexpr std::uint32_t kStepDead = 0xFFFF, kStepDrop = 0xFFFE, kStepSlow = 0xFFFD;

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

// The character at p[i], advancing i past it; an ill-formed sequence reads
// as U+FFFD and consumes its valid prefix (at least one byte).
inline char32_t next_char(const unsigned char* p, std::size_t n, std::size_t& i) {
  const unsigned char b = p[i];
  if (b < 0x80) {
    ++i;
    return b;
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
    i += std::max<std::size_t>(1, len ? k : 1);
    return U'\uFFFD';
  }
  i += len;
  return c;
}

template <class F>
void for_each_char(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) f(next_char(p, n, i));
}

constexpr std::uint32_t kDrop = 0xFFFFFFFFu, kExpands = 0xFFFFFFFEu;

// What normalisation makes of each character of the Basic Multilingual
// Plane: the one code point it becomes, kDrop, or kExpands where it becomes
// several (a few lower-case mappings). One lookup instead of the property
// tests per character.
const std::uint32_t* bmp_map() {
  static const std::vector<std::uint32_t> table = [] {
    std::vector<std::uint32_t> t(0x10000, kExpands);
    std::u32string out;
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // never decoded
      if (is_ignorable_char(c) || is_dropped_mark(c)) {
        t[c] = kDrop;
        continue;
      }
      out.clear();
      append_normalized(out, c);
      if (out.size() == 1) t[c] = out[0];
    }
    return t;
  }();
  return table.data();
}

// Calls emit with each code point that one source character normalises to.
template <class F>
inline void normalize_char(const std::uint32_t* map, char32_t c, F&& emit) {
  if (c < 0x10000) {
    const std::uint32_t v = map[c];
    if (v < kExpands) return emit(static_cast<char32_t>(v));
    if (v == kDrop) return;
  } else if (is_ignorable_char(c) || is_dropped_mark(c)) {
    return;
  }
  std::u32string expanded;
  append_normalized(expanded, c);
  for (char32_t e : expanded) emit(e);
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

std::u32string decode_chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

std::string encode_chars(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size() * 3);
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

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
  auto room = [&](std::size_t more) {
    if (j + more <= out.code_points.size()) return;
    const std::size_t size = std::max(out.code_points.size() * 2, j + more + 16);
    out.code_points.resize(size);
    out.starts.resize(size);
  };
  const std::uint32_t* map = bmp_map();
  for_each_char(text, [&](char32_t c) {
    const std::uint32_t at = i++;
    normalize_char(map, c, [&](char32_t e) {
      room(1);
      out.code_points[j] = e;
      out.starts[j++] = at;
    });
  });
  out.code_points.resize(j);
  out.starts.resize(j);
  out.char_count = i;
  return out;
}

std::string normalize_match_key(std::string_view text) { return encode_chars(normalize_match_text(text).code_points); }

bool is_blank_text(std::string_view text) {
  bool blank = true;
  for_each_char(text, [&](char32_t c) {
    if (!is_ignorable_char(c)) blank = false;
  });
  return blank;
}

std::vector<LexiconEntry> select_run_entries(const std::vector<LexiconEntry>& builtin, bool strict) {
  std::vector<LexiconEntry> out;
  out.reserve(builtin.size());
  for (const auto& e : builtin)
    if (strict || !e.strict_only) out.push_back(e);
  return out;
}

std::size_t U32Hash::operator()(const std::u32string& s) const noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char32_t c : s) h = (h ^ c) * 0x100000001b3ull;
  return static_cast<std::size_t>(h);
}

// --- building ---

namespace {

// The child of a node on a code point, or kNone: its children are sorted.
inline std::uint32_t child_of(const LexiconMatcher::Node* nodes, const char32_t* edge, std::uint32_t u,
                              char32_t cp) {
  std::uint32_t a = nodes[u].first_child;
  const std::uint32_t b = nodes[u + 1].first_child;
  if (b - a > 8) {
    const char32_t* at = std::lower_bound(edge + a, edge + b, cp);
    return at != edge + b && *at == cp ? static_cast<std::uint32_t>(at - edge) : kNone;
  }
  for (; a < b; ++a)
    if (edge[a] == cp) return a;
  return kNone;
}

// (node, code point) → child while the trie grows, open addressing.
class TrieEdges {
 public:
  std::uint32_t find(std::uint32_t node, char32_t cp) const {
    if (slots_.empty()) return kNone;
    const std::uint64_t key = pack(node, cp);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == 0) return kNone;
    }
  }
  // Room for `edges` without growing.
  void reserve(std::size_t edges) {
    if (edges * 2 > slots_.size()) grow(std::bit_ceil(edges * 2));
  }
  void insert(std::uint32_t node, char32_t cp, std::uint32_t child) {
    if ((size_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? 1024 : slots_.size() * 2);
    const std::uint64_t key = pack(node, cp);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot_of(key, mask);
    while (slots_[i].key != 0) i = (i + 1) & mask;
    slots_[i] = {key, child};
    ++size_;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;  // 0: empty
    std::uint32_t value = 0;
  };
  static std::uint64_t pack(std::uint32_t node, char32_t cp) {
    return ((static_cast<std::uint64_t>(node) << 32) | static_cast<std::uint64_t>(cp)) + 1;
  }
  static std::size_t slot_of(std::uint64_t key, std::size_t mask) {
    key ^= key >> 29;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 32;
    return static_cast<std::size_t>(key) & mask;
  }
  void grow(std::size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    const std::size_t mask = cap - 1;
    for (const auto& slot : old) {
      if (!slot.key) continue;
      std::size_t i = slot_of(slot.key, mask);
      while (slots_[i].key != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace

LexiconMatcher build_lexicon_matcher(std::vector<LexiconEntry> entries, const std::vector<BoundaryRule>& rules) {
  LexiconMatcher m;
  m.entries_ = std::move(entries);
  // The trie in creation order: each node's first child and next sibling.
  struct Grown {
    std::uint32_t first = kNone, next = kNone, pattern = kNone;
    char32_t cp = 0;
  };
  std::vector<Grown> grown(1);
  // The root's children on the BMP in a direct table, the rest hashed.
  std::vector<std::uint32_t> root_grown(0x10000, kNone);
  TrieEdges edges;
  std::size_t chars = 0;  // as many code points, but for a few lower-case expansions
  for (const auto& e : m.entries_)
    for (unsigned char b : e.term) chars += (b & 0xC0) != 0x80;
  edges.reserve(chars);
  grown.reserve(chars + 1);
  const std::uint32_t* map = bmp_map();
  std::u32string cps;
  for (std::size_t p = 0; p < m.entries_.size(); ++p) {
    cps.clear();
    for_each_char(m.entries_[p].term, [&](char32_t c) { normalize_char(map, c, [&](char32_t e) { cps.push_back(e); }); });
    if (cps.empty()) continue;
    std::uint32_t node = 0;
    for (char32_t cp : cps) {
      const bool direct = node == 0 && cp < 0x10000;
      std::uint32_t next = direct ? root_grown[cp] : edges.find(node, cp);
      if (next == kNone) {
        next = static_cast<std::uint32_t>(grown.size());
        grown.push_back({kNone, grown[node].first, kNone, cp});
        grown[node].first = next;
        if (direct)
          root_grown[cp] = next;
        else
          edges.insert(node, cp, next);
      }
      node = next;
    }
    // A term that normalises like an earlier one ends where it did.
    if (grown[node].pattern != kNone) continue;
    grown[node].pattern = static_cast<std::uint32_t>(m.patterns_.size());
    m.longest_ = std::max(m.longest_, cps.size());
    m.patterns_.push_back({cps, static_cast<std::uint32_t>(p)});
  }
  // Numbered breadth first, children in code-point order.
  const std::size_t nodes = grown.size();
  m.nodes_.assign(nodes + 1, {0, 0, 0});
  m.edge_.assign(nodes, 0);
  m.node_pattern_.assign(nodes, kNone);
  std::vector<std::uint32_t> order{0};  // old id of each new id
  order.reserve(nodes);
  std::vector<std::pair<char32_t, std::uint32_t>> kids;
  for (std::size_t u = 0; u < order.size(); ++u) {
    const Grown& g = grown[order[u]];
    m.node_pattern_[u] = g.pattern;
    m.edge_[u] = g.cp;
    m.nodes_[u].first_child = static_cast<std::uint32_t>(order.size());
    kids.clear();
    if (u == 0) {
      // The root's children on the BMP are in order in its table already.
      for (char32_t cp = 0; cp < 0x10000; ++cp)
        if (root_grown[cp] != kNone) kids.emplace_back(cp, root_grown[cp]);
      const std::size_t bmp = kids.size();
      for (std::uint32_t k = g.first; k != kNone; k = grown[k].next)
        if (grown[k].cp >= 0x10000) kids.emplace_back(grown[k].cp, k);
      std::sort(kids.begin() + static_cast<std::ptrdiff_t>(bmp), kids.end());
    } else {
      for (std::uint32_t k = g.first; k != kNone; k = grown[k].next) kids.emplace_back(grown[k].cp, k);
      std::sort(kids.begin(), kids.end());
    }
    for (auto [cp, k] : kids) {
      order.push_back(k);
      m.nodes_[u].child_bits |= std::uint64_t{1} << (cp & 63);
    }
  }
  m.nodes_[nodes].first_child = static_cast<std::uint32_t>(nodes);
  // The root's child on each BMP code point, kFlag where no term has it.
  std::vector<std::uint32_t> root_step(0x10000, kFlag);
  for (std::size_t v = 1; v < nodes; ++v)
    if (m.edge_[v] < 0x10000) root_step[m.edge_[v]] = 0;
  for (std::uint32_t v = m.nodes_[0].first_child; v < m.nodes_[1].first_child; ++v)
    if (m.edge_[v] < 0x10000) root_step[m.edge_[v]] = v;
  auto step = [&](std::uint32_t u, char32_t cp) {
    if (u == 0 && cp < 0x10000) return root_step[cp] == 0 || (root_step[cp] & kFlag) ? kNone : root_step[cp];
    return child_of(m.nodes_.data(), m.edge_.data(), u, cp);
  };
  // Failure and output links, breadth first: a node's fail link is to an
  // earlier node.
  m.output_.assign(nodes, kNone);
  std::vector<std::uint32_t> fail(nodes, 0);
  for (std::uint32_t u = 1; u < nodes; ++u) {
    const std::uint32_t f = fail[u];
    m.output_[u] = m.node_pattern_[f] != kNone ? f : m.output_[f];
    for (std::uint32_t v = m.nodes_[u].first_child; v < m.nodes_[u + 1].first_child; ++v) {
      std::uint32_t g = f, w = step(g, m.edge_[v]);
      while (w == kNone && g != 0) {
        g = fail[g];
        w = step(g, m.edge_[v]);
      }
      fail[v] = w == kNone ? 0 : w;
    }
  }
  m.first_output_.resize(nodes);
  for (std::size_t u = 0; u < nodes; ++u) {
    m.first_output_[u] = m.node_pattern_[u] != kNone ? static_cast<std::uint32_t>(u) : m.output_[u];
    m.nodes_[u].fail = fail[u] | (m.first_output_[u] != kNone ? kFlag : 0);
  }
  m.bmp_step_.resize(0x10000);
  for (char32_t c = 0; c < 0x10000; ++c) {
    const std::uint32_t v = map[c];
    std::uint32_t low = kStepSlow;
    if (v == kDrop)
      low = kStepDrop;
    else if (v < 0x10000)
      low = root_step[v] & kFlag ? kStepDead : root_step[v];
    m.bmp_step_[c] = (v < 0x10000 ? v << 16 : 0) | low;
  }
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
  // A rule's term leads through the trie to its pattern, if there is one.
  m.pattern_rules_.assign(m.patterns_.size(), kNone);
  for (const auto& [key, list] : lists) {
    std::uint32_t node = 0;
    for (char32_t cp : key)
      if (node != kNone) node = step(node, cp);
    if (node != kNone && m.node_pattern_[node] != kNone) m.pattern_rules_[m.node_pattern_[node]] = list;
  }
  auto longest_of = [](std::size_t& at_least, const std::vector<std::u32string>& list) {
    for (const auto& t : list) at_least = std::max(at_least, t.size());
  };
  for (const auto& list : m.rule_lists_)
    for (const auto& r : list) {
      longest_of(m.rule_before_, r.prev_any);
      longest_of(m.rule_after_, r.next_any);
      longest_of(m.rule_after_, r.except_next_any);
      longest_of(m.rule_after_, r.prev_only_if_next_any);
      longest_of(m.rule_after_, r.prev_only_except_next_any);
    }
  m.window_ = std::bit_ceil(m.longest_ + m.rule_before_ + 1);
  return m;
}

// --- scanning ---

// One pass over the UTF-8 bytes: each character is normalised and fed to
// the automaton at once, with no buffer of the whole normalised text. A ring
// of the last code points and their source offsets serves the starts of
// occurrences and the boundary rules' look-back; their look-ahead
// normalises the few characters after an occurrence again.
//
// A long text is cut into ranges scanned on threads of their own. Each range
// first reads, without reporting, enough of the text before it to rebuild
// the automaton's state and the rules' look-back there; it reports every
// occurrence that ends inside it with the rule that sets it aside, and the
// merge applies, in text order, the one thing that crosses ranges: that
// occurrences of one pattern do not overlap.
struct Candidate {
  std::uint32_t pattern;
  const CompiledBoundaryRule* rule;  // the first rule that fires, or null
  // Relative to the range's first character and first code point.
  std::int64_t s, end, start, stop;
};
struct RangeScan {
  std::vector<Candidate> found;
  std::int64_t chars = 0, code_points = 0;  // inside the range
};

namespace {

// The first character start at or after byte `at`: any byte that does not
// continue a sequence starts a character.
std::size_t char_start_from(const unsigned char* p, std::size_t n, std::size_t at) {
  while (at < n && (p[at] & 0xC0) == 0x80) ++at;
  return at;
}

// Where to begin reading so that at least `need` code points come before
// `begin` (or the text's start): whole characters, found backwards by their
// leading bytes and decoded forwards.
std::size_t back_up(const unsigned char* p, std::size_t n, std::size_t begin, std::size_t need,
                    const std::uint32_t* map) {
  std::size_t x = begin, got = 0;
  while (x > 0 && got < need) {
    std::size_t y = x - 1;
    while (y > 0 && (p[y] & 0xC0) == 0x80) --y;
    for (std::size_t q = y; q < x;) normalize_char(map, next_char(p, n, q), [&](char32_t) { ++got; });
    x = y;
  }
  return x;
}

}  // namespace

namespace {

// What a range's scan reads of the matcher.
struct ScanTables {
  const LexiconMatcher::Node* nodes;
  const char32_t* edge;
  const std::uint32_t *bmp_step, *first_output, *output, *node_pattern, *pattern_rules;
  const Pattern* patterns;
  const std::vector<CompiledBoundaryRule>* rule_lists;
  std::size_t rule_before, rule_after;
};

// The scan of one range. The loop over characters keeps its counters and
// the automaton's state in locals and hands them by value to the rare
// paths (an occurrence, a character that takes the slow way), so that they
// stay in registers.
class RangeReader {
 public:
  RangeReader(const ScanTables& t, std::string_view text, std::size_t window, std::size_t from)
      : t_(t),
        p_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        mask_(window - 1),
        ring_(window),
        ring_at_(window),
        i_(from) {}

  // Reads the characters up to byte `until`, reporting occurrences when
  // kReport. Bytes known to be well-formed UTF-8 (checked first, many bytes
  // at a time) are decoded without the checks of each sequence.
  template <bool kReport>
  void read(std::size_t until) {
    if (simdjson::validate_utf8(reinterpret_cast<const char*>(p_ + i_), until - i_))
      read<kReport, true>(until);
    else
      read<kReport, false>(until);
  }
  template <bool kReport, bool kValid>
  void read(std::size_t until);
  // From here on, offsets count from the current character and code point.
  void mark_begin() {
    j0_ = j_;
    at0_ = at_;
  }
  RangeScan finish() && {
    out_.chars = std::int64_t{at_} - at0_;
    out_.code_points = std::int64_t{j_} - j0_;
    return std::move(out_);
  }

 private:
  struct Fed {
    std::uint32_t state, j;
  };
  template <bool kReport>
  Fed slow(char32_t c, std::uint32_t state, std::uint32_t j, std::uint32_t at, std::size_t after);
  void report(std::uint32_t state, std::uint32_t fed, std::uint32_t index, std::size_t after);
  void occurrence(std::uint32_t pi, std::uint32_t fed, std::uint32_t index, std::size_t after);

  const ScanTables& t_;
  const unsigned char* p_;
  std::size_t n_, mask_;
  // The last code points fed and the character each came from.
  std::vector<char32_t> ring_;
  std::vector<std::uint32_t> ring_at_;
  std::u32string before_, rest_, expanded_;
  // Code points of the current character not fed yet (an expanding lower-case).
  std::u32string_view pending_;
  std::size_t i_;                           // byte after the current character
  std::uint32_t j_ = 0, at_ = 0, state_ = 0;  // code points fed, index of the current character
  std::uint32_t j0_ = 0, at0_ = 0;           // the same at the range's start
  RangeScan out_;
};

template <bool kReport, bool kValid>
void RangeReader::read(std::size_t until) {
  std::size_t i = i_;
  std::uint32_t at = at_, j = j_, state = state_;
  const unsigned char* p = p_;
  const std::size_t n = n_, mask = mask_;
  char32_t* ring = ring_.data();
  std::uint32_t* ring_at = ring_at_.data();
  const LexiconMatcher::Node* nodes = t_.nodes;
  const char32_t* edge = t_.edge;
  const std::uint32_t* bmp_step = t_.bmp_step;
  for (; i < until; ++at) {
    const unsigned char b = p[i];
    char32_t c;
    if constexpr (kValid) {
      if (b >= 0xE0 && b < 0xF0) {
        c = (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
        i += 3;
      } else if (b < 0x80) {
        c = b;
        ++i;
      } else if (b < 0xE0) {
        c = (static_cast<char32_t>(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
        i += 2;
      } else {
        c = (static_cast<char32_t>(b & 0x07) << 18) | (static_cast<char32_t>(p[i + 1] & 0x3F) << 12) |
            (static_cast<char32_t>(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
        i += 4;
      }
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
               ((c = (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(p[i + 1] & 0x3F) << 6) |
                     (p[i + 2] & 0x3F)) >= 0x800) &&
               (c < 0xD800 || c > 0xDFFF)) {
      // Three-byte characters (the ideographs and CJK punctuation of a
      // chapter) and ASCII decoded in line; the rest, and every ill-formed
      // sequence, by next_char.
      i += 3;
    } else if (b < 0x80) {
      c = b;
      ++i;
    } else {
      std::size_t q = i;
      c = next_char(p, n, q);
      i = q;
    }
    if (c < 0x10000) [[likely]] {
      const std::uint32_t e = bmp_step[c], low = e & 0xFFFF;
      const auto cp = static_cast<char32_t>(e >> 16);
      if (low < kStepSlow) [[likely]] {
        ring[j & mask] = cp;
        ring_at[j & mask] = at;
        ++j;
        // Most steps away from the root fail, and the child bits say so
        // without reading the children.
        while (state != 0) {
          if (nodes[state].child_bits >> (cp & 63) & 1) [[unlikely]] {
            const std::uint32_t next = child_of(nodes, edge, state, cp);
            if (next != kNone) {
              state = next;
              goto stepped;
            }
          }
          state = nodes[state].fail & ~kFlag;
        }
        state = low;
      stepped:
        if (kReport && (nodes[state].fail & kFlag)) [[unlikely]]
          report(state, j, at, i);
        continue;
      }
      if (low == kStepDead) {
        ring[j & mask] = cp;
        ring_at[j & mask] = at;
        ++j;
        state = 0;
        continue;
      }
      if (low == kStepDrop) continue;
    } else if (is_ignorable_char(c) || is_dropped_mark(c)) {
      continue;
    }
    const Fed fed = slow<kReport>(c, state, j, at, i);
    state = fed.state;
    j = fed.j;
  }
  i_ = i;
  at_ = at;
  j_ = j;
  state_ = state;
}

// A character that becomes several code points, or one beyond the plane:
// each is fed by the general step, which looks up the root's children too.
template <bool kReport>
__attribute__((noinline)) RangeReader::Fed RangeReader::slow(char32_t c, std::uint32_t state, std::uint32_t j,
                                                             std::uint32_t at, std::size_t after) {
  expanded_.clear();
  append_normalized(expanded_, c);
  for (std::size_t k = 0; k < expanded_.size(); ++k) {
    pending_ = std::u32string_view(expanded_).substr(k + 1);
    const char32_t cp = expanded_[k];
    ring_[j & mask_] = cp;
    ring_at_[j & mask_] = at;
    ++j;
    for (;; state = t_.nodes[state].fail & ~kFlag) {
      const std::uint32_t next = child_of(t_.nodes, t_.edge, state, cp);
      if (next != kNone) {
        state = next;
        break;
      }
      if (state == 0) break;
    }
    if (kReport && (t_.nodes[state].fail & kFlag)) report(state, j, at, after);
  }
  pending_ = {};
  return {state, j};
}

__attribute__((noinline)) void RangeReader::report(std::uint32_t state, std::uint32_t fed, std::uint32_t index,
                                                   std::size_t after) {
  for (std::uint32_t u = t_.first_output[state]; u != kNone; u = t_.output[u])
    occurrence(t_.node_pattern[u], fed, index, after);
}

void RangeReader::occurrence(std::uint32_t pi, std::uint32_t fed, std::uint32_t index, std::size_t after) {
  const auto len = static_cast<std::uint32_t>(t_.patterns[pi].code_points.size());
  const std::uint32_t s = fed - len;
  const CompiledBoundaryRule* fired = nullptr;
  if (t_.pattern_rules[pi] != kNone) {
    before_.clear();
    for (std::uint32_t k = s - std::min<std::uint32_t>(s, static_cast<std::uint32_t>(t_.rule_before)); k < s; ++k)
      before_.push_back(ring_[k & mask_]);
    rest_.assign(pending_);
    const std::uint32_t* map = bmp_map();
    for (std::size_t q = after; rest_.size() < t_.rule_after && q < n_;)
      normalize_char(map, next_char(p_, n_, q), [&](char32_t e) { rest_.push_back(e); });
    for (const auto& r : t_.rule_lists[t_.pattern_rules[pi]]) {
      if (rule_fires(r, before_, rest_)) {
        fired = &r;
        break;
      }
    }
  }
  out_.found.push_back({pi, fired, std::int64_t{s} - j0_, std::int64_t{fed} - j0_,
                        std::int64_t{ring_at_[s & mask_]} - at0_, std::int64_t{index} + 1 - at0_});
}

}  // namespace

RangeScan scan_range(const LexiconMatcher& m, std::string_view text, std::size_t from, std::size_t begin,
                     std::size_t stop_at) {
  const ScanTables tables{m.nodes_.data(),        m.edge_.data(),          m.bmp_step_.data(),
                          m.first_output_.data(), m.output_.data(),        m.node_pattern_.data(),
                          m.pattern_rules_.data(), m.patterns_.data(),     m.rule_lists_.data(),
                          m.rule_before_,         m.rule_after_};
  RangeReader reader(tables, text, m.window_, from);
  // First, without reporting, the text before the range; then the range.
  reader.read<false>(begin);
  reader.mark_begin();
  reader.read<true>(stop_at);
  return std::move(reader).finish();
}

namespace {

// Threads kept for the scans of long texts: starting a dozen threads costs
// about as much as scanning a megabyte, so they start on first use and then
// wait for work. A job is a count of ranges that the caller and the workers
// that join it claim one at a time, so a worker that comes late or runs
// slowly takes fewer.
class ScanCrew {
 public:
  // Never destroyed: its workers may still wait on it when the process ends.
  static ScanCrew& get() {
    static ScanCrew* crew = new ScanCrew;
    return *crew;
  }

  // body(k) for every k below count, on the caller and up to `helpers`
  // workers; returns when every call has returned.
  void run(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& body) {
    auto job = std::make_shared<Job>(&body, count, helpers);
    if (helpers > 0) {
      std::lock_guard lock(mu_);
      for (; workers_ < helpers; ++workers_) std::thread([this] { work(); }).detach();
      jobs_.push_back(job);
    }
    if (helpers > 0) cv_.notify_all();
    drain(*job);
    for (std::size_t d; (d = job->done.load()) != count;) job->done.wait(d);
    if (helpers > 0) {
      std::lock_guard lock(mu_);
      std::erase(jobs_, job);
    }
  }

 private:
  struct Job {
    Job(const std::function<void(std::size_t)>* b, std::size_t c, std::size_t s) : body(b), count(c), seats(s) {}
    const std::function<void(std::size_t)>* body;  // read only for a claimed k below count
    std::size_t count;
    std::size_t seats;  // workers still wanted, under the crew's lock
    std::atomic<std::size_t> next{0}, done{0};
  };

  static void drain(Job& job) {
    for (std::size_t k; (k = job.next.fetch_add(1)) < job.count;) {
      (*job.body)(k);
      if (job.done.fetch_add(1) + 1 == job.count) job.done.notify_all();
    }
  }

  void work() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = jobs_.front();
        if (--job->seats == 0) jobs_.pop_front();
      }
      drain(*job);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> jobs_;
  std::size_t workers_ = 0;
};

// The cores this process may run on.
std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max<std::size_t>(CPU_COUNT(&set), 1) : 1;
}

}  // namespace

MatchResult scan_lexicon_matches_split(const LexiconMatcher& m, std::string_view text, std::size_t parts) {
  // Waking a thread costs more than scanning a few kilobytes.
  const std::size_t worth = 1 + text.size() / 4096;
  return scan_in_ranges(m, text, parts, std::min({parts, usable_cpus(), worth}));
}

// The text cut into `parts` ranges at character starts, scanned on the
// caller and up to threads - 1 workers.
MatchResult scan_in_ranges(const LexiconMatcher& m, std::string_view text, std::size_t parts, std::size_t threads) {
  MatchResult out;
  if (m.patterns_.empty() || text.empty()) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  parts = std::clamp<std::size_t>(parts, 1, n);
  std::vector<std::size_t> bounds{0};
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t b = char_start_from(p, n, n / parts * k);
    if (b > bounds.back() && b < n) bounds.push_back(b);
  }
  bounds.push_back(n);
  const std::size_t ranges = bounds.size() - 1;
  // The state at a range's start depends on at most the longest pattern's
  // code points before it; the rules look back at most rule_before_ more.
  const std::size_t need = m.longest_ + m.rule_before_;
  std::vector<RangeScan> scans(ranges);
  // The merge, in text order, applies the one thing that crosses ranges:
  // occurrences of one pattern do not overlap. The caller merges each range
  // as soon as it and those before it are scanned, between ranges of its
  // own, and sorts its hits, so that little is left once the last is done.
  struct Set {
    std::int64_t s, n;
    SuppressedHit hit;
  };
  std::vector<Set> suppressed;
  std::vector<std::int64_t> last_end(m.patterns_.size(), 0);
  std::vector<std::size_t> runs;  // where each range's hits begin
  std::int64_t char_base = 0, cp_base = 0;
  const auto by_place = [](const MatchHit& a, const MatchHit& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    return a.term_index < b.term_index;
  };
  auto merge = [&](RangeScan& scan) {
    runs.push_back(out.hits.size());
    for (const auto& c : scan.found) {
      const std::int64_t s = cp_base + c.s;
      if (s < last_end[c.pattern]) continue;
      const auto term_index = m.patterns_[c.pattern].term_index;
      const auto start = static_cast<std::uint32_t>(char_base + c.start),
                 stop = static_cast<std::uint32_t>(char_base + c.stop);
      if (c.rule) {
        suppressed.push_back({s, c.end - c.s, {c.rule->id, term_index, start, stop}});
        continue;
      }
      last_end[c.pattern] = cp_base + c.end;
      out.hits.push_back({term_index, start, stop});
    }
    char_base += scan.chars;
    cp_base += scan.code_points;
    std::sort(out.hits.begin() + static_cast<std::ptrdiff_t>(runs.back()), out.hits.end(), by_place);
    scan.found = {};
  };
  std::vector<std::atomic<bool>> scanned(ranges);
  std::size_t merged = 0;  // touched by the caller only
  auto catch_up = [&] {
    for (; merged < ranges && scanned[merged].load(std::memory_order_acquire); ++merged) merge(scans[merged]);
  };
  const auto caller = std::this_thread::get_id();
  auto run = [&](std::size_t k) {
    const std::size_t from = back_up(p, n, bounds[k], need, bmp_map());
    scans[k] = scan_range(m, text, from, bounds[k], bounds[k + 1]);
    scanned[k].store(true, std::memory_order_release);
    if (std::this_thread::get_id() == caller) catch_up();
  };
  if (ranges == 1)
    run(0);
  else
    ScanCrew::get().run(ranges, std::clamp<std::size_t>(threads, 1, ranges) - 1, run);
  catch_up();
  // Each range's hits are in order; a range's first hits may start before
  // the last ones of the range before it.
  for (std::size_t r = 1; r < runs.size(); ++r) {
    const auto mid = out.hits.begin() + static_cast<std::ptrdiff_t>(runs[r]);
    const auto last = r + 1 < runs.size() ? out.hits.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]) : out.hits.end();
    if (mid == last) continue;
    std::inplace_merge(std::upper_bound(out.hits.begin(), mid, *mid, by_place), mid, last, by_place);
  }
  // In the order of a walk from each start, shortest first.
  std::stable_sort(suppressed.begin(), suppressed.end(),
                   [](const Set& a, const Set& b) { return a.s != b.s ? a.s < b.s : a.n < b.n; });
  out.suppressed.reserve(suppressed.size());
  for (auto& s : suppressed) out.suppressed.push_back(std::move(s.hit));
  return out;
}

MatchResult scan_lexicon_matches(const LexiconMatcher& m, std::string_view text) {
  // A text below a megabyte is not worth waking threads for. A longer one is
  // cut into ranges of a quarter megabyte, several per thread, which the
  // threads claim as they go: one thread that starts late or shares its core
  // then holds up the others by one range at most.
  constexpr std::size_t kThreaded = 1024 * 1024, kRangeBytes = 256 * 1024;
  if (text.size() < kThreaded) return scan_in_ranges(m, text, 1, 1);
  const std::size_t parts = text.size() / kRangeBytes;
  return scan_in_ranges(m, text, parts, std::min(usable_cpus(), parts));
}

// --- snippets ---

IndexedText index_text(std::string_view text) {
  IndexedText out;
  out.chars = decode_chars(text);
  out.utf16.reserve(out.chars.size() + 1);
  std::uint32_t at = 0;
  out.utf16.push_back(0);
  for (char32_t c : out.chars) {
    at += c > 0xFFFF ? 2 : 1;
    out.utf16.push_back(at);
  }
  return out;
}

MatchSnippet make_match_snippet(const IndexedText& text, std::size_t start, std::size_t end, std::size_t context) {
  const std::size_t len = text.chars.size();
  const std::size_t e = std::min(end, len);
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
