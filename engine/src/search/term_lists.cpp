// The occurrence lists of format-3 terms: decoded into runs of units by
// record, kept for the book, and what a leaf asks of them (the records of
// a term, the units of a set of topics).
#include "search/term_lists.h"

#include <algorithm>
#include <array>
#include <optional>

#include "session/fresh_pages.h"
#include "book/occurrence_reader.h"
#include "search/search_sets.h"
#include "search/span_cursor.h"

namespace vmkwam {

// The units of group `first` in steps: `step(place, record, unit, weight)`
// is called at the first unit of each step (record 0: in no record, or of
// no use), and the units after it up to the step's last lie in its record.
// Returns the list's count.
template <class Total, class Step>
uint32_t TermLists::decodeSteps(uint32_t first, const UnitSpans* useful, Total&& total, Step&& step) {
  const Book::UnitRanges& ur = b_.unitRanges();
  const Book::UnitTable& table = b_.unitTable();
  const size_t records = b_.recordCount();
  std::array<size_t, 3> hints{};  // each list ascends: each look-up goes on from the last
  // Each column's order, found at once for a list whose look-ups pay for
  // the pass: -1 for a list of under a unit for every 64 records.
  std::array<int8_t, 3> ascends{-1, -1, -1};
  // Whether each column's starts are known to ascend: a look-up from the
  // hint relies on it. One not known to is halved whole (recordOfUnit).
  std::array<bool, 3> ordered{};
  for (size_t col = 0; col < 3; ++col) ordered[col] = b_.unitColumnKnownToAscend(col);
  uint32_t count = 0;
  std::optional<SpanCursor> spans;  // the first interval that may hold the next unit
  if (useful) spans.emplace(b_, *useful);
  uint32_t lastLooked = 0;
  // A list of few units for its book's records mostly steps past the next
  // record, and one of fewer than a unit for every 64 records passes over
  // no column to learn its order: its look-ups from the hint pay less.
  bool dense = true;
  auto onTotal = [&](uint32_t units) {
    dense = uint64_t(units) * 8 >= table.size();
    if (uint64_t(units) * 64 >= table.size())
      for (size_t col = 0; col < 3; ++col) ordered[col] = (ascends[col] = int8_t(b_.unitColumnAscends(col))) > 0;
    total(units);
  };
  b_.readOccurrences(
      first, &count, onTotal,
      // A unit that starts a step (a damaged list that stops ascending
      // starts one too): returns the step's last unit, 0 for none.
      [&](const uint32_t u, const uint32_t place) __attribute__((always_inline)) -> uint32_t {
        if (u <= ur.u1 || u > ur.u4) return step(place, 0, u, 0), 0;  // in no record
        if (spans) {
          if (u < lastLooked) spans->restart();  // a damaged list going back
          lastLooked = u;
          spans->reach(u);
          const SpanCursor::Span* a = spans->at();
          while (a && a->second < u) a = spans->next() ? spans->at() : nullptr;
          if (!a || u <= a->first) {
            // Of no use: so are the units up to the next interval.
            step(place, 0, u, 0);
            return a ? a->first : UINT32_MAX;
          }
        }
        const size_t col = u <= ur.u2 ? 1 : u <= ur.u3 ? 0 : 2;  // the table's "SI", "ST", text columns
        const uint32_t kindEnd = u <= ur.u2 ? ur.u2 : u <= ur.u3 ? ur.u3 : ur.u4;
        const uint32_t w = u <= ur.u2 ? 8 : u <= ur.u3 ? 5 : 1;
        // Most units of a common word lie in the record of the unit before,
        // in a column whose starts ascend; one not known to ascend is
        // halved whole at every look-up (recordOfUnit), whatever came before.
        size_t h = hints[col];
        uint32_t rec;
        if (ordered[col] && h < table.size() && table[h][col] >= u) {
          rec = h <= records ? uint32_t(h) : 0;
        } else if (!dense && ascends[col] > 0 && !b_.unitColumnHasBuckets(col)) {
          // A list of few units, in a column whose starts ascend and has no
          // buckets yet: sought on the hint's page from the hint on, and
          // past it by the look-up over the table. Counted as one look-up
          // either way: the buckets come as before. (A common word's mostly
          // steps to the next record, below.)
          size_t i = h + 1;
          const bool onPage = table.firstNotBelowOnPage(i, col, u);
          hints[col] = std::min(i, table.size());
          if (onPage) b_.noteUnitLookup(col);
          rec = onPage ? (i <= records ? uint32_t(i) : 0) : b_.recordOfUnit(u, hints);
          h = hints[col];
        } else if (dense && ascends[col] > 0 && h + 1 < table.size() && table[h + 1][col] >= u) {
          // Or in the next record, in a table whose starts ascend.
          h = ++hints[col];
          rec = h <= records ? uint32_t(h) : 0;
        } else {
          rec = b_.recordOfUnit(u, hints);
          h = hints[col];
        }
        // The units up to the record's last one of the kind share its record.
        const uint32_t last = h < table.size() ? std::min(table[h][col], kindEnd) : kindEnd;
        step(place, rec, u, rec ? w : 0);
        return last;
      });
  return count;
}

uint32_t TermLists::decodeGroup(uint32_t first, std::vector<RecordRun>& runs, const UnitSpans* useful) {
  RecordRun* run = nullptr;  // the run of this group's last unit
  // The step under way adds `weight` (0 for a unit in no record) to `run`
  // for each of its units when the next step starts: they are the units
  // from the list's place `stepFrom` on.
  uint32_t weight = 0, stepFrom = 0;
  // A whole list on its own has a run for each unit at most and mostly one
  // for each of its records at most: room for that many at once, its pages
  // made present together, instead of fresh pages at each doubling. Lists
  // appended one after another grow as they are read.
  auto total = [&](uint32_t units) {
    if (!useful && runs.empty()) reservePresent(runs, std::min<size_t>(units, b_.recordCount() + 1));
  };
  const uint32_t count = decodeSteps(first, useful, total, [&](uint32_t place, uint32_t rec, uint32_t u, uint32_t w)
                                                        __attribute__((always_inline)) {
                                                          if (run) run->weight += (place - stepFrom) * weight;
                                                          stepFrom = place + 1;
                                                          weight = w;
                                                          if (!rec) return;
                                                          if (run && run->record == rec) {
                                                            run->weight += w;
                                                          } else {
                                                            runs.push_back(RecordRun{rec, u, w});
                                                            run = &runs.back();
                                                          }
                                                        });
  if (run) run->weight += (count - stepFrom) * weight;
  return count;
}

uint32_t TermLists::groupRecords(uint32_t first, std::vector<uint8_t>& bits, const UnitSpans* useful) {
  uint32_t last = 0;
  return decodeSteps(first, useful, [](uint32_t) {}, [&](uint32_t, uint32_t rec, uint32_t, uint32_t) __attribute__((always_inline)) {
    if (rec != last && rec) setBit(bits, rec), last = rec;
  });
}

const TermLists::TermUnits& TermLists::termUnits(const TermCodes& tc) {
  if (auto it = termUnits_.find(&tc); it != termUnits_.end()) return it->second;
  TermUnits tu;
  if (tc.firsts.size() > 1) {
    // A term of several groups (a wildcard's) is one list, kept for the
    // book once every group of it was asked for before and it is decoded
    // whole; its groups are not kept for it.
    std::shared_ptr<const GroupRuns> list = kept_.termList(tc.firsts);
    if (!list) {
      const bool keep = !usefulUnits() && std::all_of(tc.firsts.begin(), tc.firsts.end(),
                                                      [&](uint32_t first) { return kept_.groupAsked(first); });
      auto merged = mergedList(tc);
      if (keep) kept_.keepTermList(tc.firsts, merged);  // no room: it serves this search only
      else kept_.noteGroupsDecoded(tc.firsts);
      list = std::move(merged);
    }
    tu.count = list->count;
    tu.kept = std::move(list);
    return termUnits_.emplace(&tc, std::move(tu)).first->second;
  }
  for (uint32_t first : tc.firsts) {
    // A term of one group is kept for the book, unless only a few topics'
    // units of it are asked for and it was never asked for before: those
    // are decoded for this search only, and a second search keeps it.
    const bool asked = kept_.groupAsked(first);
    const bool keep = asked || (tc.firsts.size() == 1 && !usefulUnits());
    if (!keep) kept_.noteGroupDecoded(first);
    if (auto g = keep ? keptGroup(first) : nullptr) {
      tu.count += g->count;
      if (tc.firsts.size() == 1) {
        tu.kept = std::move(g);
        break;
      }
      if (tu.own.empty()) tu.own = borrowList<RecordRun>();
      tu.own.insert(tu.own.end(), g->runs.begin(), g->runs.end());
      continue;
    }
    if (tu.own.empty()) tu.own = borrowList<RecordRun>();
    tu.count += decodeGroup(first, tu.own, usefulUnits());
  }
  return termUnits_.emplace(&tc, std::move(tu)).first->second;
}

std::shared_ptr<GroupRuns> TermLists::mergedList(const TermCodes& tc) {
  const uint32_t T = b_.recordCount();
  const Book::UnitRanges& ur = b_.unitRanges();
  auto g = std::make_shared<GroupRuns>();
  // By kind ("SI", "ST", text: the order of their units) and record: the
  // least unit of the term there (0: none) and its units' weights summed.
  std::array<std::vector<uint32_t>, 3> least, weight;
  std::vector<RecordRun> decoded = borrowList<RecordRun>();
  for (uint32_t first : tc.firsts) {
    // A group kept for the book is taken whole, the others decoded in turn.
    const std::shared_ptr<const GroupRuns> kept = kept_.group(first);
    if (kept) g->count += kept->count;
    else decoded.clear(), g->count += decodeGroup(first, decoded, usefulUnits());
    for (const RecordRun& run : kept ? kept->runs : decoded) {
      const size_t kind = run.firstUnit <= ur.u2 ? 0 : run.firstUnit <= ur.u3 ? 1 : 2;
      if (least[kind].empty()) {
        least[kind] = borrowList<uint32_t>(), weight[kind] = borrowList<uint32_t>();
        least[kind].assign(size_t(T) + 1, 0), weight[kind].assign(size_t(T) + 1, 0);
      }
      if (run.record > T) continue;
      uint32_t& l = least[kind][run.record];
      if (!l || run.firstUnit < l) l = run.firstUnit;
      weight[kind][run.record] += run.weight;
    }
  }
  returnList(decoded);
  // One run for each kind and record, in the list's order.
  size_t runs = 0, records = 0;
  for (const auto& l : least)
    for (uint32_t u : l) runs += u != 0;
  reservePresent(g->runs, runs);
  for (size_t kind = 0; kind < 3; ++kind)
    for (uint32_t r = 1; r < least[kind].size(); ++r)
      if (least[kind][r]) g->runs.push_back(RecordRun{r, least[kind][r], weight[kind][r]});
  // By record, its least unit (that of the first kind holding it: the
  // kinds' units ascend) and its weights summed.
  for (uint32_t r = 1; r <= T; ++r) {
    bool any = false;
    for (const auto& l : least) any |= !l.empty() && l[r];
    records += any;
  }
  makeRecordParts(*g, records, [&](auto f) {
    for (uint32_t r = 1; r <= T; ++r) {
      RecordRun run{r, 0, 0};
      for (size_t kind = 0; kind < 3; ++kind) {
        if (least[kind].empty() || !least[kind][r]) continue;
        if (!run.firstUnit) run.firstUnit = least[kind][r];
        run.weight += weight[kind][r];
      }
      if (run.firstUnit) f(run);
    }
  });
  for (size_t kind = 0; kind < 3; ++kind) returnList(least[kind]), returnList(weight[kind]);
  return g;
}

const UnitSpans* TermLists::usefulUnits() {
  if (!spansOf_) return nullptr;
  if (!spansMade_) spansMade_ = true, spansValid_ = unitsOfTopics(b_, *spansOf_, spans_);
  return spansValid_ ? &spans_ : nullptr;
}

bool TermLists::firstReading(const TermCodes& tc) {
  for (uint32_t first : tc.firsts)
    if (kept_.groupAsked(first)) return false;
  return kept_.noteGroupsDecoded(tc.firsts);
}

uint32_t TermLists::unitRecords(const TermCodes& tc, std::vector<uint8_t>& bits, bool recordsOnly,
                                const GroupRuns** kept, const std::vector<uint8_t>* within) {
  if (kept) *kept = nullptr;
  if (recordsOnly && !termUnits_.count(&tc) && firstReading(tc)) {
    // A list read for the first time, for its records: neither its runs
    // nor what a kept list holds are made (a second search keeps it).
    uint32_t count = 0;
    for (uint32_t first : tc.firsts) count += groupRecords(first, bits, usefulUnits());
    return count;
  }
  const TermUnits& tu = termUnits(tc);
  if (kept) *kept = tu.kept.get();
  // Limited to a few topics (the other operand's): the records of each
  // are sought in the kept list's records, which leaves the others unset.
  bool spans = false;  // topics in record order: a topic's records are one span
  if (tu.kept && within && countBits(*within) < tu.kept->firstUnits.size()) {
    spans = b_.topicsInRecordOrder();
  }
  if (spans) {
    const auto& records = tu.kept->firstUnits;
    const uint32_t last = uint32_t(b_.lastTopic());
    size_t at = 0;
    for (uint32_t t = nextSetBit(*within, 1, last); t <= last; t = nextSetBit(*within, t + 1, last)) {
      const uint32_t first = b_.topicFirstRecord(int(t)), end = b_.topicFirstRecord(int(t) + 1);
      for (at = seekPair(records, at, first); at < records.size() && records[at].first < end; ++at)
        setBit(bits, records[at].first);
    }
    return tu.count;
  }
  if (tu.kept && !tu.kept->recordBits.empty() && tu.kept->recordBits.size() == bits.size()) {
    orBits(bits, tu.kept->recordBits);
    return tu.count;
  }
  for (const RecordRun& run : tu.runs()) setBit(bits, run.record);
  return tu.count;
}

TermLists::~TermLists() {
  for (auto& [tc, tu] : termUnits_) returnList(tu.own);
}

// A list's parts by record and by topic, from its runs taken in record
// order (`eachByRecord(f)` calls f for each, `n` of them): a record's least
// unit, and the weights summed by topic, at most one of each a run, a
// record and a topic; and the records and topics as bits where smaller.
template <class EachByRecord>
void TermLists::makeRecordParts(GroupRuns& g, size_t n, EachByRecord eachByRecord) {
  reservePresent(g.firstUnits, std::min<size_t>(n, b_.recordCount()));
  reservePresent(g.topicWeights, std::min<size_t>(n, size_t(std::max(b_.lastTopic(), 0)) + 1));
  uint32_t lastRecord = 0, t = 0;
  bool topicsAscend = true;
  // In a topic table in record order, the runs' topics are sought each from
  // the one before, in the table itself.
  const bool walk = n > 64 && !b_.recordTopicsMade() && b_.flatTopicFirsts();
  size_t at = 0;
  eachByRecord([&](const RecordRun& run) {
    if (g.firstUnits.empty() || g.firstUnits.back().first != run.record) g.firstUnits.emplace_back(run.record, run.firstUnit);
    if (run.record != lastRecord) {
      lastRecord = run.record;
      t = walk ? uint32_t(at = upperBoundFrom(b_.topicFirsts(), b_.topicCount(), at, run.record))
               : uint32_t(b_.topicOfRecord(run.record));
    }
    if (!g.topicWeights.empty() && g.topicWeights.back().first == t) {
      g.topicWeights.back().second += run.weight;
      return;
    }
    topicsAscend &= g.topicWeights.empty() || g.topicWeights.back().first < t;
    g.topicWeights.emplace_back(t, run.weight);
  });
  size_t topics = g.topicWeights.size();
  if (!topicsAscend) {  // a topic table out of record order
    std::sort(g.topicWeights.begin(), g.topicWeights.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    topics = 0;
    for (size_t i = 0; i < g.topicWeights.size(); ++i)
      if (topics && g.topicWeights[topics - 1].first == g.topicWeights[i].first) g.topicWeights[topics - 1].second += g.topicWeights[i].second;
      else g.topicWeights[topics++] = g.topicWeights[i];
    g.topicWeights.resize(topics);
  }
  const size_t topicBytes = size_t(b_.lastTopic()) / 8 + 1;
  if (topicBytes <= topics * sizeof(g.topicWeights[0])) {
    g.topicBits.assign(topicBytes, 0);
    for (const auto& [topic, weight] : g.topicWeights) setBit(g.topicBits, topic);
  }
  // A common word's records, as every search of it sets them.
  const size_t recordBytes = (size_t(b_.recordCount()) + 8) / 8;
  if (recordBytes <= g.runs.size() * sizeof(RecordRun)) {
    g.recordBits.assign(recordBytes, 0);
    for (const RecordRun& run : g.runs) setBit(g.recordBits, run.record);
  }
}

std::shared_ptr<const GroupRuns> TermLists::keptGroup(uint32_t first) {
  const SearchCache& kept = kept_;
  if (auto g = kept.group(first)) return g;
  // Room for the list at its largest (a run, and a record and a topic
  // each in lists that may hold twice their entries, for each unit), asked
  // of the list only once the kept lists fill half their room.
  constexpr uint64_t kLargestPerUnit = sizeof(RecordRun) + 4 * sizeof(std::pair<uint32_t, uint32_t>);
  if (kept.bytes() > kKeptListBytes / 2 &&
      kept.bytes() + b_.occurrenceCount(first) * kLargestPerUnit + sizeof(GroupRuns) > kKeptListBytes)
    return nullptr;
  auto g = std::make_shared<GroupRuns>();
  g->count = decodeGroup(first, g->runs, nullptr);
  // Room was made for a run a unit: given back only when much of it is
  // left, as a copy costs fresh pages too.
  if (g->runs.capacity() - g->runs.size() > g->runs.size() / 8 + 64) g->runs.shrink_to_fit();
  // The runs by record, then unit: a list's units ascend within each kind,
  // so its runs are a few stretches of ascending records, merged in turn
  // (a copy only when there are more than one).
  auto before = [](const RecordRun& a, const RecordRun& b) {
    return a.record < b.record || (a.record == b.record && a.firstUnit < b.firstUnit);
  };
  std::vector<size_t> cuts{0};
  for (size_t i = 1; i < g->runs.size(); ++i)
    if (g->runs[i].record < g->runs[i - 1].record) cuts.push_back(i);
  cuts.push_back(g->runs.size());
  std::vector<RecordRun> merged;
  if (cuts.size() > 2) {
    merged = g->runs;
    if (cuts.size() > 9) {
      std::sort(merged.begin(), merged.end(), before);
    } else {
      for (size_t k = 1; k + 1 < cuts.size(); ++k)
        std::inplace_merge(merged.begin(), merged.begin() + long(cuts[k]), merged.begin() + long(cuts[k + 1]), before);
    }
  }
  const std::vector<RecordRun>& byRecord = cuts.size() > 2 ? merged : g->runs;
  makeRecordParts(*g, byRecord.size(), [&](auto f) {
    for (const RecordRun& run : byRecord) f(run);
  });
  // A list too large to keep serves this search only.
  kept_.keepGroup(first, g);
  return g;
}

}  // namespace vmkwam
