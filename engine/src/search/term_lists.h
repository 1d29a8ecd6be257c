// Format 3: the occurrence lists of a search's terms, decoded into runs of
// units by record or taken from those kept for the book, and what a leaf
// asks of them (the records of a term, the units of a set of topics).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "search/search_cache.h"
#include "search/unit_spans.h"

namespace vmkwam {

class Book;
struct TermCodes;

// Units of a format-3 term that lie in one record, one after another.
struct RecordRun {
  uint32_t record = 0;
  uint32_t firstUnit = 0;
  uint32_t weight = 0;  // 8 for each indexed word's unit, 5 for a title's, 1 for text
};

// Format 3: one group's occurrence list as kept for the book (SearchCache):
// its runs in list order, and what the leaves look up in it by record and
// by topic, so that a search's work follows its hits and not the book.
struct GroupRuns {
  std::vector<RecordRun> runs;
  uint32_t count = 0;  // units, with those in no record
  std::vector<std::pair<uint32_t, uint32_t>> firstUnits;    // (record, its least unit), by record
  std::vector<std::pair<uint32_t, uint32_t>> topicWeights;  // (topic, its units' weights summed), by topic
  std::vector<uint8_t> topicBits;  // the same topics as bits, when that is smaller (else empty)
  std::vector<uint8_t> recordBits;  // the runs' records as bits, when that is smaller than the runs (else empty)
  size_t bytes() const {
    return sizeof(GroupRuns) + runs.capacity() * sizeof(RecordRun) +
           (firstUnits.capacity() + topicWeights.capacity()) * sizeof(firstUnits[0]) + topicBits.capacity() +
           recordBits.capacity();
  }
};

class TermLists {
 public:
  // Made with each search's Searcher; nothing is read before a term asks.
  explicit TermLists(Book& b) : b_(b), kept_(SearchCache::of(b)) {}
  ~TermLists();  // the lists borrowed from the thread go back
  TermLists(const TermLists&) = delete;
  TermLists& operator=(const TermLists&) = delete;

  // A term's units, read once per search, kept as runs of units in one
  // record (in the order of the units of each group): the record, the
  // run's first unit and the rank weight of its units.
  struct TermUnits {
    std::vector<RecordRun> own;
    // A term of one group: its runs as kept for the book, or decoded for
    // this search only when the kept lists have no room (keptGroup). A term
    // of several groups: its term list (mergedList), kept or for this
    // search only.
    std::shared_ptr<const GroupRuns> kept;
    uint32_t count = 0;  // units, with those in no record
    const std::vector<RecordRun>& runs() const { return kept ? kept->runs : own; }
  };
  const TermUnits& termUnits(const TermCodes& tc);
  // Whether this search made the term's units (unitRecords may have read
  // its records alone).
  bool unitsMade(const TermCodes& tc) const { return termUnits_.count(&tc) > 0; }
  // The records holding the units of a term's codes (OR-ed into bits); the
  // number of occurrences. With `recordsOnly` (the leaf needs nothing else
  // of the term) lists that no search decoded before are read into the
  // bits alone: a later search keeps them. `kept`: the term's list as kept
  // for the book, when it has one group kept. `within`: the topics the
  // leaf is limited to (none: all).
  uint32_t unitRecords(const TermCodes& tc, std::vector<uint8_t>& bits, bool recordsOnly, const GroupRuns** kept,
                       const std::vector<uint8_t>* within);
  // Group `first` as kept for the book, decoded now when the kept lists
  // have room left (none: too little); one larger than the room left is
  // decoded for this search only, and nothing of it is kept.
  std::shared_ptr<const GroupRuns> keptGroup(uint32_t first);

  // While it lives, the lists decoded for this search keep only units of
  // the topics `topics` (none: every unit).
  struct UnitsOf {
    TermLists& lists;
    ~UnitsOf() { lists.spansOf_ = nullptr; }
  };
  [[nodiscard]] UnitsOf unitsOf(const std::vector<uint8_t>* topics) {
    spansOf_ = topics, spansMade_ = false;
    return UnitsOf{*this};
  }

 private:
  // Whether no search read a group of the term before; notes them read, so
  // that a later search keeps them (false when there is no room to note them).
  bool firstReading(const TermCodes& tc);
  // The runs of group `first` appended to `runs` (units outside `useful`
  // left out when given); returns the list's count.
  uint32_t decodeGroup(uint32_t first, std::vector<RecordRun>& runs, const UnitSpans* useful);
  // The records of group `first` OR-ed into `bits`, no runs kept; the list's count.
  uint32_t groupRecords(uint32_t first, std::vector<uint8_t>& bits, const UnitSpans* useful);
  // A term of several groups as one list: their runs merged, one for each
  // kind and record that holds units of the term (the least of them, their
  // weights summed), in the order of the units; its parts by record and by
  // topic made as a kept group's.
  std::shared_ptr<GroupRuns> mergedList(const TermCodes& tc);
  // A list's parts by record and by topic, from its runs in record order.
  template <class EachByRecord>
  void makeRecordParts(GroupRuns& g, size_t n, EachByRecord eachByRecord);
  // `total(units)` is called with the list's count before its first step.
  template <class Total, class Step>
  uint32_t decodeSteps(uint32_t first, const UnitSpans* useful, Total&& total, Step&& step);
  // Made on first need from the topics `spansOf_` (none: every unit): a
  // leaf whose lists are all kept for the book needs none.
  const UnitSpans* usefulUnits();

  Book& b_;
  SearchCache& kept_;  // the groups kept for the book's file
  std::map<const TermCodes*, TermUnits> termUnits_;
  const std::vector<uint8_t>* spansOf_ = nullptr;
  UnitSpans spans_;
  bool spansMade_ = false, spansValid_ = false;
};

}  // namespace vmkwam
