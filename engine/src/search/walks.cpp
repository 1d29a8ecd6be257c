// The walks over a search's result (HitWalk): hit topics (located or
// not), hit lines, hit masks, the marks of lines read, and format-3 hits
// located by their unit.
#include "search/walks.h"

#include <algorithm>

#include "session/errors.h"
#include "search/search_sets.h"
#include "search/sequence_match.h"

namespace vmkwam {

bool HitWalk::lineHits(int16_t node, const std::vector<LineCell>& cells, size_t firstCount,
                       std::vector<uint8_t>* marks) {
  const QueryNode& n = s_.query.nodes[size_t(node)];
  if (n.kind == kLeaf) {
    const LeafPlan& plan = s_.plans[size_t(node)];
    bool any = false;
    for (size_t g = 0; g < plan.groups.size(); ++g) {
      any |= groupMatches(plan, g, cells, firstCount, marks, windowOf(s_.option), path_, lines_) > 0;
      if (any && !marks) return true;
    }
    return any;
  }
  int16_t left = n.child, right = s_.query.nodes[size_t(left)].next;
  bool l = lineHits(left, cells, firstCount, marks);
  if (n.kind == kNot) return l;
  if (l && !marks) return true;
  bool r = lineHits(right, cells, firstCount, marks);
  return l || r;
}

bool HitWalk::verifyCurrentLine(std::vector<uint8_t>* marks) {
  if (!s_.recordSet(b_.position().record) || !lines_.admitted(b_.position().type)) return false;
  std::vector<LineCell> cells;
  lines_.toLineCells(b_.lastCells(), cells);
  if (marks) marks->assign(cells.size(), 0);
  return lineHits(s_.query.root, cells, cells.size(), marks);
}

void HitWalk::markReadLine() {
  s_.hitLine = false;
  b_.clearHitWords();
  if (!s_.recordSet(b_.position().record) || !lines_.admitted(b_.position().type)) return;
  if (s_.codeIndex.empty() && !s_.codeList.empty()) {
    for (size_t k = 0; k < s_.codeList.size() && k <= 0xFFFF; ++k)
      s_.codeIndex.emplace_back(s_.codeList[k].code, uint16_t(k));
    std::stable_sort(s_.codeIndex.begin(), s_.codeIndex.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const auto& cells = b_.lastCells();
  for (size_t c = 1; c < cells.size(); ++c) {
    const uint32_t code = fullCode(b_, cells[c].code);
    auto it = std::lower_bound(s_.codeIndex.begin(), s_.codeIndex.end(), code,
                               [](const auto& e, uint32_t v) { return e.first < v; });
    if (it == s_.codeIndex.end() || it->first != code) continue;
    b_.markHitWord(c, int16_t(it->second));
  }
}

int HitWalk::nextHitLine(bool thisTopicOnly) {
  Position kept = b_.position();
  if (kept.topic < 0) return 1;
  const uint32_t T = b_.recordCount();
  std::u16string text;
  int topic = kept.topic;
  for (;;) {
    while (b_.getLine(text, 0) == 0)
      if (verifyCurrentLine(nullptr)) return 0;
    if (thisTopicOnly) break;
    // The next topic with a set record.
    uint32_t r = b_.topicFirstRecord(topic + 1);
    r = nextSetBit(s_.records, r, T);
    if (r > T) break;
    const int next = b_.topicOfRecord(r);
    if (next <= topic || !b_.makeCurrent(next, true)) break;
    topic = next;
  }
  b_.restorePosition(kept);
  return 1;
}

int HitWalk::currentTopic(Book& b, Search& s, bool first, int& topic, uint32_t& found) {
  const uint32_t T = b.recordCount();
  found = 0;
  if (s.rank) {
    if (first) s.cursor = 0;
    if (s.cursor >= s.hits.size()) return 1;
    topic = int(s.hits[s.cursor].topic);
  } else {
    if (first) s.recordCursor = 0;
    uint32_t r = std::max<uint32_t>(1, s.recordCursor);
    r = nextSetBit(s.records, r, T);
    if (r > T) {
      s.recordCursor = 0;
      return 1;
    }
    found = r;
    topic = b.topicOfRecord(r);
  }
  // Its first record's page is read by the first line read, if any.
  if (topic > b.lastTopic() || !b.makeCurrent(topic, true, true)) return kHitTopicLost;
  return 0;
}

void HitWalk::passTopic(Book& b, Search& s, int topic, uint32_t found) {
  if (s.rank) ++s.cursor;
  else s.recordCursor = std::max(b.topicFirstRecord(topic + 1), found + 1);
}

int HitWalk::nextTopicUnlocated(Book& b, Search& s, bool first) {
  int topic = 0;
  uint32_t found = 0;
  if (const int code = currentTopic(b, s, first, topic, found)) return code;
  passTopic(b, s, topic, found);
  return 0;
}

int HitWalk::nextTopic(bool first, bool locate) {
  if (!locate) return nextTopicUnlocated(b_, s_, first);
  int topic = 0;
  uint32_t found = 0;
  if (const int code = currentTopic(b_, s_, first, topic, found)) return code;
  if (locate && s_.rank && s_.option == 4 && b_.format() == 3) {
    const Hit& hit = s_.hits[s_.cursor];
    const int code = locateUnit(b_, topic, b_.recordOfUnit(hit.position), hit.position);
    if (code) raise(code);
    Position before = b_.position();
    b_.readLine();
    std::u16string text;
    b_.assemble(0, text);
    const bool verified = verifyCurrentLine(nullptr);
    b_.restorePosition(before);
    if (!verified) raise(kHitNotVerified);
  } else if (locate) {
    Position start = b_.position();
    if (nextHitLine(true) != 0) raise(kHitNotVerified);
    // Left before the hit line, so that the next read returns it.
    Position at = b_.position();
    b_.restorePosition(start);
    while (b_.position().line + 1 < at.line) b_.stepLine();
  }
  passTopic(b_, s_, topic, found);
  return 0;
}

// Format 3: the line of topic t, record r that holds unit u. The units a
// line adds for the sought kind are counted from the record's entry in the
// unit table; a text line adds one and then its sentence units. The book is
// left before that line. 0 or a code.
int locateUnit(Book& b, int t, uint32_t r, uint32_t u) {
  const auto& ur = b.unitRanges();
  if (u > ur.u4 || r == 0) return kUnitNotFound;
  if (u <= ur.u1) return kUnitFirstRange;
  const uint8_t kind = u <= ur.u2 ? kSI : u <= ur.u3 ? kST : kText;
  if (!b.makeCurrent(t, true)) return kHitTopicLost;
  if (r < b.topicFirstRecord(t) || r >= b.topicFirstRecord(t + 1) || r > b.recordCount()) return kRecordNotReachable;
  // The records before r are passed line by line: the line number stays
  // true for the reads and the topic look-ups that follow.
  if (!b.passRecordsTo(r)) return kRecordNotReachable;
  const int64_t start = b.firstUnitOf(r, kind);
  if (start < 0) return kRecordNotReachable;
  uint64_t f = uint64_t(start);
  const uint32_t s0 = uint32_t(b.header().t1) << 8, s1 = s0 + 2;
  const uint32_t* ends = b.sentenceEnds();
  std::vector<Cell> cells;
  for (;;) {
    Position before = b.position();
    if (b.readLine(cells) != 0) return kUnitNotFound;  // no further line
    const uint8_t h = b.position().type;
    if (h == kText) b.countTextLine();  // as a step over the line counts it
    bool sought = false;
    uint32_t add = 0;
    switch (h) {
      case kSI: add = kind == kSI ? 3 : 0, sought = kind == kSI; break;
      case kST: add = kind == kST ? 3 : kind == kText ? 2 : 0, sought = kind == kST; break;
      case kSH: add = kind == kST ? 3 : kind == kText ? 2 : 0, sought = kind == kST; break;
      case kSR: add = kind == kText ? 3 : 0, sought = kind == kText; break;
      case kText:
        if (kind != kText) break;
        ++f;
        for (size_t i = 0; i < cells.size(); ++i) {
          if (f == u) {
            b.restorePosition(before);
            return 0;
          }
          const uint32_t code = fullCode(b, cells[i].code);
          if (i == 1 || (code != s1 && code != ends[0] && code != ends[1] && code != ends[2])) continue;
          if (i + 1 == cells.size()) f += 1;
          else if (fullCode(b, cells[i + 1].code) != s0) f += 2;
        }
        if (f > u) return kUnitNotFound;
        continue;
      default: continue;  // control lines have no units
    }
    f += add;
    if (f == u && sought) {
      b.restorePosition(before);
      return 0;
    }
    if (f > u) return kUnitNotFound;
  }
}

int HitWalk::hitMask(uint8_t* mask, size_t size, uint8_t value) {
  const size_t len = b_.lastLineLength();
  mask[0] = uint8_t(len & 0xFF);
  if (value == 0) {
    for (size_t i = 1; i <= len && i < size; ++i) mask[i] = 0;
    value = 1;
  }
  std::vector<uint8_t> marks;
  if (!verifyCurrentLine(&marks)) return 1;
  const auto& cells = b_.lastCells();
  bool any = false;
  for (size_t c = 0; c < cells.size() && c < marks.size(); ++c) {
    if (!marks[c]) continue;
    any = true;
    for (size_t k = 0; k < cells[c].length; ++k) {
      size_t at = size_t(1) + cells[c].column + k;
      if (at < size) mask[at] = value;
    }
  }
  return any ? 0 : 1;
}

}  // namespace vmkwam
