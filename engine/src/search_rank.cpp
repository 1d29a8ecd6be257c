// Rank weights: of a group, of a leaf's hit topic (formats 1 and 2 from
// the groups found, format 3 from the terms' units), and the final order
// of the ranked hits.
#include "search_leaf.h"

#include <algorithm>

#include "errors.h"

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

uint8_t Searcher::groupWeight(uint32_t count, uint32_t rarest) {
  const uint32_t T = b_.recordCount();
  uint8_t weight = uint8_t(count ? std::min<uint32_t>(255, bitLength(T / count)) : 1);
  if (b_.format() == 3) {
    // B from the book's word count (its units), G from the rarest term.
    const auto& u = b_.unitRanges();
    const uint32_t words = u.u4 > u.u1 ? u.u4 - u.u1 : 0;
    const uint32_t B = words <= 15 ? 1 : bitLength(words / 16), G = bitLength(rarest);
    weight = uint8_t(G < B ? (B - G > 255 ? 0 : B - G) : 1);
  }
  return weight;
}

void Searcher::rankStats(LeafWork& w) {
  const uint32_t topicBits = bitLength(uint32_t(b_.lastTopic()));
  for (const TermCodes& tc : w.plan.terms) {
    if (tc.any) continue;
    TermStats ts;
    const TermUnits& tu = termUnits(tc);
    uint32_t topics = 0, lastRecord = 0;
    size_t t = 0;
    if (tu.kept) {
      ts.kept = &tu.kept->topicWeights;
      topics = uint32_t(ts.kept->size());
    } else if (tu.runs().size() * kFewRuns < size_t(b_.lastTopic())) {
      // The kinds' units each walk the records again: sorted, then summed by topic.
      for (const RecordRun& run : tu.runs()) {
        if (run.record != lastRecord) lastRecord = run.record, t = size_t(b_.topicOfRecord(run.record));
        ts.few.emplace_back(uint32_t(t), run.weight);
      }
      std::sort(ts.few.begin(), ts.few.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      size_t kept = 0;
      for (size_t i = 0; i < ts.few.size(); ++i)
        if (kept && ts.few[kept - 1].first == ts.few[i].first) ts.few[kept - 1].second += ts.few[i].second;
        else ts.few[kept++] = ts.few[i];
      ts.few.resize(kept);
      topics = uint32_t(kept);
    } else {
      ts.counts.assign(size_t(b_.lastTopic()) + 2, 0);
      for (const RecordRun& run : tu.runs()) {
        if (run.record != lastRecord) lastRecord = run.record, t = size_t(b_.topicOfRecord(run.record));
        if (t >= ts.counts.size()) ts.counts.resize(t + 1, 0);
        topics += ts.counts[t] == 0;
        ts.counts[t] += run.weight;
      }
    }
    const uint32_t d = bitLength(topics);
    ts.idf = topicBits >= d ? topicBits - d + 1 : 1;
    w.stats.push_back(std::move(ts));
  }
}

void Searcher::weighHit(LeafWork& w, Hit& h, int topic, uint32_t end) {
  const uint32_t T = w.T;
  if (b_.format() == 3) {
    auto sizeFactor = [&](uint32_t n) {
      if (n >= w.sizeFactors.size()) return std::max<uint32_t>(1, bitLength(T / std::max<uint32_t>(1, n)));
      uint8_t& f = w.sizeFactors[n];
      if (!f) f = uint8_t(std::max<uint32_t>(1, bitLength(T / std::max<uint32_t>(1, n))));
      return uint32_t(f);
    };
    uint32_t first = b_.topicFirstRecord(topic);
    const uint32_t sf = sizeFactor(end - first);
    uint64_t e = 0;
    uint32_t termsFound = 0;
    for (TermStats& ts : w.stats) {
      const uint32_t c = ts.count(uint32_t(topic));
      if (!c) continue;
      ++termsFound;
      e += uint64_t(std::min<uint32_t>(c, 4000)) * ts.idf;
    }
    // Within 32 bits from here, and divided once by sf and the terms
    // together (the same quotient as one after the other).
    const uint32_t e32 = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(e, 4000)));
    e = e32;
    h.weight = saturate16((4000 / e32) * 16 / (sf * std::max<uint32_t>(1, termsFound)));
    h.score = saturate16(e);
    return;
  }
  uint32_t first = b_.topicFirstRecord(topic);
  uint32_t topicRecords = std::max<uint32_t>(1, end - first);
  uint32_t sf = std::max<uint32_t>(1, bitLength(T / topicRecords));
  uint64_t d = 0;
  uint32_t groupsFound = 0;
  for (size_t g = 0; g < w.found.size(); ++g)
    d += uint64_t(w.plan.groupWeight[g]) * w.found[g], groupsFound += w.found[g] > 0;
  d = std::min<uint64_t>(d, 4000);
  if (sf == 0) raise(kSizeFactorZero);
  h.weight = saturate16(640000 / (d * sf) / std::max<uint32_t>(1, groupsFound));
  h.score = saturate16(d * sf);
}

void Searcher::keepHit(LeafWork& w, std::vector<Hit>& hits, const Hit& h) {
  if (!keepBest_) {
    hits.push_back(h);
    return;
  }
  // Once keepBest_ hits are kept, one that comes after the last of them
  // cannot be among the first.
  if (rankKey(h) >= w.bound) return;
  hits.push_back(h);
  if (hits.size() < 2 * keepBest_) return;
  // Twice as many: the first keepBest_ are kept.
  std::nth_element(hits.begin(), hits.begin() + long(keepBest_ - 1), hits.end(), rankedBefore);
  hits.resize(keepBest_);
  w.bound = rankKey(hits.back());
}

}  // namespace vmkwam
