// What the steps of a leaf's evaluation share: its candidate records, the
// codes its records' lines are looked at for, how its records are judged,
// and what its hits are placed and weighed by.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "errors.h"
#include "rank.h"
#include "search_sets.h"

namespace vmkwam {

// Format 3, sequences: the runs of each group's first word, in stretches
// whose records ascend, one kind of unit each. A match begins at that
// word, so a record's lines before the first line that may hold one of
// its units are not looked at (the lines' units kept for the book).
struct FirstRuns {
  const std::vector<RecordRun>* runs;
  size_t begin, end, at;
  uint8_t kind;
};

struct Searcher::LeafWork {
  LeafWork(LeafPlan& p, uint32_t records) : plan(p), T(records) {}
  LeafPlan& plan;
  const uint32_t T;  // the book's records

  std::vector<std::vector<uint8_t>> cand;  // each group's candidate records
  std::vector<uint8_t> all;                // the groups' candidates together
  uint32_t firstCount = 0;                 // the first group's candidates

  // A leaf of one-word groups is verified on the record's bytes: the word
  // index also lists the words of control lines and of line-type cells,
  // which hold no hits. Sequences are verified on line cells.
  bool wordsOnly = false;
  // The word index lists every form of each group looked up: a record
  // whose lines all admit hits need not be read word by word.
  bool indexExact = false;

  // Codes of the leaf's terms: lines without any of them are passed over.
  std::vector<uint8_t> interesting;
  std::unordered_map<uint32_t, bool> wideInteresting;
  std::vector<uint8_t> lookedWide;  // interesting and the first two bytes of each wide code
  const std::vector<uint8_t>* looked = nullptr;
  bool anyWord = false;  // a lone wildcard: every line is of interest
  // Codes of one-word groups: the groups each code stands for.
  std::unordered_map<uint32_t, uint64_t> wordGroups;
  std::vector<uint8_t> everything;
  std::unordered_map<uint32_t, bool> noWide;

  // Many records to judge, or the line starts read already: they say
  // which records are plain, unless a line may start with a term's code.
  const Book::LineStarts* starts = nullptr;
  bool unitsTell = false;  // unitsTellHits: every candidate record is plain
  uint8_t refused = 0;  // class bits of lines that admit no hits
  bool leadsMade = false;
  std::array<uint8_t, 256> leads;  // plainLeads of `interesting`, made on first need

  std::vector<uint32_t> found;  // records of the topic holding each group
  bool countFound = false;      // only the older formats weigh them
  std::vector<uint8_t> inRecord;
  RecordLines lines;
  std::vector<LineCell> cells;
  std::vector<FirstRuns> firstRuns;

  std::vector<TermStats> stats;
  // The size factor of a topic of n records: bitLength(T / n), at least 1;
  // most topics have a few records, whose factors are kept.
  std::array<uint8_t, 64> sizeFactors{};
  bool unitsByRecordMade = false;  // format 3: unitsByRecord_, record -> first unit (0: none)
  bool fewUnits = false;           // or pairLists, each (record, first unit) ascending
  std::vector<std::pair<uint32_t, uint32_t>> ownPairs;
  std::vector<const std::vector<std::pair<uint32_t, uint32_t>>*> pairLists;
  std::vector<size_t> pairAt;  // hit records ascend: each look-up goes on from the last
  uint64_t bound = UINT64_MAX;  // with keepBest_: the rank key of the last hit kept
};


// The steps taken for every hit topic of a leaf are defined here, so that
// the leaf's walk (search.cpp) has them inline; the steps taken once for a
// leaf are in the files of their stages.

[[gnu::always_inline]] inline uint32_t Searcher::hitUnit(LeafWork& w, uint32_t hitRecord) {
  if (!w.unitsByRecordMade) makeHitUnits(w);
  uint32_t firstUnit = 0;
  if (w.fewUnits) {
    for (size_t k = 0; k < w.pairLists.size(); ++k) {
      const auto& v = *w.pairLists[k];
      w.pairAt[k] = seekPair(v, w.pairAt[k], hitRecord);
      if (w.pairAt[k] < v.size() && v[w.pairAt[k]].first == hitRecord)
        firstUnit = firstUnit ? std::min(firstUnit, v[w.pairAt[k]].second) : v[w.pairAt[k]].second;
    }
  } else if (hitRecord < unitsByRecord_.size()) {
    firstUnit = unitsByRecord_[hitRecord];
  }
  return firstUnit;
}

[[gnu::always_inline]] inline void Searcher::weighHit(LeafWork& w, Hit& h, int topic, uint32_t end) {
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

}  // namespace vmkwam
