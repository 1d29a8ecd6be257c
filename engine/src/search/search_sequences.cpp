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

bool Searcher::firstLineSettles(uint32_t r, int topic, uint32_t from, const LeafPlan& plan,
                                std::vector<uint8_t>& inRecord) {
  std::array<uint32_t, 254> codes;
  size_t n = 0;
  // Anything unusual is left to the look, which reports it as before.
  try {
    b_.positionAtRecord(r);
    b_.setTopic(topic);
    const Position& pos = b_.position();
    if (from < pos.nextLine || from >= pos.recordEnd) return false;
    const Book::TextPage text(b_, pos.page);
    const uint8_t* p = text.p;
    const uint32_t used = be16(p + 2);
    if (used > kPageSize || pos.recordEnd > used) return false;
    uint32_t at = from;
    const uint32_t len = prefixNumber(p, at, pos.recordEnd, kLinePastRecord);
    const uint32_t end = at + len;
    if (end > pos.recordEnd || at == end) return false;
    const LineCodes lineCodes = b_.lineCodes();
    uint8_t type = kText;
    while (at < end) {
      if (n == codes.size()) return false;
      const Code c = lineCodes.next(p, at, end);
      if (n == 0) type = b_.classOf(c);
      codes[n++] = fullCode(b_, c);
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

int Searcher::groupMatches(const LeafPlan& plan, size_t g, const std::vector<LineCell>& cells, size_t firstCount,
                           std::vector<uint8_t>* marks) {
  // path_ is kept: a search asks for every candidate line.
  return vmkwam::groupMatches(plan, g, cells, firstCount, marks, windowOf(s_.option), path_, lines_);
}

void Searcher::firstWordRuns(LeafWork& w) {
  const auto& ur = b_.unitRanges();
  auto kindOfUnit = [&](uint32_t u) { return uint8_t(u <= ur.u2 ? 0 : u <= ur.u3 ? 1 : 2); };
  std::vector<FirstRuns>& firstRuns = w.firstRuns;
  constexpr size_t kMostStretches = 16;
  for (const auto& g : w.plan.groups) {
    const TermCodes& tc = w.plan.terms[g[0]];
    if (tc.any) {
      firstRuns.clear();
      break;
    }
    const std::vector<RecordRun>& runs = lists_.termUnits(tc).runs();
    for (size_t i = 0; i < runs.size() && firstRuns.size() <= kMostStretches; ++i) {
      const uint8_t kind = kindOfUnit(runs[i].firstUnit);
      if (i == 0 || kind != firstRuns.back().kind || runs[i].record < runs[i - 1].record)
        firstRuns.push_back(FirstRuns{&runs, i, i, i, kind});
      firstRuns.back().end = i + 1;
    }
    if (firstRuns.size() > kMostStretches) {
      firstRuns.clear();
      break;
    }
  }
}

// The steps taken for every candidate record and every line read stay
// inline in sequenceRecord.
[[gnu::always_inline]] inline bool Searcher::lineOfInterest(const LeafWork& w, size_t from, size_t to) const {
  if (w.anyWord) return true;
  for (size_t k = from; k < to; ++k) {
    uint32_t c = w.lines.cells[k].code;
    if (c < 0x10000 ? (w.interesting[c / 8] >> (c % 8)) & 1 : w.wideInteresting.count(c) > 0) return true;
  }
  return false;
}

[[gnu::always_inline]] inline bool Searcher::lineSettles(LeafWork& w, size_t i) {
  const RecordLines& lines = w.lines;
  const size_t from = lines.starts[i], to = lines.starts[i + 1];
  if (from == to && !w.anyWord) return false;  // a line passed over: none of its codes are of interest
  if (!lines_.admitted(lines.types[i])) return false;
  if (!lineOfInterest(w, from, to)) return false;
  size_t stop = to;
  if (lines.types[i] == kText && i + 1 < lines.types.size() && lines.types[i + 1] == kText)
    stop = lines.starts[i + 2];
  std::vector<LineCell>& cells = w.cells;
  cells.assign(lines.cells.begin() + long(from), lines.cells.begin() + long(stop));
  // Kinds are looked up as the match asks for them.
  if (to > from) cells[0] = kLineTypeCell;
  if (stop > to) cells[to - from] = kLineTypeCell;
  bool all = true;
  for (size_t g = 0; g < w.plan.groups.size(); ++g) {
    if (!w.inRecord[g]) w.inRecord[g] = groupMatches(w.plan, g, cells, to - from, nullptr) > 0;
    all &= w.inRecord[g] != 0;
  }
  return all || (!s_.rank && std::find(w.inRecord.begin(), w.inRecord.end(), 1) != w.inRecord.end());
}

[[gnu::always_inline]] inline void Searcher::judgeRecordLines(LeafWork& w, uint32_t r, int topic, uint32_t from) {
  auto readLines = [&](bool resume) {
    return w.anyWord ? lines_.recordLines(r, topic, w.lines, w.everything, w.noWide, w.everything, resume, from, true)
                     : lines_.recordLines(r, topic, w.lines, w.interesting, w.wideInteresting, *w.looked, resume, from);
  };
  for (size_t own = readLines(false), firstNew = 0;; firstNew = own, own = readLines(true)) {
    for (size_t i = firstNew; i < own; ++i)
      if (lineSettles(w, i)) return;
    if (!w.lines.partial) return;
  }
}

[[gnu::always_inline]] inline uint32_t Searcher::firstLineOf(LeafWork& w, uint32_t r) {
  if (w.firstRuns.empty()) return 0;
  std::array<uint32_t, 3> least{};
  for (FirstRuns& f : w.firstRuns) {
    const std::vector<RecordRun>& runs = *f.runs;
    size_t step = 1, lo = f.at;
    while (f.at < f.end && runs[f.at].record < r) lo = f.at + 1, f.at += step, step *= 2;
    f.at = size_t(std::lower_bound(runs.begin() + long(lo), runs.begin() + long(std::min(f.at, f.end)), r,
                                   [](const RecordRun& run, uint32_t rec) { return run.record < rec; }) -
                  runs.begin());
    for (size_t k = f.at; k < f.end && runs[k].record == r; ++k)
      if (!least[f.kind] || runs[k].firstUnit < least[f.kind]) least[f.kind] = runs[k].firstUnit;
  }
  if (!least[0] && !least[1] && !least[2]) return 0;
  const std::vector<LineUnit>* lines = lines_.recordLineUnits(r);
  if (!lines) return 0;
  size_t first = lines->size();
  for (uint8_t kind = 0; kind < 3; ++kind) {
    if (!least[kind]) continue;
    size_t j = 0;
    while (j < lines->size() && ((*lines)[j].kind != kind || (*lines)[j].last < least[kind])) ++j;
    if (j == lines->size()) return 0;  // a unit no line holds: the lines are looked at as they are
    first = std::min(first, j);
  }
  return first < lines->size() ? (*lines)[first].offset : 0;
}

bool Searcher::sequenceRecord(LeafWork& w, uint32_t r, int topic) {
  std::fill(w.inRecord.begin(), w.inRecord.end(), 0);
  // The next candidate's first bytes load while this one is read.
  b_.prefetchRecord(nextSetBit(w.all, r + 1, w.T));
  const uint32_t from = firstLineOf(w, r);
  // Mostly the line of the first word settles the record at once.
  const bool judged = from && !w.anyWord && firstLineSettles(r, topic, from, w.plan, w.inRecord);
  if (!judged) {
    std::fill(w.inRecord.begin(), w.inRecord.end(), 0);
    judgeRecordLines(w, r, topic, from);
  }
  bool verified = false;
  for (size_t g = 0; g < w.plan.groups.size(); ++g) w.found[g] += w.inRecord[g], verified |= w.inRecord[g] != 0;
  return verified;
}

}  // namespace vmkwam
