// The sequence check on a line's cells: a group's words in order within
// the window, words of no kind (glue) not counted, the parts of a compound
// word next to one another, and the cells of each match marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/sequence_match.h"

using vmkwam::LineCell;

namespace {

// Codes below 1000 are words, 2000 on glue, the rest neither.
constexpr uint32_t A = 10, B = 20, C = 30, X = 500, G = 2000, P = 1500;

struct Kinds {
  long asked = 0;
  long budget = -1;  // asked past it: thrown, so that a runaway check stops
  void ask() {
    if (++asked == budget) throw std::runtime_error("the check asked past its bound");
  }
  bool significant(const LineCell& c) { return ask(), c.code < 1000; }
  bool glue(const LineCell& c) { return ask(), c.code >= 2000; }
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
    vmkwam::SequenceScratch scratch;
    Kinds kinds;
    const size_t firstCount = c.firstCount ? c.firstCount : cells.size();
    EXPECT_EQ(vmkwam::groupMatches(p, 0, cells, firstCount, &marks, vmkwam::windowOf(c.option), scratch, kinds),
              c.matches);
    std::string shown;
    for (uint8_t m : marks) shown += char('0' + m);
    EXPECT_EQ(shown, c.marks);
  }
}

// A line of 120 words, each one of two, and a request of 24 terms: 23 of
// the two words in turn and a third word the line lacks. Each term's word
// stands at several cells within the window of the one before, so a check
// that tries every way to place the terms takes time exponential in their
// number. The check looks at each (term, cell) pair once for a group:
// at most 2 * terms * cells * cells cells asked about.
TEST(SequenceMatch, ManyTermsOverTwoWordsTakeBoundedSteps) {
  std::mt19937 rng(120);
  std::vector<uint32_t> words;
  for (int i = 0; i < 120; ++i) words.push_back(rng() % 2 ? B : A);
  std::vector<uint32_t> request;
  for (int k = 0; k < 23; ++k) request.push_back(k % 2 ? B : A);
  request.push_back(C);
  const std::vector<LineCell> cells = line(words);
  const vmkwam::LeafPlan p = plan(request, {});
  const long bound = 2L * long(request.size()) * long(cells.size()) * long(cells.size());
  for (uint8_t option : {1, 3, 4}) {
    SCOPED_TRACE(int(option));
    vmkwam::SequenceScratch scratch;
    Kinds kinds;
    kinds.budget = bound + 1;
    std::vector<uint8_t> marks(cells.size(), 0);
    EXPECT_EQ(vmkwam::groupMatches(p, 0, cells, cells.size(), &marks, vmkwam::windowOf(option), scratch, kinds), 0);
    EXPECT_LE(kinds.asked, bound);
    // Without the third word the same terms are found, and marked, as before.
    std::vector<uint32_t> found(request.begin(), request.end() - 1);
    const vmkwam::LeafPlan q = plan(found, {});
    Kinds again;
    again.budget = bound + 1;
    std::vector<uint8_t> marked(cells.size(), 0);
    const int matches = vmkwam::groupMatches(q, 0, cells, cells.size(), &marked, vmkwam::windowOf(option), scratch, again);
    EXPECT_LE(again.asked, bound);
    if (option == 1) continue;  // next to one another: the random line may hold none
    EXPECT_GT(matches, 0);
    EXPECT_GE(std::count(marked.begin(), marked.end(), 1), 23);
  }
}

// A term of several codes takes its own codes only, not those that sort
// between them (an exact option's case forms of a wildcard leave such
// gaps): as the first term and as a later one.
TEST(SequenceMatch, ATermOfSeveralCodesTakesOnlyItsOwn) {
  const struct {
    const char* name;
    std::vector<uint32_t> first, second;  // the two terms' codes
    std::vector<uint32_t> cells;
    int matches;
  } cases[] = {
      {"the first term's lower code", {A, C}, {X}, {A, X}, 1},
      {"the first term's higher code", {A, C}, {X}, {C, X}, 1},
      {"a code between the first term's", {A, C}, {X}, {B, X}, 0},
      {"a code between the second term's", {X}, {A, C}, {X, B}, 0},
      {"the second term's higher code", {X}, {A, C}, {X, C}, 1},
      {"below and above the codes", {B, C}, {X}, {A, X, P, X}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vmkwam::LeafPlan p = plan({c.first[0], c.second[0]}, {});
    p.terms[0].codes = c.first;
    p.terms[1].codes = c.second;
    const std::vector<LineCell> cells = line(c.cells);
    vmkwam::SequenceScratch scratch;
    Kinds kinds;
    EXPECT_EQ(vmkwam::groupMatches(p, 0, cells, cells.size(), nullptr, vmkwam::windowOf(1), scratch, kinds),
              c.matches);
  }
}
