// The sequence check on a line's cells: a group's words in order within
// the window, words of no kind (glue) not counted, the parts of a compound
// word next to one another, and the cells of each match marked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/sequence_match.h"

using vmkwam::LineCell;

namespace {

// Codes below 1000 are words, 2000 on glue, the rest neither.
constexpr uint32_t A = 10, B = 20, C = 30, X = 500, G = 2000, P = 1500;

struct Kinds {
  int asked = 0;
  bool significant(const LineCell& c) { return ++asked, c.code < 1000; }
  bool glue(const LineCell& c) { return ++asked, c.code >= 2000; }
};

std::vector<LineCell> line(const std::vector<uint32_t>& codes) {
  std::vector<LineCell> cells{LineCell{0xFFFFFFFF, false, false, true}};  // the type cell
  for (uint32_t c : codes) cells.push_back(LineCell{c, false, false, false});
  return cells;
}

// A group of one term for each code (0: any word), with the parser's flags.
vmkwam::LeafPlan plan(const std::vector<uint32_t>& codes, const std::vector<uint8_t>& flags) {
  vmkwam::LeafPlan p;
  p.groups.emplace_back();
  for (size_t k = 0; k < codes.size(); ++k) {
    vmkwam::TermCodes tc;
    tc.any = codes[k] == 0;
    if (codes[k]) tc.codes = {codes[k]};
    p.terms.push_back(tc);
    p.termFlags.push_back(flags.empty() ? 0 : flags[k]);
    p.groups[0].push_back(k);
  }
  return p;
}

struct Case {
  const char* name;
  std::vector<uint32_t> terms;
  std::vector<uint8_t> flags;
  uint8_t option;
  std::vector<uint32_t> cells;
  size_t firstCount;  // 0: every cell
  int matches;
  std::string marks;  // the marked cells, the type cell first
};

}  // namespace

TEST(SequenceMatch, FindsAGroupsWordsInOrder) {
  constexpr uint8_t first = vmkwam::kTermFirstPart | vmkwam::kTermPart, part = vmkwam::kTermPart;
  const Case cases[] = {
      {"next to one another", {A, B}, {}, 1, {A, B}, 0, 1, "011"},
      {"out of order", {A, B}, {}, 1, {B, A}, 0, 0, "000"},
      {"a word between, the narrow window", {A, B}, {}, 1, {A, X, B}, 0, 0, "0000"},
      {"a word between, the wide window", {A, B}, {}, 3, {A, X, B}, 0, 1, "0101"},
      {"five words between, the wide window", {A, B}, {}, 3, {A, X, X, X, X, X, B}, 0, 0, "00000000"},
      {"four words between, the wide window", {A, B}, {}, 3, {A, X, X, X, X, B}, 0, 1, "0100001"},
      {"the widest window", {A, B}, {}, 4, {A, X, X, X, X, X, X, B}, 0, 1, "010000001"},
      {"glue is not counted", {A, B}, {}, 1, {A, G, P, B}, 0, 1, "01001"},
      {"words between later terms", {A, B, C}, {}, 4, {A, B, X, B, C}, 0, 1, "011001"},
      {"compound parts over glue", {A, B}, {first, part}, 4, {A, G, B}, 0, 1, "0101"},
      {"compound parts apart", {A, B}, {first, part}, 4, {A, P, B}, 0, 0, "0000"},
      {"any word", {A, 0, B}, {}, 1, {A, X, B}, 0, 1, "0111"},
      {"any word is no glue", {A, 0, B}, {}, 1, {A, G, X, B}, 0, 1, "01011"},
      {"two matches", {A, B}, {}, 1, {A, B, A, B}, 0, 2, "01111"},
      {"a match starts in the first cells only", {A, B}, {}, 1, {X, A, B}, 2, 0, "0000"},
      {"starting in the first cells, ending past them", {A, B}, {}, 1, {X, A, B}, 3, 1, "0011"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vmkwam::LeafPlan p = plan(c.terms, c.flags);
    const std::vector<LineCell> cells = line(c.cells);
    std::vector<uint8_t> marks(cells.size(), 0);
    std::vector<size_t> path;
    Kinds kinds;
    const size_t firstCount = c.firstCount ? c.firstCount : cells.size();
    EXPECT_EQ(vmkwam::groupMatches(p, 0, cells, firstCount, &marks, vmkwam::windowOf(c.option), path, kinds),
              c.matches);
    std::string shown;
    for (uint8_t m : marks) shown += char('0' + m);
    EXPECT_EQ(shown, c.marks);
  }
}
