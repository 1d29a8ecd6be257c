// OR's hit topics merged from its two sides, whichever side is longer and
// whether or not a side's list has room for the merge in place; and the
// operators' weight-merging form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "search/rank.h"
#include "search/search_sets.h"

using vmkwam::Hit;

namespace {

Hit hit(uint32_t topic, uint32_t position, uint16_t weight, uint16_t score) {
  Hit h;
  h.topic = topic, h.position = position, h.weight = weight, h.score = score;
  return h;
}

std::string show(const std::vector<Hit>& hits) {
  std::string s;
  for (const Hit& h : hits)
    s += "(" + std::to_string(h.topic) + " " + std::to_string(h.position) + " " + std::to_string(h.weight) + " " +
         std::to_string(h.score) + ")";
  return s;
}

struct OrCase {
  const char* name;
  std::vector<Hit> left, right, merged;
};

}  // namespace

TEST(HitSets, OrMergesBothSidesInTopicOrder) {
  const OrCase cases[] = {
      // Topic 3 on both sides: the right side's lighter hit gives its weight
      // and position, the scores add up.
      {"left longer",
       {hit(1, 10, 5, 1), hit(3, 30, 7, 2), hit(5, 50, 9, 3)},
       {hit(2, 20, 4, 4), hit(3, 31, 6, 5)},
       {hit(1, 10, 5, 1), hit(2, 20, 4, 4), hit(3, 31, 6, 7), hit(5, 50, 9, 3)}},
      // The right side's heavier hit leaves the left side's as it is.
      {"right longer",
       {hit(3, 30, 6, 2)},
       {hit(1, 11, 8, 1), hit(3, 31, 7, 5), hit(4, 41, 2, 2)},
       {hit(1, 11, 8, 1), hit(3, 30, 6, 2), hit(4, 41, 2, 2)}},
      {"equal weights keep the left side's hit",
       {hit(2, 20, 5, 1)},
       {hit(2, 21, 5, 9), hit(6, 60, 1, 1)},
       {hit(2, 20, 5, 1), hit(6, 60, 1, 1)}},
      {"every topic on both sides",
       {hit(1, 10, 3, 1), hit(2, 20, 1, 1)},
       {hit(1, 11, 2, 1), hit(2, 21, 4, 1)},
       {hit(1, 11, 2, 2), hit(2, 20, 1, 1)}},
      {"the score saturates", {hit(1, 10, 9, 65000)}, {hit(1, 11, 3, 1000)}, {hit(1, 11, 3, 65535)}},
      {"left side empty", {}, {hit(4, 40, 1, 1)}, {hit(4, 40, 1, 1)}},
      {"right side empty", {hit(4, 40, 1, 1), hit(7, 70, 2, 2)}, {}, {hit(4, 40, 1, 1), hit(7, 70, 2, 2)}},
      {"both empty", {}, {}, {}},
  };
  for (const OrCase& c : cases) {
    // Lists made from their hits have no room to spare: the merge takes a
    // new list. With room in both, it merges into the longer side's.
    for (bool room : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (room ? ", with room" : ", no room"));
      std::vector<Hit> l = c.left, r = c.right;
      if (room) l.reserve(l.size() + r.size() + 1), r.reserve(l.size() + r.size() + 1);
      EXPECT_EQ(show(vmkwam::orHits(std::move(l), std::move(r))), show(c.merged));
    }
  }
}

// Every topic of either side stays, a missing side counting 0x7FFF; AND and
// NOT lean to the larger weight, OR to the smaller, NOT turning the right
// side's weight f into 0x7FFF - f. The better side gives the position.
TEST(HitSets, MergedWeights) {
  struct Case {
    int16_t kind;
    std::vector<Hit> merged;
  };
  const Case cases[] = {
      {vmkwam::kOr, {hit(1, 10, 112, 3), hit(2, 30, 4139, 3)}},
      {vmkwam::kAnd, {hit(1, 10, 162, 3), hit(2, 30, 20498, 3)}},
      {vmkwam::kNot, {hit(1, 10, 20391, 3), hit(2, 30, 32748, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    vmkwam::NodeResult l, r;
    l.hits = {hit(1, 10, 100, 1)};
    r.hits = {hit(1, 20, 200, 2), hit(2, 30, 50, 3)};
    l.records = {0x80, 0x01};
    r.records = {0x40, 0x00};
    const vmkwam::NodeResult out = vmkwam::mergeWeights(c.kind, std::move(l), std::move(r));
    EXPECT_EQ(show(out.hits), show(c.merged));
    EXPECT_EQ(out.records, (std::vector<uint8_t>{0xC0, 0x01}));
  }
}

// Keeping only the first hits in rank order: the list never grows past
// twice their number, and the first of them in rank order are kept.
TEST(HitSets, KeepsTheFirstHitsInRankOrder) {
  std::vector<Hit> all;
  for (uint32_t t = 1; t <= 40; ++t) all.push_back(hit(t, t * 10, uint16_t((t * 37) % 11), 0));
  auto ranked = [](std::vector<Hit> v) {
    std::sort(v.begin(), v.end(), vmkwam::rankedBefore);
    return v;
  };
  for (size_t keepBest : {size_t(0), size_t(1), size_t(3), size_t(50)}) {
    SCOPED_TRACE(keepBest);
    std::vector<Hit> kept;
    uint64_t bound = UINT64_MAX;
    for (const Hit& h : all) {
      vmkwam::keepHit(kept, h, keepBest, bound);
      if (keepBest) {
        EXPECT_LT(kept.size(), 2 * keepBest);
      }
    }
    const size_t n = keepBest && keepBest < all.size() ? keepBest : all.size();
    std::vector<Hit> want = ranked(all), got = ranked(kept);
    want.resize(n);
    if (got.size() > n) got.resize(n);
    EXPECT_EQ(show(got), show(want));
  }
}

// A format-3 hit topic's weight is divided without dividing: 4000 / e from
// a table, and the rest through each divisor's reciprocal. Both give every
// quotient that the divisions give, over every weight and every divisor up
// to past the reciprocals kept.
TEST(HitSets, WeightDivisionsMatchTheQuotients) {
  for (uint32_t e = 1; e <= 4000; ++e) ASSERT_EQ(vmkwam::kWeightShares[e], 4000 / e) << e;
  vmkwam::HitRanks ranks;
  for (uint32_t d = 1; d <= 300; ++d) {
    uint32_t wrong = 0;
    for (uint32_t n = 0; n <= 70000; ++n) wrong += ranks.divideWeight(n, d) != n / d;
    EXPECT_EQ(wrong, 0u) << "divisor " << d;
  }
}
