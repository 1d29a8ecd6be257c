// Rank weights: of a group from its candidates, of a format-3 term from its
// units by topic, of a leaf's hit topic; the hits a leaf keeps when only
// the first in rank order count, and the final order of the ranked hits.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "session/errors.h"
#include "search/search_sets.h"

namespace vmkwam {

// Format 3 ranks by the units of each term: 8 for an indexed word, 5 for
// a title, 1 for text, 32 beyond; and the term's rarity among topics.
struct TermStats {
  std::vector<uint32_t> counts;  // by topic: the weighted count
  // A term of few runs: (topic, weighted count) by topic instead, so that
  // its work follows its topics and not the book's; `kept`: the same as
  // kept for the book.
  std::vector<std::pair<uint32_t, uint32_t>> few;
  const std::vector<std::pair<uint32_t, uint32_t>>* kept = nullptr;
  size_t at = 0;  // where the last look-up ended: the walk asks in topic order
  uint32_t idf = 1;
  uint32_t count(uint32_t topic) {
    if (kept || !few.empty()) {
      const auto& v = kept ? *kept : few;
      at = seekPair(v, at, topic);
      return at < v.size() && v[at].first == topic ? v[at].second : 0;
    }
    return topic < counts.size() ? counts[topic] : 0;
  }
};

// A group's weight from its candidate records (format 3: from the book's
// words and its rarest term's count).
uint8_t groupWeight(Book& b, uint32_t count, uint32_t rarest);

// Format 3, ranked: a term's weighted units by topic and its rarity, from
// its runs (`keptList`: the term's list as kept for the book).
TermStats termStats(Book& b, const std::vector<RecordRun>& runs, const GroupRuns* keptList);

// Ranked hits in rank order, the first kMaxRankedHits of them.
void orderByRank(std::vector<Hit>& hits);

// Adds a hit, keeping only the first `keepBest` in rank order when asked
// (0: all); `bound` starts at UINT64_MAX and is the rank key of the last
// hit kept once there are that many.
[[gnu::always_inline]] inline void keepHit(std::vector<Hit>& hits, const Hit& h, size_t keepBest, uint64_t& bound) {
  if (!keepBest) {
    hits.push_back(h);
    return;
  }
  // Once `keepBest` hits are kept, one that comes after the last of them
  // cannot be among the first.
  if (rankKey(h) >= bound) return;
  hits.push_back(h);
  if (hits.size() < 2 * keepBest) return;
  // Twice as many: the first `keepBest` are kept.
  std::nth_element(hits.begin(), hits.begin() + long(keepBest - 1), hits.end(), rankedBefore);
  hits.resize(keepBest);
  bound = rankKey(hits.back());
}

// 4000 / e for e up to 4000, made when compiled: a format-3 hit topic's
// weight starts with one, and a division costs more than the rest of it.
inline constexpr auto kWeightShares = [] {
  std::array<uint16_t, 4001> q{};
  for (uint32_t e = 1; e < q.size(); ++e) q[e] = uint16_t(4000 / e);
  return q;
}();

// What a leaf's hit topics are placed and weighed by: made for the leaf,
// looked up once for each hit topic.
struct HitRanks {
  HitRanks() = default;
  HitRanks(const HitRanks&) = delete;
  HitRanks& operator=(const HitRanks&) = delete;
  ~HitRanks();  // the list borrowed from the thread goes back

  // Format 3, ranked: each term's weighted units by topic, and its rarity.
  void rankStats(Book& b, TermLists& lists, const LeafPlan& plan);
  // Format 3: the first unit of the leaf's words in a hit record (0: none
  // known). makeHitUnits comes first, at the leaf's first hit: the walk
  // then keeps no more than the hit record live for it.
  uint32_t hitUnit(uint32_t hitRecord);
  void makeHitUnits(TermLists& lists, const LeafPlan& plan, uint32_t T);  // T: the book's records
  // The rank weight and score of hit topic h.topic, of `topicRecords`
  // records; the older formats weigh the groups `found` in its records.
  void weighHit(Book& b, uint32_t T, const std::vector<uint32_t>& found, const std::vector<uint8_t>& groupWeight,
                Hit& h, uint32_t topicRecords);

  std::vector<TermStats> stats;
  // The size factor of a topic of n records: bitLength(T / n), at least 1;
  // most topics have a few records, whose factors are kept.
  std::array<uint8_t, 64> sizeFactors{};
  // n / d for n below 2^16 and d of 2 up to 255 is n * ceil(2^32 / d) >> 32
  // (the reciprocal's excess times n stays below 2^32): the hits' few
  // divisors each get their reciprocal once (0: not made yet).
  std::array<uint32_t, 256> reciprocals{};
  uint32_t divideWeight(uint32_t n, uint32_t d) {
    if (d < 2) return n;
    if (d >= reciprocals.size() || n > 0xFFFF) return n / d;
    uint32_t& m = reciprocals[d];
    if (!m) m = uint32_t(((uint64_t(1) << 32) + d - 1) / d);
    return uint32_t((uint64_t(n) * m) >> 32);
  }
  bool unitsByRecordMade = false;  // format 3: unitsByRecord, record -> first unit (0: none)
  bool fewUnits = false;           // or pairLists, each (record, first unit) ascending
  std::vector<std::pair<uint32_t, uint32_t>> ownPairs;
  std::vector<const std::vector<std::pair<uint32_t, uint32_t>>*> pairLists;
  std::vector<size_t> pairAt;  // hit records ascend: each look-up goes on from the last
  std::vector<uint32_t> unitsByRecord;
};

// Called for every hit topic of a leaf: inline in the leaf's walk.

[[gnu::always_inline]] inline uint32_t HitRanks::hitUnit(uint32_t hitRecord) {
  uint32_t firstUnit = 0;
  if (fewUnits) {
    for (size_t k = 0; k < pairLists.size(); ++k) {
      const auto& v = *pairLists[k];
      pairAt[k] = seekPair(v, pairAt[k], hitRecord);
      if (pairAt[k] < v.size() && v[pairAt[k]].first == hitRecord)
        firstUnit = firstUnit ? std::min(firstUnit, v[pairAt[k]].second) : v[pairAt[k]].second;
    }
  } else if (hitRecord < unitsByRecord.size()) {
    firstUnit = unitsByRecord[hitRecord];
  }
  return firstUnit;
}

[[gnu::always_inline]] inline void HitRanks::weighHit(Book& b, uint32_t T, const std::vector<uint32_t>& found,
                                                     const std::vector<uint8_t>& groupWeight, Hit& h,
                                                     uint32_t topicRecords) {
  if (b.format() == 3) {
    auto sizeFactor = [&](uint32_t n) {
      if (n >= sizeFactors.size()) return std::max<uint32_t>(1, bitLength(T / std::max<uint32_t>(1, n)));
      uint8_t& f = sizeFactors[n];
      if (!f) f = uint8_t(std::max<uint32_t>(1, bitLength(T / std::max<uint32_t>(1, n))));
      return uint32_t(f);
    };
    const uint32_t sf = sizeFactor(topicRecords);
    uint64_t e = 0;
    uint32_t termsFound = 0;
    for (TermStats& ts : stats) {
      const uint32_t c = ts.count(h.topic);
      if (!c) continue;
      ++termsFound;
      e += uint64_t(std::min<uint32_t>(c, 4000)) * ts.idf;
    }
    // Within 32 bits from here, and divided once by sf and the terms
    // together (the same quotient as one after the other).
    const uint32_t e32 = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(e, 4000)));
    e = e32;
    h.weight = saturate16(divideWeight(kWeightShares[e32] * 16u, sf * std::max<uint32_t>(1, termsFound)));
    h.score = saturate16(e);
    return;
  }
  uint32_t sf = std::max<uint32_t>(1, bitLength(T / std::max<uint32_t>(1, topicRecords)));
  uint64_t d = 0;
  uint32_t groupsFound = 0;
  for (size_t g = 0; g < found.size(); ++g)
    d += uint64_t(groupWeight[g]) * found[g], groupsFound += found[g] > 0;
  d = std::min<uint64_t>(d, 4000);
  if (sf == 0) raise(kSizeFactorZero);
  h.weight = saturate16(640000 / (d * sf) / std::max<uint32_t>(1, groupsFound));
  h.score = saturate16(d * sf);
}

}  // namespace vmkwam
