// The matcher's Aho–Corasick automaton as its build lays it out and the scan
// reads it: behind LexiconMatcher, included only by the matcher's sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "services/compliance/lexicon.h"

namespace scrivane::compliance {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// On a node's fail link: some pattern ends there. On a root step: the code
// point is in no term.
inline constexpr std::uint32_t kFlag = 0x80000000u;
// The low half of a BMP step, past any root child's number (the root's
// children on the plane number fewer than its 63,488 characters): the code
// point is in no term, so every state goes back to the root; the character
// is dropped; it becomes several code points (or one beyond the plane).
inline constexpr std::uint32_t kStepDead = 0xFFFF, kStepDrop = 0xFFFE, kStepSlow = 0xFFFD;

struct CompiledBoundaryRule {
  std::string id;
  std::vector<std::u32string> next_any, prev_any, except_next_any, prev_only_if_next_any,
      prev_only_except_next_any;
};

struct Pattern {
  std::u32string code_points;
  std::uint32_t term_index = 0;
};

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

struct Automaton {
  std::vector<LexiconEntry> entries;
  std::vector<Pattern> patterns;
  std::vector<Node> nodes;                  // one more than there are nodes
  std::vector<char32_t> edge;               // per node: the code point that leads to it
  std::vector<std::uint32_t> node_pattern;  // kNone where no pattern ends
  std::vector<std::uint32_t> output;        // nearest suffix node (self excluded) with a pattern
  std::vector<std::uint32_t> first_output;  // the node itself if a pattern ends there, else output
  // Per source character of the Basic Multilingual Plane, what a scan does
  // with it in one lookup: the code point it normalises to in the high half,
  // and in the low half the root's child on that code point (0 for none) or
  // one of the kStep marks.
  std::vector<std::uint32_t> bmp_step;
  std::size_t longest = 0;
  // The boundary rules by normalised term, in rule order; each pattern
  // names its list (kNone for none).
  std::vector<std::vector<CompiledBoundaryRule>> rule_lists;
  std::vector<std::uint32_t> pattern_rules;
  // The longest rule texts looked for before and after an occurrence, and
  // the power of two of recent code points a scan keeps: enough for the
  // longest pattern and the longest text before it.
  std::size_t rule_before = 0, rule_after = 0, window = 1;
};

Automaton build_automaton(std::vector<LexiconEntry> entries, const std::vector<BoundaryRule>& rules);

// The child of a node on a code point, or kNone: its children are sorted.
inline std::uint32_t child_of(const Node* nodes, const char32_t* edge, std::uint32_t u, char32_t cp) {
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

}  // namespace scrivane::compliance
