// Rank weights: of a group, of a leaf's hit topic (formats 1 and 2 from
// the groups found, format 3 from the terms' units), and the final order
// of the ranked hits.
#include "search/rank.h"

#include <algorithm>

#include "session/errors.h"

namespace vmkwam {

namespace {
// Keeps the kMaxRankedHits hits that come first in the total order `before`
// (by weight, then topic), sorted: the weight that the last kept hit has is
// found by counting weights, so only the kept hits are sorted.
template <class Before>
void keepLeastWeights(std::vector<Hit>& hits, Before before) {
  std::array<uint32_t, 256> counts{};
  for (const Hit& h : hits) ++counts[h.weight >> 8];
  uint32_t below = 0, high = 0;
  while (below + counts[high] < kMaxRankedHits) below += counts[high++];
  counts.fill(0);
  for (const Hit& h : hits)
    if (uint32_t(h.weight >> 8) == high) ++counts[h.weight & 0xFF];
  uint32_t low = 0;
  while (below + counts[low] < kMaxRankedHits) below += counts[low++];
  const uint16_t last = uint16_t(high << 8 | low);  // `below` hits weigh less
  std::vector<Hit> kept, tied;
  kept.reserve(kMaxRankedHits);
  for (const Hit& h : hits) {
    if (h.weight < last) kept.push_back(h);
    else if (h.weight == last) tied.push_back(h);
  }
  // Of the hits of the last kept weight, those of the first topics.
  const size_t wanted = kMaxRankedHits - kept.size();
  std::partial_sort(tied.begin(), tied.begin() + long(wanted), tied.end(), before);
  kept.insert(kept.end(), tied.begin(), tied.begin() + long(wanted));
  std::sort(kept.begin(), kept.end(), before);
  hits.assign(kept.begin(), kept.end());
}
}  // namespace

// The order is total, so only the kept hits need sorting.
void orderByRank(std::vector<Hit>& hits) {
  if (hits.size() > kMaxRankedHits) {
    keepLeastWeights(hits, rankedBefore);
  } else {
    std::stable_sort(hits.begin(), hits.end(), rankedBefore);
  }
}

uint8_t groupWeight(Book& b, uint32_t count, uint32_t rarest) {
  const uint32_t T = b.recordCount();
  uint8_t weight = uint8_t(count ? std::min<uint32_t>(255, bitLength(T / count)) : 1);
  if (b.format() == 3) {
    // B from the book's word count (its units), G from the rarest term.
    const auto& u = b.unitRanges();
    const uint32_t words = u.u4 > u.u1 ? u.u4 - u.u1 : 0;
    const uint32_t B = words <= 15 ? 1 : bitLength(words / 16), G = bitLength(rarest);
    weight = uint8_t(G < B ? (B - G > 255 ? 0 : B - G) : 1);
  }
  return weight;
}

TermStats termStats(Book& b, const std::vector<RecordRun>& runs, const GroupRuns* keptList) {
  const uint32_t topicBits = bitLength(uint32_t(b.lastTopic()));
  TermStats ts;
  uint32_t topics = 0, lastRecord = 0;
  size_t t = 0;
  if (keptList) {
    ts.kept = &keptList->topicWeights;
    topics = uint32_t(ts.kept->size());
  } else if (runs.size() * kFewRuns < size_t(b.lastTopic())) {
    // The kinds' units each walk the records again: sorted, then summed by topic.
    for (const RecordRun& run : runs) {
      if (run.record != lastRecord) lastRecord = run.record, t = size_t(b.topicOfRecord(run.record));
      ts.few.emplace_back(uint32_t(t), run.weight);
    }
    std::sort(ts.few.begin(), ts.few.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    size_t kept = 0;
    for (size_t i = 0; i < ts.few.size(); ++i)
      if (kept && ts.few[kept - 1].first == ts.few[i].first) ts.few[kept - 1].second += ts.few[i].second;
      else ts.few[kept++] = ts.few[i];
    ts.few.resize(kept);
    topics = uint32_t(kept);
  } else {
    ts.counts.assign(size_t(b.lastTopic()) + 2, 0);
    for (const RecordRun& run : runs) {
      if (run.record != lastRecord) lastRecord = run.record, t = size_t(b.topicOfRecord(run.record));
      if (t >= ts.counts.size()) ts.counts.resize(t + 1, 0);
      topics += ts.counts[t] == 0;
      ts.counts[t] += run.weight;
    }
  }
  const uint32_t d = bitLength(topics);
  ts.idf = topicBits >= d ? topicBits - d + 1 : 1;
  return ts;
}

void HitRanks::rankStats(Book& b, TermLists& lists, const LeafPlan& plan) {
  for (const TermCodes& tc : plan.terms) {
    if (tc.any) continue;
    const TermLists::TermUnits& tu = lists.termUnits(tc);
    stats.push_back(termStats(b, tu.runs(), tu.kept.get()));
  }
}

void HitRanks::makeHitUnits(TermLists& lists, const LeafPlan& plan, uint32_t T) {
  unitsByRecordMade = true;
  size_t runs = 0;
  bool kept = true;
  for (const TermCodes& tc : plan.terms)
    if (!tc.any) runs += lists.termUnits(tc).runs().size(), kept &= lists.termUnits(tc).kept != nullptr;
  // Few runs: (record, first unit) pairs sorted, instead of a table
  // of the book's records to clear; those of terms kept for the book
  // are sorted already, a record's least unit for each term.
  fewUnits = kept || runs * kFewRuns < T;
  if (kept) {
    for (const TermCodes& tc : plan.terms)
      if (!tc.any) pairLists.push_back(&lists.termUnits(tc).kept->firstUnits);
  } else if (fewUnits) {
    for (const TermCodes& tc : plan.terms)
      if (!tc.any)
        for (const RecordRun& run : lists.termUnits(tc).runs())
          if (run.record < size_t(T) + 2) ownPairs.emplace_back(run.record, run.firstUnit);
    std::sort(ownPairs.begin(), ownPairs.end());  // a record's smallest unit first
    pairLists.push_back(&ownPairs);
  } else {
    if (unitsByRecord.capacity() == 0) unitsByRecord = borrowList<uint32_t>();
    unitsByRecord.assign(size_t(T) + 2, 0);
    for (const TermCodes& tc : plan.terms) {
      if (tc.any) continue;
      const TermLists::TermUnits& tu = lists.termUnits(tc);
      for (const RecordRun& run : tu.runs()) {
        if (run.record >= unitsByRecord.size()) continue;
        uint32_t& best = unitsByRecord[run.record];
        if (!best || run.firstUnit < best) best = run.firstUnit;
      }
    }
  }
  pairAt.assign(pairLists.size(), 0);  // each list's place, sized once
}

HitRanks::~HitRanks() { returnList(unitsByRecord); }

}  // namespace vmkwam
