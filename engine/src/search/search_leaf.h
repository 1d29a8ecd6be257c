// What the steps of a leaf's evaluation share: its candidate records, the
// codes its records' lines are looked at for, how its records are judged,
// and what its hits are placed and weighed by (HitRanks, rank.h).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "session/errors.h"
#include "search/rank.h"
#include "search/search_sets.h"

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

  HitRanks ranks;  // what its hit topics are placed and weighed by
  uint64_t bound = UINT64_MAX;  // with keepBest_: the rank key of the last hit kept
};

}  // namespace vmkwam
