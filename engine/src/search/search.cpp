// Evaluation of a parsed request over a book: a leaf's walk over its
// candidate records, the whole request and its final order. The stages it
// calls on each have a header and a source of one name: term codes
// (terms), their occurrence lists (term_lists), candidate records
// (candidates), reading a record's lines (line_reader) and their units
// (line_units), the sequence check on lines (sequence_match), rank weights
// (rank), the set algebra of the operators (search_sets), a set of topics'
// unit spans (unit_spans) and the thread's spare lists (spare_lists); the
// walks over the result are in walks.
#include "search/candidates.h"
#include "search/search_leaf.h"
#include "search/terms.h"

#include <algorithm>
#include <bit>

#include "session/errors.h"
#include "session/fresh_pages.h"

namespace vmkwam {

Search::~Search() {
  returnList(hits);
  returnList(stops);
}

// The steps taken for every candidate record stay inline in the leaf's walk.
[[gnu::always_inline]] inline uint32_t Searcher::verifyTopic(LeafWork& w, uint32_t& r, uint32_t end, int topic,
                                                           std::vector<uint8_t>& records) {
  LineJudging& j = w.judge;
  if (j.unitsTell) {
    // Every candidate is a hit and settles its topic: r, the topic's first
    // candidate, is its hit record, and its candidates are its records.
    const uint32_t hitRecord = r, stop = std::min<uint32_t>(end, w.T + 1);
    orBitRange(records, w.cand.all, r, stop);
    r = stop;
    return hitRecord;
  }
  if (j.countFound) std::fill(j.found.begin(), j.found.end(), 0);
  uint32_t hitRecord = 0;
  for (; r < end && r <= w.T; ++r) {
    if (hitRecord && !s_.rank) {
      // The topic is a hit already; its lines are verified when walked:
      // the rest of its candidates are taken as they are.
      const uint32_t stop = std::min<uint32_t>(end, w.T + 1);
      orBitRange(records, w.cand.all, r, stop);
      r = stop;
      break;
    }
    if (!bit(w.cand.all, r)) continue;
    if (!(j.wordsOnly ? wordRecord(w, r) : sequenceRecord(w, r, topic))) continue;
    setBit(records, r);
    if (!hitRecord) hitRecord = r;
  }
  return hitRecord;
}

[[gnu::always_inline]] inline bool Searcher::wordRecord(LeafWork& w, uint32_t r) {
  LineJudging& j = w.judge;
  const size_t groups = w.plan.groups.size();
  // The groups as bits: a record of a one-group leaf is that group's candidate.
  uint64_t candidates = groups == 1;
  for (size_t g = 0; g < groups && groups > 1; ++g) candidates |= uint64_t(bit(w.cand.byGroup[g], r)) << g;
  const uint64_t in = j.indexExact && leafRecordPlain(j, r)
                          ? candidates
                          : lines_.recordWords(r, j.wordGroups, j.sought, candidates, s_.rank ? candidates : 0);
  if (!in) return false;
  for (uint64_t m = in; m; m &= m - 1) ++j.found[size_t(std::countr_zero(m))];
  return true;
}

[[gnu::always_inline]] inline bool Searcher::leafRecordPlain(LineJudging& j, uint32_t r) {
  if (j.unitsTell) return true;
  PlainRecords& p = j.plain;
  if (p.starts && r < p.starts->classes.size() && !(p.starts->classes[r] & Book::kLinesUnread))
    return (p.starts->classes[r] & p.refused) == 0;
  if (!p.leadsMade) lines_.plainLeads(j.sought, p.leads), p.leadsMade = true;
  return lines_.plainRecord(r, j.sought, p.leads);
}

NodeResult Searcher::evalLeaf(int16_t node) {
  LeafWork w(s_.plans[size_t(node)], b_.recordCount());
  const uint32_t T = w.T;
  NodeResult out;
  out.hits = borrowList<Hit>();
  out.records.assign((T + 8) / 8, 0);
  struct RunOff {
    Searcher& s;
    ~RunOff() {
      s.run_.setOn(false);
      if (s.learningInRuns_) s.lines_.readThrough(&s.run_), s.firstWords_.readThrough(&s.run_);
      s.learningInRuns_ = false;
    }
  } runOff{*this};
  if (!leafCandidates(w)) return out;
  if (s_.rank && b_.format() == 3) w.ranks.rankStats(b_, lists_, w.plan);
  LineJudging& j = w.judge;
  leafCodes(w);
  j.unitsTell = j.indexExact && unitsTellHits(w);
  // Records told by their units are not read: no codes to look for in
  // their lines, no pages to plan for them.
  if (!j.unitsTell) leafLineCodes(w);
  if (!kept_.searched() && !j.unitsTell) {
    // A first search reads its candidates' scattered pages: one read each
    // (or one for a few close ones) costs less than a first touch of each
    // mapped page.
    try {
      b_.planRuns(run_, w.cand.all);
    } catch (const EngineError&) {
      // A page table that cannot be read: each record is sought, and fails, alone.
    }
    run_.setOn(true);
  }
  if (j.indexExact) plainLineStarts(w);
  // An earlier leaf read every text page in runs, none through the
  // mapping: a first touch of a mapped page costs more than its share of a
  // run, and with the records' places known no page is read to find one.
  if (pagesReadInRuns_ && b_.recordPlacesKnown()) run_.setOn(true);
  j.found.assign(w.plan.groups.size(), 0);
  j.countFound = s_.rank && b_.format() != 3;
  j.sequences.inRecord.assign(w.plan.groups.size(), 0);
  if (!j.wordsOnly && b_.format() == 3) firstWordRuns(w);
  reserveHits(w, out.hits);
  if (j.unitsTell && !within_ && toldHits(w, out)) return out;
  const TopicFirsts firstOf(b_);
  int seenTopic = -2;
  uint32_t seenNext = 0;  // the first record of the topic after seenTopic
  uint32_t r = 1;
  while ((r = nextSetBit(w.cand.all, r, T)) <= T) {
    const int topic = b_.topicOfRecord(r), topicBefore = seenTopic;
    const uint32_t nextBefore = seenNext;
    seenTopic = topic, seenNext = firstOf(topic + 1);
    // A damaged topic table must not hold the walk in place.
    const uint32_t end = std::max(seenNext, r + 1);
    if (topic == 0 || !topicAdmitted(s_, topic)) {  // the header topic: profile and control records
      r = end;
      continue;
    }
    if (within_ && !bit(*within_, uint32_t(topic))) {
      // Only the topics the other operand holds: on to the next of them.
      uint32_t next = uint32_t(topic) + 1;
      while (next / 8 < within_->size() && !(*within_)[next / 8]) next = (next | 7) + 1;
      while (next / 8 < within_->size() && !bit(*within_, next)) ++next;
      if (next / 8 >= within_->size()) break;
      r = std::max(end, b_.topicFirstRecord(int(next)));
      continue;
    }
    const uint32_t hitRecord = verifyTopic(w, r, end, topic, out.records);
    if (!hitRecord) continue;
    // A topic right after the one before starts where that one ended.
    const uint32_t first = !s_.rank ? 0 : topic == topicBefore + 1 ? nextBefore : firstOf(topic);
    keepLeafHit(w, out.hits, topic, hitRecord, end - first, s_.rank != 0);
  }
  return out;
}

[[gnu::always_inline]] inline void Searcher::keepLeafHit(LeafWork& w, std::vector<Hit>& hits, int topic,
                                                        uint32_t hitRecord, uint32_t topicRecords, bool ranked) {
  Hit h;
  h.topic = uint32_t(topic);
  h.position = hitRecord;
  if (ranked) {
    w.ranks.weighHit(b_, w.T, w.judge.found, w.plan.groupWeight, h, topicRecords);
    // Past the last hit kept: no position to look up (the first hit never is).
    if (rankKey(h) >= w.bound) return;
    if (b_.format() == 3) {
      // The hit's word position: the first unit of the leaf's words in its
      // hit record, 0 when none is known (a record number is no unit).
      if (!w.ranks.unitsByRecordMade) w.ranks.makeHitUnits(lists_, w.plan, w.T);
      h.position = w.ranks.hitUnit(hitRecord);
    }
  }
  keepHit(hits, h, keepBest_, w.bound);
}

bool Searcher::toldHits(LeafWork& w, NodeResult& out) {
  // The records' topics ascend with them (made from the flat table, which
  // ascends): the walk steps from candidate to candidate, each step known
  // before the topic's entries are read, and a candidate of the topic
  // before is one of its records.
  const TopicFirsts firstOf(b_);
  if (!firstOf.firsts) return false;
  const uint32_t T = w.T;
  // The walk's sets and tables in locals: a byte written to the record set
  // could be any of them, read again from memory after each topic.
  const uint8_t* all = w.cand.all.data();
  const size_t allBytes = w.cand.all.size(), bytes = std::min(allBytes, out.records.size());
  uint8_t* records = out.records.data();
  const std::vector<uint16_t>& topicOf = *b_.recordTopics();
  const uint16_t* topicOfRecord = topicOf.data();
  const size_t topicsMade = topicOf.size();
  const bool ranked = s_.rank != 0, restricted = s_.restrictCount != 0;
  int topic = -1;
  bool taken = false;  // the topic is a hit
  for (uint32_t r = 1; (r = nextSetBit(all, allBytes, r, T)) <= T; ++r) {
    const int t = r < topicsMade ? int(topicOfRecord[r]) : b_.topicOfRecord(r);
    if (t == topic) {
      if (taken && r / 8 < bytes) records[r / 8] |= uint8_t(0x80 >> (r % 8));
      continue;
    }
    topic = t;
    // The header topic holds profile and control records.
    taken = t != 0 && (!restricted || topicAdmitted(s_, t));
    if (!taken) continue;
    if (r / 8 < bytes) records[r / 8] |= uint8_t(0x80 >> (r % 8));
    keepLeafHit(w, out.hits, t, r, ranked ? std::max(firstOf(t + 1), r + 1) - firstOf(t) : 0, ranked);
  }
  return true;
}

void Searcher::reserveHits(const LeafWork& w, std::vector<Hit>& hits) {
  // A hit a topic: room for as many as there may be at once, instead of
  // doubling, which copies and touches fresh pages every time; room
  // reserved is touched only where hits are written.
  uint64_t most = std::min<uint64_t>(w.cand.count(), uint64_t(std::max(b_.lastTopic(), 0)));
  if (keepBest_) most = std::min<uint64_t>(most, 2 * uint64_t(keepBest_));
  // Records told by their units are all hits: their topics' hits are
  // made, and their pages are made present together.
  if (w.judge.unitsTell) reservePresent(hits, size_t(most));
  else hits.reserve(size_t(most));
}

bool Searcher::oneWordGroups(const LeafPlan& plan) {
  bool one = plan.groups.size() <= 64;
  for (const auto& g : plan.groups) one &= g.size() == 1 && !plan.terms[g[0]].any;
  return one;
}

void Searcher::leafCodes(LeafWork& w) {
  const LeafPlan& plan = w.plan;
  LineJudging& j = w.judge;
  j.wordsOnly = oneWordGroups(plan);
  j.indexExact = j.wordsOnly;
  for (const auto& g : plan.groups) j.indexExact &= j.wordsOnly && plan.terms[g[0]].wholeGroups;
}

void Searcher::leafLineCodes(LeafWork& w) {
  const LeafPlan& plan = w.plan;
  LineJudging& j = w.judge;
  lines_.forgetQuickLook();  // another leaf's codes may have lain at the same place
  // A lone wildcard: every line is of interest.
  j.sought.reset(std::any_of(plan.terms.begin(), plan.terms.end(), [](const TermCodes& t) { return t.any; }));
  for (const auto& t : plan.terms)
    for (uint32_t c : t.codes) j.sought.add(c);
  j.sought.settle();
  if (j.wordsOnly)
    for (size_t g = 0; g < plan.groups.size(); ++g)
      for (uint32_t c : plan.terms[plan.groups[g][0]].codes) j.wordGroups[c] |= uint64_t(1) << g;
}

bool Searcher::unitsTellHits(const LeafWork& w) {
  if (b_.format() != 3 || !w.judge.indexExact) return false;
  // A unit's range tells its line's kind: "SI", "ST" or "SH", text or "SR".
  // Control lines have none. With every kind admitted, a unit of the
  // group in a record is a hit there, unless the group's word is a line's
  // first word (its type), which the units list too.
  if ((s_.focus & 0xE) != 0xE) return false;
  for (const auto& t : w.plan.terms)
    for (uint32_t c : t.codes)
      if (b_.classOf(Code{c, uint8_t(c > 0xFFFF ? 3 : 2)}) != kControl) return false;
  return true;
}

void Searcher::plainLineStarts(LeafWork& w) {
  const LeafPlan& plan = w.plan;
  LineJudging& j = w.judge;
  const uint64_t candidates = w.cand.count();
  if (!b_.lineStartsKnown() || j.unitsTell) {
    if (candidates * 8 < w.T) return;
    // Their pages are read a run at a time while the leaf is judged.
    run_.setOn(true);
    // The records' places are read once, page by page: the leaf positions
    // at many of them. A first search with candidates in fewer than half
    // the records reads only their pages. Records told by their units are
    // not read, and a walk over hit topics finds a place only for a line
    // it reads (the places are made there once it has walked far enough).
    if (!b_.recordPlacesKnown() && !j.unitsTell && (kept_.searched() || candidates * 2 >= w.T)) {
      try {
        b_.makeRecordOffsets(&run_);
        pagesReadInRuns_ = b_.recordPlacesKnown();
      } catch (const EngineError&) {
        // A page table that cannot be read: each record is sought, and fails, alone.
      }
    }
    // Records told by their units are not read: only the walk positions at them.
    if (j.unitsTell) return;
    // A process's first search judges its records one by one: reading
    // every line of the book pays only for the searches that follow.
    if (!kept_.lineStartsAsked()) return kept_.noteLineStartsAsked();
  }
  const Book::LineStarts& ls = b_.lineStarts();
  bool clash = false;
  for (const auto& t : plan.terms)
    for (uint32_t c : t.codes) clash |= std::binary_search(ls.codes.begin(), ls.codes.end(), c);
  if (!clash) j.plain.starts = &ls;
  for (uint8_t type : {kControl, kSI, kST, kText, kSR, kSH})
    if (!lines_.admitted(type)) j.plain.refused |= Book::classBit(type);
}

void Searcher::learnStartsInRuns(LeafWork& w) {
  // A page read once costs less than the first touch of it through the
  // mapping; those of records a start line does not settle are looked at
  // by every later search, which finds them in the mapping.
  learningInRuns_ = true;
  if (run_.on) return;  // the leaf reads in runs already
  std::vector<uint8_t> learnt(w.cand.all.size(), 0);
  for (uint32_t r = nextSetBit(w.cand.all, 1, w.T); r <= w.T; r = nextSetBit(w.cand.all, r + 1, w.T))
    if (lineUnits_.countsAtNextAsking(r)) setBit(learnt, r);
  try {
    b_.planRuns(run_, learnt);
  } catch (const EngineError&) {
    // A page table that cannot be read: each record is sought, and fails, alone.
  }
  run_.setOn(true);
  lines_.readThrough(nullptr), firstWords_.readThrough(nullptr);
}

void Searcher::evaluate() {
  b_.setLaterSearch(kept_.searched());
  keepBest_ = s_.rank && s_.query.nodes[size_t(s_.query.root)].kind == kLeaf ? kMaxRankedHits : 0;
  NodeResult root = evalNode(s_.query.root);
  kept_.markSearched();
  if (s_.rank) orderByRank(root.hits);
  s_.hits = std::move(root.hits);
  s_.records = std::move(root.records);
}

int runSearch(Book& b, Search& s, int hitLimit) {
  const std::u16string* symbols = b.session().symbols;
  splitDbcsWords(b, s);
  int code = parseQuery(s.query, symbols, b.session().table(), isDbcsCodePage(b.session().codePage), b.format());
  if (code) return code;
  s.hitLimit = hitLimit > 0 ? hitLimit : 0;
  resolveTerms(b, s);
  Searcher sr(b, s);
  try {
    sr.evaluate();
  } catch (const LimitExceeded& e) {
    s.limitCount = e.count;
    return kHitLimit;
  }
  return 0;
}

}  // namespace vmkwam
