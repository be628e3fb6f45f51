/*
 * Builds an Aho-Corasick matcher from lexicon terms and boundary rules. The normalised terms grow
 * into a trie in creation order, which is then renumbered breadth first so that the children of a
 * node lie side by side. Failure and output links, a first-step table for BMP characters, the
 * compiled rules and the window size follow. build_automaton runs these steps in a fixed order, as
 * they read arrays filled by earlier ones. Node 0 is the root throughout, and kNone stands for a
 * missing child, pattern or list.
 */
#include "services/compliance/automaton.h"

#include <bit>
#include <unordered_map>
#include <utility>

#include "services/compliance/normalize_steps.h"

namespace scrivane::compliance {

namespace {

// (node, code point) → child while the trie grows, open addressing.
class TrieEdges {
 public:
  // Probing ends because insert keeps at least half of the slots empty. The early return covers a
  // table with no slots, where there is nothing to probe.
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
    // Twice the edges keeps the table at most half full, and the size must be a power of two
    // because slots are picked with a mask.
    if (edges * 2 > slots_.size()) grow(std::bit_ceil(edges * 2));
  }
  // Does not look for an equal key, so the caller must have had kNone from find() for this pair.
  // Growing comes first, since the slot depends on the table's size.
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
  // The added 1 keeps key 0 free for empty slots: node 0 with U+0000 packs to 1. Code points end
  // at 0x10FFFF, so the 1 never carries into the node's half and different pairs get different
  // keys.
  static std::uint64_t pack(std::uint32_t node, char32_t cp) {
    return ((static_cast<std::uint64_t>(node) << 32) | static_cast<std::uint64_t>(cp)) + 1;
  }
  // The mask keeps only low bits, which hold the code point. Folding the high bits down first
  // brings the node in, so that one character under many nodes does not crowd into one slot.
  static std::size_t slot_of(std::uint64_t key, std::size_t mask) {
    key ^= key >> 29;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 32;
    return static_cast<std::size_t>(key) & mask;
  }
  // The keys are already distinct, so each needs only the next empty slot. size_ stays, as no
  // entry is added or lost.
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

struct U32Hash {
  std::size_t operator()(const std::u32string& s) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char32_t c : s) h = (h ^ c) * 0x100000001b3ull;
    return static_cast<std::size_t>(h);
  }
};

// The trie in creation order: each node's first child and next sibling;
// the root's children on the BMP in a direct table.
struct GrownTrie {
  struct Node {
    std::uint32_t first = kNone, next = kNone, pattern = kNone;
    char32_t cp = 0;
  };
  std::vector<Node> nodes = std::vector<Node>(1);
  std::vector<std::uint32_t> root = std::vector<std::uint32_t>(0x10000, kNone);
};

// Every term's normalised code points into the trie; a term that normalises
// like an earlier one (or to nothing) adds no pattern.
GrownTrie grow_trie(Automaton& a) {
  GrownTrie t;
  TrieEdges edges;
  std::size_t chars = 0;  // as many code points, but for a few lower-case expansions
  for (const auto& e : a.entries)
    for (unsigned char b : e.term) chars += (b & 0xC0) != 0x80;
  edges.reserve(chars);
  t.nodes.reserve(chars + 1);
  const std::uint32_t* map = steps::bmp_map();
  std::u32string cps;
  for (std::size_t p = 0; p < a.entries.size(); ++p) {
    cps.clear();
    steps::for_each_char(a.entries[p].term,
                         [&](char32_t c) { steps::normalize_char(map, c, [&](char32_t e) { cps.push_back(e); }); });
    // A term with no code points would mark the root as a pattern, and link_failures would then
    // hand that pattern on as an output to the other nodes.
    if (cps.empty()) continue;
    std::uint32_t node = 0;
    for (char32_t cp : cps) {
      // The root's BMP children are looked up and stored in t.root alone, the remaining edges in
      // the hash table; both places below must make the same choice.
      const bool direct = node == 0 && cp < 0x10000;
      std::uint32_t next = direct ? t.root[cp] : edges.find(node, cp);
      if (next == kNone) {
        next = static_cast<std::uint32_t>(t.nodes.size());
        t.nodes.push_back({kNone, t.nodes[node].first, kNone, cp});
        // The new child goes to the front of the list, with the former first as its sibling. The
        // parent is indexed again here because push_back may have moved the nodes.
        t.nodes[node].first = next;
        if (direct)
          t.root[cp] = next;
        else
          edges.insert(node, cp, next);
      }
      node = next;
    }
    if (t.nodes[node].pattern != kNone) continue;
    t.nodes[node].pattern = static_cast<std::uint32_t>(a.patterns.size());
    a.longest = std::max(a.longest, cps.size());
    a.patterns.push_back({cps, static_cast<std::uint32_t>(p)});
  }
  return t;
}

// The trie numbered breadth first, children in code-point order.
void number_breadth_first(Automaton& a, const GrownTrie& t) {
  const std::size_t nodes = t.nodes.size();
  // One node more than the trie has: the children of u run from its first_child up to that of u +
  // 1, so the last node needs an end as well.
  a.nodes.assign(nodes + 1, {0, 0, 0});
  a.edge.assign(nodes, 0);
  a.node_pattern.assign(nodes, kNone);
  std::vector<std::uint32_t> order{0};  // old id of each new id
  order.reserve(nodes);
  std::vector<std::pair<char32_t, std::uint32_t>> kids;
  // order serves as the queue and grows inside the loop, hence the index instead of iterators.
  for (std::size_t u = 0; u < order.size(); ++u) {
    const GrownTrie::Node& g = t.nodes[order[u]];
    a.node_pattern[u] = g.pattern;
    a.edge[u] = g.cp;
    // The current size of order is the number the first child is about to get. Without children it
    // equals the next node's first_child, which makes the range empty.
    a.nodes[u].first_child = static_cast<std::uint32_t>(order.size());
    kids.clear();
    if (u == 0) {
      // The root's children on the BMP are in order in its table already.
      for (char32_t cp = 0; cp < 0x10000; ++cp)
        if (t.root[cp] != kNone) kids.emplace_back(cp, t.root[cp]);
      const std::size_t bmp = kids.size();
      for (std::uint32_t k = g.first; k != kNone; k = t.nodes[k].next)
        if (t.nodes[k].cp >= 0x10000) kids.emplace_back(t.nodes[k].cp, k);
      // Only the part beyond the BMP needs sorting, and it belongs after the BMP children anyway.
      std::sort(kids.begin() + static_cast<std::ptrdiff_t>(bmp), kids.end());
    } else {
      for (std::uint32_t k = g.first; k != kNone; k = t.nodes[k].next) kids.emplace_back(t.nodes[k].cp, k);
      std::sort(kids.begin(), kids.end());
    }
    for (auto [cp, k] : kids) {
      order.push_back(k);
      // A clear bit proves that no child has this code point. A set bit proves nothing: "a" (97)
      // and "!" (33) both give bit 33.
      a.nodes[u].child_bits |= std::uint64_t{1} << (cp & 63);
    }
  }
  a.nodes[nodes].first_child = static_cast<std::uint32_t>(nodes);
}

// A step of the numbered trie, the root's on the BMP through a direct table:
// the root's child on each BMP code point, kFlag where no term has it.
class TrieStep {
 public:
  explicit TrieStep(const Automaton& a) : a_(a), root_(0x10000, kFlag) {
    // Marks code points found anywhere in a term with 0, which is free because the root is
    // nobody's child. The next loop must come second, as it overwrites the marks of those that
    // begin a term with the child's number.
    for (std::size_t v = 1; v < a.edge.size(); ++v)
      if (a.edge[v] < 0x10000) root_[a.edge[v]] = 0;
    for (std::uint32_t v = a.nodes[0].first_child; v < a.nodes[1].first_child; ++v)
      if (a.edge[v] < 0x10000) root_[a.edge[v]] = v;
  }
  std::uint32_t operator()(std::uint32_t u, char32_t cp) const {
    // Both 0 and kFlag mean that the root has no such child; root() returns the raw entry for
    // callers that need to tell them apart.
    if (u == 0 && cp < 0x10000) return root_[cp] == 0 || (root_[cp] & kFlag) ? kNone : root_[cp];
    return child_of(a_.nodes.data(), a_.edge.data(), u, cp);
  }
  std::uint32_t root(char32_t cp) const { return root_[cp]; }

 private:
  const Automaton& a_;
  std::vector<std::uint32_t> root_;
};

// Failure and output links, breadth first: a node's fail link is to an
// earlier node.
void link_failures(Automaton& a, const TrieStep& step) {
  const std::size_t nodes = a.edge.size();
  a.output.assign(nodes, kNone);
  std::vector<std::uint32_t> fail(nodes, 0);
  // The root is left out: its children keep the fail link 0 they start with, while a step from the
  // root would link each to itself.
  for (std::uint32_t u = 1; u < nodes; ++u) {
    const std::uint32_t f = fail[u];
    // The fail node has a smaller number, so its output is final by now. With the terms "he" and
    // "she", the node of "she" fails to that of "he" and gets it as its output.
    a.output[u] = a.node_pattern[f] != kNone ? f : a.output[f];
    for (std::uint32_t v = a.nodes[u].first_child; v < a.nodes[u + 1].first_child; ++v) {
      std::uint32_t g = f, w = step(g, a.edge[v]);
      // Tries ever shorter suffixes until one can be extended by this code point, stopping at the
      // root.
      while (w == kNone && g != 0) {
        g = fail[g];
        w = step(g, a.edge[v]);
      }
      fail[v] = w == kNone ? 0 : w;
    }
  }
  a.first_output.resize(nodes);
  for (std::size_t u = 0; u < nodes; ++u) {
    a.first_output[u] = a.node_pattern[u] != kNone ? static_cast<std::uint32_t>(u) : a.output[u];
    // The flag shares a word with the link, so one test tells whether a pattern ends here, be it
    // the node's own or a shorter suffix. Node numbers must stay below kFlag.
    a.nodes[u].fail = fail[u] | (a.first_output[u] != kNone ? kFlag : 0);
  }
}

// Packs two halves into a word per BMP character: the normalised code point above, the root's step
// on it or a marker below. The root's BMP children are numbered right after the root, which keeps
// those numbers low.
void fill_bmp_steps(Automaton& a, const TrieStep& step) {
  const std::uint32_t* map = steps::bmp_map();
  a.bmp_step.resize(0x10000);
  for (char32_t c = 0; c < 0x10000; ++c) {
    const std::uint32_t v = map[c];
    // Remains for characters whose map entry is neither a drop nor a BMP code point; their upper
    // half is 0.
    std::uint32_t low = kStepSlow;
    if (v == steps::kDrop)
      low = kStepDrop;
    else if (v < 0x10000)
      low = step.root(v) & kFlag ? kStepDead : step.root(v);
    a.bmp_step[c] = (v < 0x10000 ? v << 16 : 0) | low;
  }
}

std::vector<std::u32string> normalize_rule_list(const std::vector<std::string>& list) {
  std::vector<std::u32string> out;
  for (const auto& t : list) {
    auto n = normalize_match_text(t).code_points;
    if (!n.empty()) out.push_back(std::move(n));
  }
  return out;
}

// The boundary rules by normalised term; a rule's term leads through the
// trie to its pattern, if there is one.
void compile_rules(Automaton& a, const std::vector<BoundaryRule>& rules, const TrieStep& step) {
  std::unordered_map<std::u32string, std::uint32_t, U32Hash> lists;
  for (const auto& r : rules) {
    auto key = normalize_match_text(r.term).code_points;
    if (key.empty()) continue;
    // The size is read before the new list is appended, so it is the index that list will have.
    // Rules whose terms normalise alike share one list, in the order given.
    auto [it, fresh] = lists.emplace(std::move(key), static_cast<std::uint32_t>(a.rule_lists.size()));
    if (fresh) a.rule_lists.emplace_back();
    a.rule_lists[it->second].push_back({r.id, normalize_rule_list(r.next_any), normalize_rule_list(r.prev_any),
                                        normalize_rule_list(r.except_next_any),
                                        normalize_rule_list(r.prev_only_if_next_any),
                                        normalize_rule_list(r.prev_only_except_next_any)});
  }
  a.pattern_rules.assign(a.patterns.size(), kNone);
  for (const auto& [key, list] : lists) {
    std::uint32_t node = 0;
    for (char32_t cp : key)
      if (node != kNone) node = step(node, cp);
    // A rule's term may leave the trie or end on a mere prefix, as "ab" does when only "abc" is a
    // term; its list is then tied to no pattern.
    if (node != kNone && a.node_pattern[node] != kNone) a.pattern_rules[a.node_pattern[node]] = list;
  }
}

// How far the rules look either side, and the scan's window from it.
void size_window(Automaton& a) {
  auto longest_of = [](std::size_t& at_least, const std::vector<std::u32string>& list) {
    for (const auto& t : list) at_least = std::max(at_least, t.size());
  };
  for (const auto& list : a.rule_lists)
    for (const auto& r : list) {
      longest_of(a.rule_before, r.prev_any);
      longest_of(a.rule_after, r.next_any);
      longest_of(a.rule_after, r.except_next_any);
      longest_of(a.rule_after, r.prev_only_if_next_any);
      longest_of(a.rule_after, r.prev_only_except_next_any);
    }
  // Rounded up to a power of two: a longest term of 6 and a look-back of 3 give 10, hence 16.
  a.window = std::bit_ceil(a.longest + a.rule_before + 1);
}

}  // namespace

Automaton build_automaton(std::vector<LexiconEntry> entries, const std::vector<BoundaryRule>& rules) {
  Automaton a;
  a.entries = std::move(entries);
  number_breadth_first(a, grow_trie(a));
  // Copies the root's children when constructed and refers to a for the rest, so it must come
  // after the numbering, and nodes and edge must not be renumbered while it is in use.
  const TrieStep step(a);
  link_failures(a, step);
  fill_bmp_steps(a, step);
  compile_rules(a, rules, step);
  size_window(a);
  return a;
}

}  // namespace scrivane::compliance
