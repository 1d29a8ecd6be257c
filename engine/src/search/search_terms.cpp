// Term codes of a request's leaves (the codes each term matches, its
// forms' and, format 3, its related groups' codes) and the occurrence lists
// of format-3 terms: decoded into runs of units by record, and what a leaf
// asks of them (the records of a term, the units of a set of topics). One
// file for both: the lists' decoding loops were tuned compiled beside the
// term codes, and a build batch's makeup changes what the compiler inlines.
#include "search/term_lists.h"
#include "search/terms.h"

#include <algorithm>
#include <array>
#include <optional>

#include "session/fresh_pages.h"
#include "book/occurrence_reader.h"
#include "search/search_sets.h"
#include "search/span_cursor.h"
#include "words/wordforms.h"

namespace vmkwam {

namespace {

void addRelated(Book& b, Search& s, uint8_t number, TermCodes& out);

void resolveTerm(Book& b, Search& s, const QueryTerm& term, uint8_t number, TermCodes& out) {
  const bool exact = s.option == 1 || s.option == 5;
  auto add = [&](uint32_t code, uint8_t flags) {
    out.codes.push_back(code);
    s.codeList.push_back(MarkedCode{code, number, flags, b.wordOf(Code{code, uint8_t(code > 0xFFFF ? 3 : 2)})});
  };
  if (term.flags & kTermLoneWildcard) {
    out.any = true;
    return;
  }
  if (term.flags & kTermWildcard) {
    PatternWalk walk;
    const std::u16string* pattern = &term.text;
    while (auto g = b.matchNext(walk, pattern, exact)) {
      pattern = nullptr;
      bool any = false;
      for (uint32_t c = g->first; c < g->first + g->count; ++c) {
        bool unused = false;
        if (exact && !b.matches(b.wordOf(Code{c, uint8_t(c > 0xFFFF ? 3 : 2)}), term.text, unused)) {
          out.wholeGroups = false;
          continue;
        }
        add(c, uint8_t((c == g->first ? 0x80 : 0) | 0x01));
        any = true;
      }
      if (any) out.firsts.push_back(g->first);
    }
  } else {
    auto g = b.groupOf(term.text);
    if (!g && s.option >= 3) {
      // Not a word of the book: its forms that are. The forms dictionary
      // is opened on this first need, not for every search.
      if (!b.session().table().dbcs()) prepareForms(b.session(), b);
      FormExpander* forms = b.session().forms.get();
      if (forms && forms->ready() && !b.session().table().dbcs())
        for (const std::u16string& form : forms->expand(b.session(), term.text)) {
          auto fg = b.groupOf(form);
          if (!fg || std::find(out.firsts.begin(), out.firsts.end(), fg->first) != out.firsts.end()) continue;
          for (uint32_t c = fg->first; c < fg->first + fg->count; ++c)
            add(c, uint8_t((c == fg->first ? 0x80 : 0) | (c == fg->exact ? 0x01 : 0)));
          out.firsts.push_back(fg->first);
        }
    }
    if (g) {
      if (exact) {
        if (g->exact) add(g->exact, g->exact == g->first ? 0x81 : 0x01), out.firsts.push_back(g->first);
        if (g->exact && g->count > 1) out.wholeGroups = false;
      } else {
        for (uint32_t c = g->first; c < g->first + g->count; ++c)
          add(c, uint8_t((c == g->first ? 0x80 : 0) | (c == g->exact ? 0x01 : 0)));
        out.firsts.push_back(g->first);
      }
    }
  }
  addRelated(b, s, number, out);
  std::sort(out.codes.begin(), out.codes.end());
  out.codes.erase(std::unique(out.codes.begin(), out.codes.end()), out.codes.end());
}

// Format 3: the groups related to the term's groups join the term, each
// with all its forms (at most 50 related codes for each group; with the
// exact options only when the request has a single term).
void addRelated(Book& b, Search& s, uint8_t number, TermCodes& out) {
  if (b.format() != 3 || out.firsts.empty()) return;
  if ((s.option == 1 || s.option == 2 || s.option == 5) && s.query.termCount != 1) return;
  const std::vector<uint32_t> own = out.firsts;
  for (uint32_t first : own)
    for (uint32_t rc : b.relatedCodes(first, 50)) {
      if (std::find(out.firsts.begin(), out.firsts.end(), rc) != out.firsts.end()) continue;
      const std::u16string word = b.wordOf(Code{rc, uint8_t(rc > 0xFFFF ? 3 : 2)});
      auto g = b.groupOf(word);
      if (!g || g->first != rc) continue;  // not the first code of a group: passed over
      for (uint32_t c = g->first; c < g->first + g->count; ++c) {
        out.codes.push_back(c);
        s.codeList.push_back(MarkedCode{c, number, uint8_t(c == g->first ? 0x80 : 0),
                                         b.wordOf(Code{c, uint8_t(c > 0xFFFF ? 3 : 2)})});
      }
      out.firsts.push_back(rc);
    }
}

}  // namespace

void resolveTerms(Book& b, Search& s) {
  s.plans.assign(s.query.nodes.size(), LeafPlan{});
  s.codeList.clear();
  uint8_t number = 0;
  for (size_t n = 0; n < s.query.nodes.size(); ++n) {
    const QueryNode& node = s.query.nodes[n];
    if (node.kind != kLeaf) continue;
    LeafPlan& plan = s.plans[n];
    plan.terms.resize(node.terms.size());
    for (size_t j = 0; j < node.terms.size(); ++j) {
      plan.termFlags.push_back(node.terms[j].flags);
      resolveTerm(b, s, node.terms[j], ++number, plan.terms[j]);
      uint8_t g = node.terms[j].group;
      if (plan.groups.size() < g) plan.groups.resize(g);
      plan.groups[g - 1].push_back(j);
    }
    plan.groups.erase(std::remove_if(plan.groups.begin(), plan.groups.end(), [](auto& v) { return v.empty(); }),
                      plan.groups.end());
  }
}

// The occurrence lists of a search's terms.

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
      for (size_t col = 0; col < 3; ++col) ascends[col] = int8_t(b_.unitColumnAscends(col));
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
        // Most units of a common word lie in the record of the unit before.
        size_t h = hints[col];
        uint32_t rec;
        if (h < table.size() && table[h][col] >= u) {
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
          if (onPage) b_.noteUnitLookup();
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
  const ListCache& lists = b_.keptLists();
  for (uint32_t first : tc.firsts) {
    // A term of one group is kept for the book, unless only a few topics'
    // units of it are asked for and it was never asked for before: those
    // are decoded for this search only, and a second search keeps it.
    const bool asked = lists.groupAsked(first);
    const bool keep = asked || (tc.firsts.size() == 1 && !usefulUnits());
    if (!keep && lists.bytes() + ListCache::kDecodedGroupBytes <= kKeptListBytes &&
        lists.roomFor(ListCache::kDecodedGroupBytes))
      b_.noteGroupDecoded(first);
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

const UnitSpans* TermLists::usefulUnits() {
  if (!spansOf_) return nullptr;
  if (!spansMade_) spansMade_ = true, spansValid_ = unitsOfTopics(b_, *spansOf_, spans_);
  return spansValid_ ? &spans_ : nullptr;
}

bool TermLists::firstReading(const TermCodes& tc) {
  const ListCache& lists = b_.keptLists();
  for (uint32_t first : tc.firsts)
    if (lists.groupAsked(first)) return false;
  const size_t bytes = tc.firsts.size() * ListCache::kDecodedGroupBytes;
  if (lists.bytes() + bytes > kKeptListBytes || !lists.roomFor(bytes)) return false;
  for (uint32_t first : tc.firsts)
    b_.noteGroupDecoded(first);
  return true;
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

}  // namespace vmkwam
