// The sequence check on a line's cells: a group's words in order, each
// within the window of the one before (the parts of a compound word next
// to one another), over cells whose kinds `kinds` tells as they are asked
// (significant(cell), glue(cell)).
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "search/search.h"

namespace vmkwam {

// The codes a term (not any word) takes, as a match asks for them: most
// codes lie outside their range, which one compare tells.
struct TermCodeRange {
  explicit TermCodeRange(const TermCodes& tc)
      : codes(tc.codes.data()), n(tc.codes.size()), low(n ? codes[0] : 0), span(n ? codes[n - 1] - low : 0) {}
  bool takes(uint32_t code) const {
    if (code - low > span) return false;
    return span == 0 ? n != 0 : std::binary_search(codes, codes + n, code);
  }
  const uint32_t* codes;
  size_t n;
  uint32_t low, span;
};

// Whether terms k on of the group follow the cell at `at`; `path` receives
// the cells of the match. A pair found failing is noted and not looked at
// again (the answer depends on k and `at` alone).
template <class Kinds>
bool matchFrom(const LeafPlan& plan, const std::vector<size_t>& terms, size_t k, size_t at,
               const std::vector<LineCell>& cells, SequenceScratch& scratch, uint32_t window, Kinds& kinds) {
  if (k == terms.size()) return true;
  if (scratch.knownToFail(k, at)) return false;
  std::vector<size_t>& path = scratch.path;
  const size_t ti = terms[k];
  const TermCodes& tc = plan.terms[ti];
  const TermCodeRange range(tc);
  auto fits = [&](const LineCell& c) { return tc.any ? kinds.significant(c) : range.takes(c.code); };
  auto fail = [&] {
    scratch.noteFailed(k, at);
    return false;
  };
  const uint8_t f = plan.termFlags[ti];
  if ((f & kTermPart) && !(f & kTermFirstPart)) {
    // The parts of a compound word are consecutive words.
    size_t i = at + 1;
    while (i < cells.size() && !fits(cells[i]) && kinds.glue(cells[i])) ++i;
    if (i >= cells.size() || !fits(cells[i])) return fail();
    path.push_back(i);
    if (matchFrom(plan, terms, k + 1, i, cells, scratch, window, kinds)) return true;
    path.pop_back();
    return fail();
  }
  uint32_t between = 0;
  for (size_t i = at + 1; i < cells.size(); ++i) {
    if (!tc.any) {
      // The words up to the next cell that fits count against the window;
      // with none left no match follows, whatever their kinds.
      size_t next = i;
      while (next < cells.size() && !fits(cells[next])) ++next;
      if (next == cells.size()) return fail();
      for (; i < next; ++i)
        if (kinds.significant(cells[i]) && ++between >= window) return fail();
    }
    if (fits(cells[i])) {
      path.push_back(i);
      if (matchFrom(plan, terms, k + 1, i, cells, scratch, window, kinds)) return true;
      path.pop_back();
    }
    if (kinds.significant(cells[i]) && ++between >= window) return fail();
  }
  return fail();
}

// Matches of group g starting in the first `firstCount` cells; marks the
// cells of each match when `marks` is given. `scratch` is the caller's,
// kept between calls.
template <class Kinds>
int groupMatches(const LeafPlan& plan, size_t g, const std::vector<LineCell>& cells, size_t firstCount,
                 std::vector<uint8_t>* marks, uint32_t window, SequenceScratch& scratch, Kinds& kinds) {
  const auto& terms = plan.groups[g];
  const TermCodes& first = plan.terms[terms[0]];
  int found = 0;
  bool started = false;
  const TermCodeRange range(first);
  const size_t n = std::min(firstCount, cells.size());
  for (size_t c = 0; c < n; ++c) {
    const LineCell& cell = cells[c];
    if (!(first.any ? kinds.significant(cell) : range.takes(cell.code))) continue;
    // The pairs found failing hold for every start on these cells.
    if (!started) scratch.start(terms.size(), cells.size()), started = true;
    scratch.path.assign(1, c);
    if (!matchFrom(plan, terms, 1, c, cells, scratch, window, kinds)) continue;
    ++found;
    if (marks)
      for (size_t p : scratch.path)
        if (p < marks->size()) (*marks)[p] = 1;
  }
  return found;
}

}  // namespace vmkwam
