// The depth-first walk over the arcs: the plain search (with or without
// two-level rules) and the tagged search. Both stop quietly at the depth
// limit, the step limit or the number of results wanted.
#include "tab_search.h"

#include <algorithm>
#include <cstring>

namespace yvd::tab {
namespace {

// Tagged or not is fixed for a dictionary: each walk is compiled for one.
template <bool Tagged>
class Walk {
 public:
  Walk(const TabDictionary& d, TabWorkArea& w)
      : d_(d), w_(w), rules_(d.count(kRuleCount)), skips_(d.tagged() || rules_ == 0), arcs_(d.searchArcs.data()),
        arcCount_(uint32_t(d.searchArcs.size())), finalArc_(d.count(kFinalArc)), pool_(d.pool.data()),
        classes_(d.classes.data()), stack_(w.stack.data()),
        stackSize_(uint32_t(w.stack.size())), input_(w.input.data()), stepLimit_(w.stepLimit),
        belowAt_(d.belowAt.data()), below_(d.below.data()) {}

  void run() {
    constexpr bool tagged = Tagged;
    // The deepest depth examined: the limit, and the stack's last but one.
    const uint32_t depthLimit = std::min(tagged ? w_.taggedDepthLimit : w_.depthLimit, stackSize_ - 1);
    TabDepth& first = stack_[1];
    first = TabDepth{};
    first.arc = d_.count(kStartArc);
    for (uint32_t i = 0; i < rules_; ++i) stack_[0].rules[i] = first.rules[i] = 1;
    stack_[0].pendingTag = 0;
    stack_[0].tagCount = 0;
    uint32_t depth = 1, steps = 0;
    while (depth != 0) {
      if (depth >= depthLimit || ++steps >= stepLimit_) return;
      TabDepth& at = stack_[depth];
      if (skips_) {
        const Skip skip = skipFailing(depth, steps);
        if (skip == Skip::StepLimit) return;
        if (skip == Skip::Abandon) {
          depth = backTo(depth, at.parent, tagged);
          continue;
        }
      }
      uint8_t flags = kArcLast;
      bool pushed = false;
      if (at.arc == finalArc_) {
        flags = arcs_[at.arc].flags;
        if (input_[at.input] == 0) {
          if (!tagged) w_.farthest = at.input;
          if (tagged || rulesAccept(at)) {
            record(depth);
            if (w_.found >= w_.wanted) return;
          }
        }
      } else {
        pushed = examine(depth, flags, tagged);
        if (abandon_) {
          abandon_ = false;
          depth = backTo(depth, at.parent, tagged);
          continue;
        }
      }
      if (pushed) {
        ++depth;
        continue;
      }
      if (flags & kArcLast) {
        depth = backTo(depth, at.parent, tagged);
      } else {
        ++at.arc;
        if (tagged) at.pendingTag = stack_[depth - 1].pendingTag;
      }
    }
  }

 private:
  uint32_t backTo(uint32_t depth, uint32_t parent, bool tagged) {
    if (tagged && parent != 0) stack_[parent].pendingTag = stack_[stack_[parent].parent].pendingTag;
    return parent;
  }

  // Steps over the arcs from the depth's arc on whose first letter (or
  // input end) fails against the input and that have arcs after them,
  // counting a step for each as if its label had been read. Such an arc leaves nothing behind
  // but the pending tag that every failed arc resets. Tagged, an arc whose
  // first letter lies above the input abandons the node, as reading its
  // label would.
  enum class Skip { Examine, Abandon, StepLimit };
  Skip skipFailing(uint32_t depth, uint32_t& steps) {
    TabDepth& at = stack_[depth];
    const uint32_t x = input_[at.input];
    constexpr bool tagged = Tagged;
    const uint32_t start = at.arc, arcs = uint32_t(arcCount_);
    const TabDictionary::SearchArc* list = arcs_;
    // Before the end of the input, an arc that asks for the end fails.
    while (x != 0 && at.arc < arcs && list[at.arc].letter == kCodeInputEnd && !(list[at.arc].flags & kArcLast)) {
      ++at.arc;
      if (++steps >= stepLimit_) return Skip::StepLimit;
    }
    while (at.arc < arcs && list[at.arc].run != 0) {
      const uint32_t end = at.arc + list[at.arc].run;
      uint32_t to = end;  // tagged at the input's end, every letter fails
      if (x != 0 || !tagged) {
        // The first arc whose letter is not below the input.
        const uint32_t head = at.arc - list[at.arc].back;
        if (list[at.arc].back != 255 && belowAt_[head] != 0) {
          to = x < 256 ? std::max(at.arc, head + below_[belowAt_[head] - 1 + x]) : end;
        } else {  // halving without branches
          const TabDictionary::SearchArc* first = list + at.arc;
          for (uint32_t n = end - at.arc; n > 1;) {
            const uint32_t half = n / 2;
            first = first[half - 1].letter < x ? first + half : first;
            n -= half;
          }
          to = uint32_t(first - list) + (first->letter < x);
        }
        if (!tagged && to != end && list[to].letter != x) to = end;
      }
      if (to == at.arc) break;
      if (uint64_t(steps) + (to - at.arc) >= stepLimit_) return Skip::StepLimit;
      steps += to - at.arc;
      at.arc = to;
      if (to != end) break;
    }
    if (tagged && at.arc != start) at.pendingTag = stack_[depth - 1].pendingTag;
    if (tagged && x != 0 && at.arc < arcs && list[at.arc].letter > x && list[at.arc].letter != kCodeInputEnd)
      return Skip::Abandon;
    return Skip::Examine;
  }

  bool rulesAccept(const TabDepth& at) const {
    for (uint32_t i = 0; i < rules_; ++i) {
      const auto& row = d_.accept[i];
      if (at.rules[i] >= row.size() || row[at.rules[i]] == 0) return false;
    }
    return true;
  }

  void record(uint32_t depth) {
    TabPath& p = w_.results[w_.found];
    p.labels.resize(depth - 1);
    p.flags.resize(depth - 1);
    uint32_t* labels = p.labels.data();
    uint8_t* flags = p.flags.data();
    for (uint32_t i = 1; i < depth; ++i) {
      labels[i - 1] = stack_[i].label;
      flags[i - 1] = stack_[i].flags;
    }
    ++w_.found;
  }

  // One rule step for a pair row: false when a rule has no way on.
  bool ruleStep(uint16_t pairRow, uint8_t* states) const {
    const uint32_t row = pairRow & 0xFF;
    if (row == 0 || row >= d_.pairRowCount) return false;
    for (uint32_t i = 0; i < rules_; ++i) {
      size_t at = size_t(d_.pairRows[row * rules_ + i]) + states[i];
      if (at >= d_.transitions.size()) return false;
      uint8_t next = d_.transitions[at];
      if (next == 0) return false;
      states[i] = next;
    }
    return true;
  }

  // Examines the arc of a depth: true when its label matched and the next
  // depth was pushed; `flags` gets the flags of the arc examined last.
  bool examine(uint32_t depth, uint8_t& flags, bool tagged) {
    TabDepth& at = stack_[depth];
    const uint32_t arcs = uint32_t(arcCount_);
    uint32_t arc = at.arc;
    if (arc >= arcs) return false;
    const TabDictionary::SearchArc* a = &arcs_[arc];
    flags = a->flags;
    if (flags & kArcDispatch) {
      uint32_t code = input_[at.input];
      uint8_t step = code < 256 ? d_.dispatch[size_t(a->target) * 256 + code] : 0;
      if (step == 0 || arc + step >= arcs) {
        flags = kArcLast;
        return false;
      }
      arc = at.arc = arc + step;
      a = &arcs_[arc];
      flags = a->flags;
      if (flags & kArcDispatch) return false;
    }
    if (tagged && a->tag != 0) at.pendingTag = a->tag;
    uint32_t p = a->label;
    const uint32_t label = p;
    // Leading symbols that take no part in matching.
    while (poolAt(p) != kCodeEnd && !(classes_[poolAt(p)] & kClsLexical)) ++p;
    uint32_t in = at.input;
    uint8_t states[kMaxRules];
    if (rules_ != 0) std::memcpy(states, at.rules, sizeof states);
    uint16_t tagCount = at.tagCount, pending = at.pendingTag;
    if (tagged) {
      uint8_t c = poolAt(p);
      if (c != kCodeEnd && (classes_[c] & kClsLetter) && input_[in] != 0 && c > input_[in]) {
        abandon_ = true;  // the node's arcs are ordered by their first letter
        return false;
      }
    }
    for (uint8_t c; (c = poolAt(p)) != kCodeEnd; ++p) {
      if (tagged && (c == kCodeBoundary || c == kCodeInputEnd)) {
        if (c == kCodeBoundary && in > w_.farthest) w_.farthest = in;
        w_.tagStack[tagCount] = pending;
        if (pending != 0) {
          if (!tagsAllowed(d_, w_.tagStack.data(), tagCount + 1)) return false;
          if (tagCount + 1u >= w_.tagStack.size() - 1) return false;
          ++tagCount;
          pending = 0;
        }
      }
      if (c == kCodeInputEnd) {
        if (input_[in] != 0) return false;
        continue;
      }
      const uint8_t cls = classes_[c];
      if (!(cls & kClsLexical)) continue;
      if (tagged || rules_ == 0) {
        if (cls & kClsLetter) {
          if (input_[in] != c) return false;
          ++in;
        }
        continue;
      }
      const uint32_t columns = d_.count(kPairColumns);
      const size_t base = size_t(c) * columns;
      uint16_t row = d_.pairTable[base + d_.emptyColumn];
      if (row == 0) {
        uint32_t code = input_[in];
        if (code == 0 || code >= columns) return false;
        row = d_.pairTable[base + code];
        ++in;
      }
      if (!ruleStep(row, states)) return false;
    }
    // The label matched: the next depth starts at the arc's target.
    at.flags = flags;
    at.label = label;
    TabDepth& next = stack_[depth + 1];
    next.arc = a->target;
    next.input = uint16_t(in);
    if (rules_ != 0) std::memcpy(next.rules, states, sizeof states);
    next.tagCount = tagCount;
    next.pendingTag = pending;
    if (flags & kArcLast) {
      next.parent = at.parent;
    } else {
      ++at.arc;
      next.parent = uint16_t(depth);
      if (tagged) at.pendingTag = stack_[depth - 1].pendingTag;
    }
    return true;
  }

  // A label string's byte: labels lie inside the pool, whose loaded form
  // ends each string (see YvdTabLoad).
  uint8_t poolAt(size_t at) const { return pool_[at]; }

  const TabDictionary& d_;
  TabWorkArea& w_;
  const uint32_t rules_;
  // With rules a letter is matched through the pair table, not compared.
  const bool skips_;
  bool abandon_ = false;
  // What the walk reads on every step, read once: the tables' sizes stay
  // as they are while it runs.
  const TabDictionary::SearchArc* const arcs_;
  const uint32_t arcCount_, finalArc_;
  const uint8_t* const pool_;
  const uint8_t* const classes_;
  TabDepth* const stack_;
  const uint32_t stackSize_;
  const uint32_t* const input_;
  const uint32_t stepLimit_;
  const uint32_t* const belowAt_;
  const uint8_t* const below_;
};

}  // namespace

bool encodeWord(const TabDictionary& d, TabWorkArea& w, const uint8_t* word) {
  const auto& map = d.count(kRuleCount) == 0 ? d.inputNoRules : d.inputRules;
  size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i + 1 >= w.input.size()) return false;
    // A character without a code would end the word early and let its
    // start pass for the whole: it gets a code that matches no symbol.
    uint32_t code = map[d.charToCode[word[i]]];
    w.input[i] = code != 0 ? code : kNoSymbol;
  }
  w.input[i] = 0;
  return true;
}

uint32_t search(const TabDictionary& d, TabWorkArea& w, int largest) {
  w.found = 0;
  w.wanted = uint32_t(largest < 1 ? 1 : largest > kMaxResults ? kMaxResults : largest);
  w.farthest = 0;
  if (d.tagged())
    Walk<true>(d, w).run();
  else
    Walk<false>(d, w).run();
  return w.found;
}

bool tagsAllowed(const TabDictionary& d, const uint16_t* stack, int n) {
  if (n < 2 || stack[n - 1] == 0 || stack[n - 2] == 0) return true;
  uint32_t node = stack[n - 1];
  const uint32_t tags = d.count(kTagCount);
  for (int k = n - 2;;) {
    if (node >= tags || d.tagPrev[node].empty()) return true;
    const auto& prev = d.tagPrev[node];
    const uint16_t look = stack[k];
    size_t j = 0;
    while (j < prev.size() && prev[j] < look) ++j;
    if (j == prev.size() || prev[j] != look) return true;
    const uint16_t next = d.tagNext[node][j];
    if (next == 0 || d.tagPrev[next].empty() || d.tagPrev[next][0] == 0) return false;
    if (--k < 0 || stack[k] == 0) return true;
    node = next;
  }
}

}  // namespace yvd::tab
