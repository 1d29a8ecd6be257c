// The sequence check on lines: a group's words in order within the
// window, found on a line's cells, on the first line that may begin a
// match, or over a record's lines as they are read.
#include "search/search_leaf.h"
#include "search/sequence_match.h"

#include <algorithm>
#include <array>

#include "session/bytes.h"
#include "session/errors.h"
#include "session/pageref.h"

namespace vmkwam {

bool Searcher::firstLineSettles(uint32_t r, int topic, const LineStart& at, const LeafPlan& plan,
                                std::vector<uint8_t>& inRecord) {
  std::array<uint32_t, 254> codes;
  size_t n = 0;
  uint8_t type = kText;
  // The line's codes from `from` on, up to `recordEnd`; where the line
  // ends, or 0 when they are not as a line's.
  auto readLine = [&](const uint8_t* p, uint32_t from, uint32_t recordEnd) -> uint32_t {
    uint32_t i = from;
    const uint32_t len = prefixNumber(p, i, recordEnd, kLinePastRecord);
    const uint32_t end = i + len;
    if (end > recordEnd || i == end) return 0;
    const LineCodes lineCodes = b_.lineCodes();
    while (i < end) {
      if (n == codes.size()) return 0;
      const Code c = lineCodes.next(p, i, end);
      if (n == 0) type = b_.classOf(c);
      codes[n++] = fullCode(b_, c);
    }
    return end;
  };
  // Anything unusual is left to the look, which reports it as before.
  try {
    if (RunStart* kept = at.start; kept && kept->lineLength) {
      // Read whole and checked before: the page is not gone back to.
      if (readLine(at.kept->lines.data() + kept->lineAt, 0, kept->lineLength) == 0) return false;
    } else {
      if (kept && kept->at) reading_.positionAtPlace(r, kept->page, kept->at, kept->line, kept->end);
      else reading_.positionAtRecord(r);
      reading_.setTopic(topic);
      const Position& pos = reading_.position();
      const uint32_t from = at.from;
      if (from < pos.nextLine || from >= pos.recordEnd) return false;
      const Cursor::TextPage text(reading_, pos.page);
      const uint8_t* p = text.p;
      const uint32_t used = be16(p + 2);
      if (used > kPageSize || pos.recordEnd > used) return false;
      const uint32_t end = readLine(p, from, pos.recordEnd);
      if (end == 0) return false;
      // Kept, a later search reads the line from the copy.
      if (kept) kept_.keepRunLine(*at.kept, *kept, p + from, end - from);
    }
    if (!lines_.admitted(type)) return false;
  } catch (const EngineError&) {
    return false;
  }
  // A match begins after the line's type cell; each term's word right
  // after the one before is a match whatever the distance allowed.
  bool all = true, any = false;
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    const std::vector<size_t>& terms = plan.groups[g];
    const TermCodes& lead = plan.terms[terms[0]];
    bool found = false;
    if (!lead.any && !lead.codes.empty()) {
      // Most words lie outside the first word's codes: two compares tell.
      const uint32_t low = lead.codes.front(), span = lead.codes.back() - low;
      for (size_t c = 1; c + terms.size() <= n && !found; ++c) {
        if (codes[c] - low > span) continue;
        size_t k = 0;
        for (; k < terms.size(); ++k) {
          const TermCodes& tc = plan.terms[terms[k]];
          if (tc.any || !std::binary_search(tc.codes.begin(), tc.codes.end(), codes[c + k])) break;
        }
        found = k == terms.size();
      }
    }
    inRecord[g] = found;
    all &= found, any |= found;
  }
  return all || (!s_.rank && any);
}

const SoughtCodes& Searcher::firstWordCodes(LeafWork& w) {
  SequenceLook& q = w.judge.sequences;
  if (!q.firstCodesMade) {
    q.firstCodes.reset(false);
    for (const std::vector<size_t>& terms : w.plan.groups)
      for (uint32_t code : w.plan.terms[terms[0]].codes) q.firstCodes.add(code);
    q.firstCodes.settle();
    q.firstCodesMade = true;
    // Another leaf's codes may have stood where these stand.
    firstWords_.forgetQuickLook(), startLines_.forgetQuickLook();
  }
  return q.firstCodes;
}

uint32_t Searcher::lookStart(LeafWork& w, uint32_t r, int topic, const LineStart& at) {
  SequenceLook& q = w.judge.sequences;
  // Found before with every code of the leaf's one group: none of its
  // words lies before it.
  if (at.start && at.start->look && q.oneGroup) return at.start->look;
  const SoughtCodes& firstCodes = firstWordCodes(w);
  uint32_t look = 0;
  // A record that cannot be read so far is left to the look from its
  // first line, which reports what it finds as before.
  try {
    look = firstWords_.firstLineHolding(r, topic, firstCodes, at.from);
  } catch (const EngineError&) {
    return 0;
  }
  if (at.start && q.wholeGroup) at.start->look = uint16_t(look);
  return look;
}

int Searcher::groupMatches(const LeafPlan& plan, size_t g, const std::vector<LineCell>& cells, size_t firstCount,
                           std::vector<uint8_t>* marks) {
  // The scratch is kept: a search asks for every candidate line.
  return vmkwam::groupMatches(plan, g, cells, firstCount, marks, windowOf(s_.option), sequence_, lines_);
}

void Searcher::firstWordRuns(LeafWork& w) {
  const auto& ur = b_.unitRanges();
  auto kindOfUnit = [&](uint32_t u) { return uint8_t(u <= ur.u2 ? 0 : u <= ur.u3 ? 1 : 2); };
  std::vector<FirstRuns>& firstRuns = w.judge.sequences.firstRuns;
  constexpr size_t kMostStretches = 16;
  for (const auto& g : w.plan.groups) {
    const TermCodes& tc = w.plan.terms[g[0]];
    if (tc.any) {
      firstRuns.clear();
      break;
    }
    if (!lists_.unitsMade(tc)) {
      // A first search read the word's records alone: no record's line
      // units are kept yet, so none would tell where to look. The records
      // it reads are noted instead, for the next search to count.
      firstRuns.clear();
      w.judge.sequences.noteReads = true;
      break;
    }
    const TermLists::TermUnits& units = lists_.termUnits(tc);
    const std::vector<RecordRun>& runs = units.runs();
    // Kept with the group's list, when that is the one kept for the book.
    RunStarts* starts = units.kept ? kept_.runStarts(tc.firsts[0], *units.kept) : nullptr;
    for (size_t i = 0; i < runs.size() && firstRuns.size() <= kMostStretches; ++i) {
      const uint8_t kind = kindOfUnit(runs[i].firstUnit);
      if (i == 0 || kind != firstRuns.back().kind || runs[i].record < runs[i - 1].record)
        firstRuns.push_back(FirstRuns{&runs, i, i, i, kind, starts});
      firstRuns.back().end = i + 1;
    }
    if (firstRuns.size() > kMostStretches) {
      firstRuns.clear();
      break;
    }
  }
  SequenceLook& q = w.judge.sequences;
  q.startsKept =
      !firstRuns.empty() && std::all_of(firstRuns.begin(), firstRuns.end(), [](const FirstRuns& f) { return f.starts; });
  const TermCodes& lead = w.plan.terms[w.plan.groups[0][0]];
  q.oneGroup = w.plan.groups.size() == 1;
  q.wholeGroup = q.oneGroup && lead.wholeGroups && lead.firsts.size() == 1;
}

// The steps taken for every candidate record and every line read stay
// inline in sequenceRecord.
[[gnu::always_inline]] inline bool Searcher::lineSettles(const LeafPlan& plan, SequenceLook& q,
                                                         const SoughtCodes& sought, size_t i) {
  const RecordLines& lines = q.lines;
  const size_t from = lines.starts[i], to = lines.starts[i + 1];
  if (from == to && !sought.every()) return false;  // a line passed over: none of its codes are of interest
  if (!lines_.admitted(lines.types[i])) return false;
  if (!sought.anyIn(lines.cells, from, to)) return false;
  size_t stop = to;
  if (lines.types[i] == kText && i + 1 < lines.types.size() && lines.types[i + 1] == kText)
    stop = lines.starts[i + 2];
  std::vector<LineCell>& cells = q.cells;
  cells.assign(lines.cells.begin() + long(from), lines.cells.begin() + long(stop));
  // Kinds are looked up as the match asks for them.
  if (to > from) cells[0] = kLineTypeCell;
  if (stop > to) cells[to - from] = kLineTypeCell;
  bool all = true;
  std::vector<uint8_t>& inRecord = q.inRecord;
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    if (!inRecord[g]) inRecord[g] = groupMatches(plan, g, cells, to - from, nullptr) > 0;
    all &= inRecord[g] != 0;
  }
  return all || (!s_.rank && std::find(inRecord.begin(), inRecord.end(), 1) != inRecord.end());
}

[[gnu::always_inline]] inline void Searcher::judgeRecordLines(const LeafPlan& plan, SequenceLook& q,
                                                              const SoughtCodes& sought, uint32_t r, int topic,
                                                              uint32_t from) {
  auto readLines = [&](bool resume) { return lines_.recordLines(r, topic, q.lines, sought, resume, from); };
  for (size_t own = readLines(false), firstNew = 0;; firstNew = own, own = readLines(true)) {
    for (size_t i = firstNew; i < own; ++i)
      if (lineSettles(plan, q, sought, i)) return;
    if (!q.lines.partial) return;
  }
}

[[gnu::always_inline]] inline LineStart Searcher::firstLineOf(LeafWork& w, uint32_t r) {
  SequenceLook& q = w.judge.sequences;
  std::vector<FirstRuns>& firstRuns = q.firstRuns;
  if (firstRuns.empty()) {
    if (q.noteReads) lineUnits_.noteRead(r);
    return {};
  }
  std::array<uint32_t, 3> least{};
  std::array<RunStart*, 3> leastStart{};  // the kept start of the least unit's run (none: not kept)
  std::array<RunStarts*, 3> leastKept{};
  for (FirstRuns& f : firstRuns) {
    const std::vector<RecordRun>& runs = *f.runs;
    size_t step = 1, lo = f.at;
    while (f.at < f.end && runs[f.at].record < r) lo = f.at + 1, f.at += step, step *= 2;
    f.at = size_t(std::lower_bound(runs.begin() + long(lo), runs.begin() + long(std::min(f.at, f.end)), r,
                                   [](const RecordRun& run, uint32_t rec) { return run.record < rec; }) -
                  runs.begin());
    for (size_t k = f.at; k < f.end && runs[k].record == r; ++k)
      if (!least[f.kind] || runs[k].firstUnit < least[f.kind])
        least[f.kind] = runs[k].firstUnit, leastKept[f.kind] = f.starts,
        leastStart[f.kind] = f.starts ? f.starts->starts.data() + k : nullptr;
  }
  if (!least[0] && !least[1] && !least[2]) return {};
  // What a search worked out before: a start depends on the record's kept
  // line units and the unit alone.
  LineStart kept;
  bool startsKnown = true;
  for (uint8_t kind = 0; kind < 3 && startsKnown; ++kind) {
    if (!least[kind]) continue;
    RunStart* s = leastStart[kind];
    if (!s || s->state == RunStart::kUnknown) startsKnown = false;
    else if (s->state == RunStart::kNoLine) return {};
    else if (!kept.start || s->from < kept.from) kept = LineStart{s->from, s, leastKept[kind]};
  }
  if (startsKnown) {
    // A place the book learnt after the start was kept goes with it now.
    if (RunStart* s = kept.start; !s->at)
      if (const Book::RecordPlace* place = b_.recordPlace(r))
        s->page = place->page, s->at = place->at, s->line = place->line, s->end = place->end;
    return kept;
  }
  // One whole group whose runs' starts are kept: they are found on the
  // record's lines, unless its line units are kept. Other leaves count the
  // record's line units.
  if (q.wholeGroup && q.startsKept && !kept_.lineUnits(r)) return startsOnLines(w, r, least, leastStart, leastKept);
  if (!learningInRuns_ && lineUnits_.countsAtNextAsking(r)) learnStartsInRuns(w);
  const std::span<const LineUnit> lines = lineUnits_.recordLineUnits(r);
  // Kept line units stay as they are: what they tell is kept with the runs.
  const bool keep = kept_.lineUnits(r) != nullptr;
  const Book::RecordPlace* known = b_.recordPlace(r);
  const Book::RecordPlace place = known ? *known : Book::RecordPlace{};
  size_t first = lines.size();
  uint8_t firstKind = 3;
  bool noLine = lines.empty();
  for (uint8_t kind = 0; kind < 3; ++kind) {
    if (!least[kind]) continue;
    size_t j = 0;
    while (j < lines.size() && (lines[j].kind != kind || lines[j].last < least[kind])) ++j;
    if (RunStart* s = leastStart[kind]; s && keep) {
      if (j == lines.size()) {
        s->state = RunStart::kNoLine;
      } else {
        s->page = place.page, s->at = place.at, s->line = place.line, s->end = place.end;
        s->from = lines[j].offset, s->state = RunStart::kLine;
        // The line's bytes while the count's page is at hand, as the look
        // would keep them: no page is read for them again.
        size_t length = 0;
        if (!s->lineLength)
          if (const uint8_t* line = lineUnits_.countedLine(r, s->from, length))
            kept_.keepRunLine(*leastKept[kind], *s, line, length);
      }
    }
    if (j == lines.size()) noLine = true;  // a unit no line holds: the lines are looked at as they are
    else if (j < first) first = j, firstKind = kind;
  }
  if (noLine || first == lines.size()) return {};
  if (!keep || !leastStart[firstKind]) return LineStart{lines[first].offset};
  return LineStart{lines[first].offset, leastStart[firstKind], leastKept[firstKind]};
}

LineStart Searcher::startsOnLines(LeafWork& w, uint32_t r, const std::array<uint32_t, 3>& least,
                                  const std::array<RunStart*, 3>& leastStart,
                                  const std::array<RunStarts*, 3>& leastKept) {
  // At the record's second reading, as its line units would be counted:
  // a record read once costs no more than before.
  if (!lineUnits_.readBefore(r)) {
    lineUnits_.noteRead(r);
    return {};
  }
  if (!learningInRuns_) learnStartsInRuns(w);
  uint8_t kinds = 0;
  for (uint8_t kind = 0; kind < 3; ++kind) kinds |= uint8_t(least[kind] ? 1 << kind : 0);
  std::array<uint32_t, 3> lines{};
  // A record that cannot be read so far has no start: the look at it from
  // its first line reports what it finds, as before.
  try {
    startLines_.firstLinesOfKinds(r, firstWordCodes(w), kinds, lines, startLine_);
  } catch (const EngineError&) {
    lines = {};
  }
  const Book::RecordPlace* known = b_.recordPlace(r);
  const Book::RecordPlace place = known ? *known : Book::RecordPlace{};
  uint8_t firstKind = 3;
  bool noLine = false;
  for (uint8_t kind = 0; kind < 3; ++kind) {
    if (!least[kind]) continue;
    RunStart* s = leastStart[kind];
    if (!lines[kind]) {
      s->state = RunStart::kNoLine;
      noLine = true;
      continue;
    }
    s->page = place.page, s->at = place.at, s->line = place.line, s->end = place.end;
    s->from = uint16_t(lines[kind]), s->state = RunStart::kLine;
    if (firstKind == 3 || lines[kind] < lines[firstKind]) firstKind = kind;
  }
  if (noLine || firstKind == 3) return {};  // a unit no line holds: the lines are looked at as they are
  // The start line's bytes, as the look would keep them: no page is read
  // for them again.
  RunStart* s = leastStart[firstKind];
  if (!s->lineLength && !startLine_.empty()) kept_.keepRunLine(*leastKept[firstKind], *s, startLine_.data(), startLine_.size());
  return LineStart{s->from, s, leastKept[firstKind]};
}

// The next candidates' starts are found a few at once and their lines
// asked to load together: after other requests little of them is in the
// caches, and their loads overlap instead of each waiting in turn.
[[gnu::always_inline]] inline LineStart Searcher::startOf(LeafWork& w, uint32_t r) {
  SequenceLook& q = w.judge.sequences;
  while (q.aheadAt < q.aheadCount && q.aheadRecords[q.aheadAt] < r) ++q.aheadAt;  // candidates passed over
  if (q.aheadAt < q.aheadCount && q.aheadRecords[q.aheadAt] == r) return q.ahead[q.aheadAt++];
  q.aheadAt = q.aheadCount = 0;
  for (uint32_t x = r; x <= w.T && q.aheadCount < SequenceLook::kAhead; x = nextSetBit(w.cand.all, x + 1, w.T))
    q.aheadRecords[q.aheadCount++] = x;
  // Starts kept with the runs lie in the runs' order: the records' places
  // and line units are asked for only where they are not.
  if (!q.startsKept) {
    const SearchCache& kept = kept_;
    for (size_t i = 0; i < q.aheadCount; ++i) b_.prefetchPlace(q.aheadRecords[i]), kept.prefetchLineUnits(q.aheadRecords[i]);
    for (size_t i = 0; i < q.aheadCount; ++i)
      if (const LineUnit* lines = kept.lineUnits(q.aheadRecords[i])) __builtin_prefetch(lines);
  }
  for (size_t i = 0; i < q.aheadCount; ++i) q.ahead[i] = firstLineOf(w, q.aheadRecords[i]);
  for (size_t i = 0; i < q.aheadCount; ++i) {
    const RunStart* kept = q.ahead[i].start;
    if (kept && kept->lineLength) __builtin_prefetch(q.ahead[i].kept->lines.data() + kept->lineAt);
    else if (kept && kept->at) b_.prefetchText(kept->page, kept->at, kept->end, q.ahead[i].from);
    else b_.prefetchRecord(q.aheadRecords[i], q.ahead[i].from);
  }
  return q.ahead[q.aheadAt++];
}

bool Searcher::sequenceRecord(LeafWork& w, uint32_t r, int topic) {
  LineJudging& j = w.judge;
  SequenceLook& q = j.sequences;
  std::fill(q.inRecord.begin(), q.inRecord.end(), 0);
  const LineStart at = startOf(w, r);
  // Mostly the line of the first word settles the record at once.
  const bool judged = at.from && !j.sought.every() && firstLineSettles(r, topic, at, w.plan, q.inRecord);
  if (!judged) {
    std::fill(q.inRecord.begin(), q.inRecord.end(), 0);
    judgeRecordLines(w.plan, q, j.sought, r, topic, at.from ? lookStart(w, r, topic, at) : 0);
  }
  bool verified = false;
  for (size_t g = 0; g < w.plan.groups.size(); ++g) j.found[g] += q.inRecord[g], verified |= q.inRecord[g] != 0;
  return verified;
}

}  // namespace vmkwam
