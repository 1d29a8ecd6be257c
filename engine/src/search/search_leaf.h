// A leaf's evaluation: its candidate records (LeafCandidates,
// candidates.h), how its records are judged on their lines and what that
// finds (LineJudging), and what its hits are placed and weighed by
// (HitRanks, rank.h).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "session/errors.h"
#include "search/candidates.h"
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
  RunStarts* starts = nullptr;  // of a kept group's runs, by run (none: worked out each time)
};

// Where a sequence's look of a record starts (Searcher::firstLineOf): the
// line that holds the least unit of a first word, as the record's kept line
// units number them. The units only choose the line read first: a unit
// table shifted or raised over some rows places the units of a record's
// words otherwise, so when that line does not settle the record, the look
// starts at the first line before it that holds a first word's code, found
// on the record's bytes (Searcher::lookStart), never by the units alone.
struct LineStart {
  uint32_t from = 0;  // the line's offset (0: the record's first line)
  // As kept with the runs (none: not kept; its place, when known, tells
  // where the record lies).
  RunStart* start = nullptr;
  RunStarts* kept = nullptr;
};

// Whether a leaf's candidate record is plain (Searcher::leafRecordPlain).
struct PlainRecords {
  // Many records to judge, or the line starts read already: they say
  // which records are plain, unless a line may start with a term's code.
  const Book::LineStarts* starts = nullptr;
  uint8_t refused = 0;  // class bits of lines that admit no hits
  bool leadsMade = false;
  std::array<uint8_t, 256> leads;  // plainLeads of the sought codes, made on first need
};

// A record judged on its lines for the leaf's sequences
// (Searcher::sequenceRecord): the groups found in it (1: found), its lines
// read and the cells a match is sought on, and where each group's first
// word lies.
struct SequenceLook {
  std::vector<uint8_t> inRecord;
  RecordLines lines;
  std::vector<LineCell> cells;
  std::vector<FirstRuns> firstRuns;
  bool noteReads = false;  // no first runs made: each record read is noted (LineUnits::noteRead)
  bool startsKept = false;  // every first runs' starts are kept with them (FirstRuns::starts)
  // The codes of the groups' first words, made when a look first needs
  // them (Searcher::lookStart).
  SoughtCodes firstCodes;
  bool firstCodesMade = false;
  // The leaf has one group: a look start kept with its runs' starts holds
  // for it (found with every code of the group). `wholeGroup`: its first
  // term takes every code of its group, so that one it finds is kept.
  bool oneGroup = false, wholeGroup = false;
  // The starts of the next candidates from the one being judged on
  // (Searcher::startOf), found a few at once.
  static constexpr size_t kAhead = 8;
  std::array<uint32_t, kAhead> aheadRecords{};
  std::array<LineStart, kAhead> ahead{};
  size_t aheadCount = 0, aheadAt = 0;
};

// How a leaf's candidate records are judged, and what judging them finds.
struct LineJudging {
  // A leaf of one-word groups is verified on the record's bytes: the word
  // index also lists the words of control lines and of line-type cells,
  // which hold no hits. Sequences are verified on line cells.
  bool wordsOnly = false;
  // The word index lists every form of each group looked up: a record
  // whose lines all admit hits need not be read word by word.
  bool indexExact = false;
  bool unitsTell = false;  // unitsTellHits: every candidate record is plain

  // The codes of the leaf's terms: lines without any of them are passed over.
  SoughtCodes sought;
  // Codes of one-word groups: the groups each code stands for.
  std::unordered_map<uint32_t, uint64_t> wordGroups;

  PlainRecords plain;      // one-word groups: which records are plain
  SequenceLook sequences;  // sequences: a record's lines and their matches

  std::vector<uint32_t> found;  // records of the topic holding each group
  bool countFound = false;      // only the older formats weigh them
};

// The topics' first records as topicFirstRecord gives them: from the flat
// table when the records' topics were made (which flattened it), without
// the table's checks. A leaf's walk asks for each topic's next one, and
// ranked, for its own.
struct TopicFirsts {
  explicit TopicFirsts(Book& book)
      : b(book), firsts(b.recordTopicsMade() && b.flatTopicFirsts() ? b.topicFirsts() : nullptr),
        count(firsts ? b.topicCount() : 0) {}
  [[gnu::always_inline]] uint32_t operator()(int t) const {
    return t >= 1 && size_t(t) <= count ? uint32_t(firsts[t - 1]) : b.topicFirstRecord(t);
  }
  Book& b;
  const uint16_t* firsts;
  size_t count;
};

struct Searcher::LeafWork {
  LeafWork(LeafPlan& p, uint32_t records) : plan(p), T(records) {}
  LeafPlan& plan;
  const uint32_t T;  // the book's records

  LeafCandidates cand;
  LineJudging judge;

  HitRanks ranks;  // what its hit topics are placed and weighed by
  uint64_t bound = UINT64_MAX;  // with keepBest_: the rank key of the last hit kept
};

}  // namespace vmkwam
