#include <algorithm>
#include <atomic>
#include <thread>

#include "services/compliance/automaton.h"
#include "services/compliance/matcher.h"
#include "services/compliance/normalize_steps.h"
#include "shared/text_decode.h"

namespace scrivane::compliance {

namespace {

bool starts_with(std::u32string_view rest, const std::u32string& t) { return rest.starts_with(t); }
bool ends_with(std::u32string_view before, const std::u32string& t) { return before.ends_with(t); }

template <class List>
bool any_prefix(std::u32string_view rest, const List& list) {
  return std::any_of(list.begin(), list.end(), [&](const std::u32string& t) { return starts_with(rest, t); });
}

// Whether a boundary rule sets aside an occurrence with `before` right
// before it and `rest` right after.
bool rule_fires(const CompiledBoundaryRule& r, std::u32string_view before, std::u32string_view rest) {
  if (any_prefix(rest, r.next_any) && !any_prefix(rest, r.except_next_any)) return true;
  if (!r.prev_only_if_next_any.empty() && !rest.empty()) {
    if (!any_prefix(rest, r.prev_only_if_next_any) || any_prefix(rest, r.prev_only_except_next_any)) return false;
  }
  return std::any_of(r.prev_any.begin(), r.prev_any.end(),
                     [&](const std::u32string& t) { return ends_with(before, t); });
}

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
    for (std::size_t q = y; q < x;) steps::normalize_char(map, steps::next_char(p, n, q), [&](char32_t) { ++got; });
    x = y;
  }
  return x;
}

// What a range's scan reads of the matcher.
struct ScanTables {
  const Node* nodes;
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
    if (text::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p_ + i_), until - i_)))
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
  const Node* nodes = t_.nodes;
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
      c = steps::next_char(p, n, q);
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
    } else if (is_ignorable_char(c) || steps::is_dropped_mark(c)) {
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
  steps::append_normalized(expanded_, c);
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
    const std::uint32_t* map = steps::bmp_map();
    for (std::size_t q = after; rest_.size() < t_.rule_after && q < n_;)
      steps::normalize_char(map, steps::next_char(p_, n_, q), [&](char32_t e) { rest_.push_back(e); });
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

RangeScan scan_range(const Automaton& a, std::string_view text, std::size_t from, std::size_t begin,
                     std::size_t stop_at) {
  const ScanTables tables{a.nodes.data(),         a.edge.data(),         a.bmp_step.data(),
                          a.first_output.data(),  a.output.data(),       a.node_pattern.data(),
                          a.pattern_rules.data(), a.patterns.data(),     a.rule_lists.data(),
                          a.rule_before,          a.rule_after};
  RangeReader reader(tables, text, a.window, from);
  // First, without reporting, the text before the range; then the range.
  reader.read<false>(begin);
  reader.mark_begin();
  reader.read<true>(stop_at);
  return std::move(reader).finish();
}

// Where the ranges of a text cut into `parts` begin, at character starts,
// and its end.
std::vector<std::size_t> range_bounds(const unsigned char* p, std::size_t n, std::size_t parts) {
  std::vector<std::size_t> bounds{0};
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t b = char_start_from(p, n, n / parts * k);
    if (b > bounds.back() && b < n) bounds.push_back(b);
  }
  bounds.push_back(n);
  return bounds;
}

bool by_place(const MatchHit& a, const MatchHit& b) {
  if (a.start != b.start) return a.start < b.start;
  if (a.end != b.end) return a.end > b.end;
  return a.term_index < b.term_index;
}

// The merge, in text order, applies the one thing that crosses ranges:
// occurrences of one pattern do not overlap. The caller merges each range
// as soon as it and those before it are scanned, between ranges of its
// own, and sorts its hits, so that little is left once the last is done.
class RangeMerge {
 public:
  explicit RangeMerge(const Automaton& a) : a_(a), last_end_(a.patterns.size(), 0) {}

  void add(RangeScan& scan) {
    runs_.push_back(out_.hits.size());
    for (const auto& c : scan.found) {
      const std::int64_t s = cp_base_ + c.s;
      if (s < last_end_[c.pattern]) continue;
      const auto term_index = a_.patterns[c.pattern].term_index;
      const auto start = static_cast<std::uint32_t>(char_base_ + c.start),
                 stop = static_cast<std::uint32_t>(char_base_ + c.stop);
      if (c.rule) {
        suppressed_.push_back({s, c.end - c.s, {c.rule->id, term_index, start, stop}});
        continue;
      }
      last_end_[c.pattern] = cp_base_ + c.end;
      out_.hits.push_back({term_index, start, stop});
    }
    char_base_ += scan.chars;
    cp_base_ += scan.code_points;
    std::sort(out_.hits.begin() + static_cast<std::ptrdiff_t>(runs_.back()), out_.hits.end(), by_place);
    scan.found = {};
  }

  MatchResult finish() && {
    // Each range's hits are in order; a range's first hits may start before
    // the last ones of the range before it.
    auto& hits = out_.hits;
    for (std::size_t r = 1; r < runs_.size(); ++r) {
      const auto mid = hits.begin() + static_cast<std::ptrdiff_t>(runs_[r]);
      const auto last = r + 1 < runs_.size() ? hits.begin() + static_cast<std::ptrdiff_t>(runs_[r + 1]) : hits.end();
      if (mid == last) continue;
      std::inplace_merge(std::upper_bound(hits.begin(), mid, *mid, by_place), mid, last, by_place);
    }
    // In the order of a walk from each start, shortest first.
    std::stable_sort(suppressed_.begin(), suppressed_.end(),
                     [](const Set& a, const Set& b) { return a.s != b.s ? a.s < b.s : a.n < b.n; });
    out_.suppressed.reserve(suppressed_.size());
    for (auto& s : suppressed_) out_.suppressed.push_back(std::move(s.hit));
    return std::move(out_);
  }

 private:
  struct Set {
    std::int64_t s, n;
    SuppressedHit hit;
  };
  const Automaton& a_;
  MatchResult out_;
  std::vector<Set> suppressed_;
  std::vector<std::int64_t> last_end_;
  std::vector<std::size_t> runs_;  // where each range's hits begin
  std::int64_t char_base_ = 0, cp_base_ = 0;
};

// The text cut into `parts` ranges at character starts, scanned on the
// caller and up to threads - 1 helpers of the pool, which claim them one at
// a time, so that a helper that starts late or runs slowly takes fewer.
MatchResult scan_in_ranges(const Automaton& a, std::string_view text, std::size_t parts, std::size_t threads,
                           const SpawnWork& pool) {
  if (a.patterns.empty() || text.empty()) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::vector<std::size_t> bounds = range_bounds(p, n, std::clamp<std::size_t>(parts, 1, n));
  const std::size_t ranges = bounds.size() - 1;
  // The state at a range's start depends on at most the longest pattern's
  // code points before it; the rules look back at most rule_before more.
  const std::size_t need = a.longest + a.rule_before;
  std::vector<RangeScan> scans(ranges);
  RangeMerge merge(a);
  std::vector<std::atomic<bool>> scanned(ranges);
  std::size_t merged = 0;  // touched by the caller only
  auto catch_up = [&] {
    for (; merged < ranges && scanned[merged].load(std::memory_order_acquire); ++merged) merge.add(scans[merged]);
  };
  const auto caller = std::this_thread::get_id();
  auto run = [&](std::size_t k) {
    const std::size_t from = back_up(p, n, bounds[k], need, steps::bmp_map());
    scans[k] = scan_range(a, text, from, bounds[k], bounds[k + 1]);
    scanned[k].store(true, std::memory_order_release);
    if (std::this_thread::get_id() == caller) catch_up();
    return true;
  };
  if (ranges == 1) {
    run(0);
  } else {
    share_work(ranges, threads, pool, run);
    // A range that failed on a helper (share_work keeps its exception) is
    // scanned again here, where a failure is the caller's.
    for (std::size_t k = merged; k < ranges; ++k)
      if (!scanned[k].load(std::memory_order_acquire)) run(k);
  }
  catch_up();
  return std::move(merge).finish();
}

}  // namespace

MatchResult scan_lexicon_matches_split(const LexiconMatcher& m, std::string_view text, std::size_t parts,
                                       const SpawnWork& pool) {
  // Waking a thread costs more than scanning a few kilobytes.
  const std::size_t worth = 1 + text.size() / 4096;
  return scan_in_ranges(m.automaton(), text, parts, std::min<std::size_t>({parts, usable_cores(), worth}), pool);
}

MatchResult scan_lexicon_matches(const LexiconMatcher& m, std::string_view text, const SpawnWork& pool) {
  // A text below a megabyte is not worth waking threads for. A longer one is
  // cut into ranges of a quarter megabyte, several per thread, which the
  // threads claim as they go: one thread that starts late or shares its core
  // then holds up the others by one range at most.
  constexpr std::size_t kThreaded = 1024 * 1024, kRangeBytes = 256 * 1024;
  if (text.size() < kThreaded) return scan_in_ranges(m.automaton(), text, 1, 1, {});
  const std::size_t parts = text.size() / kRangeBytes;
  return scan_in_ranges(m.automaton(), text, parts, std::min<std::size_t>(usable_cores(), parts), pool);
}

}  // namespace scrivane::compliance
