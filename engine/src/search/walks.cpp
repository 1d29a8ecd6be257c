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
      any |= groupMatches(plan, g, cells, firstCount, marks, windowOf(s_.option), sequence_, lines_) > 0;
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

bool HitWalk::verifyLine(const Cursor& at, std::vector<uint8_t>* marks) {
  if (!s_.recordSet(at.position().record) || !lines_.admitted(at.position().type)) return false;
  std::vector<LineCell> cells;
  lines_.toLineCells(at.lastCells(), cells);
  if (marks) marks->assign(cells.size(), 0);
  return lineHits(s_.query.root, cells, cells.size(), marks);
}

void HitWalk::markReadLine() {
  s_.hitLine = false;
  at_.clearHitWords();
  if (!s_.recordSet(at_.position().record) || !lines_.admitted(at_.position().type)) return;
  if (s_.codeIndex.empty() && !s_.codeList.empty()) {
    for (size_t k = 0; k < s_.codeList.size() && k <= 0xFFFF; ++k)
      s_.codeIndex.emplace_back(s_.codeList[k].code, uint16_t(k));
    std::stable_sort(s_.codeIndex.begin(), s_.codeIndex.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const auto& cells = at_.lastCells();
  for (size_t c = 1; c < cells.size(); ++c) {
    const uint32_t code = fullCode(b_, cells[c].code);
    auto it = std::lower_bound(s_.codeIndex.begin(), s_.codeIndex.end(), code,
                               [](const auto& e, uint32_t v) { return e.first < v; });
    if (it == s_.codeIndex.end() || it->first != code) continue;
    at_.markHitWord(c, int16_t(it->second));
  }
}

int HitWalk::nextHitLine(bool thisTopicOnly) {
  if (at_.position().topic < 0) return 1;
  // Read from where the handle stands; it moves only to a hit line, and
  // keeps what was read last, as its own reads would leave it.
  Cursor walk = at_.forkReading();
  bool hit = false;
  struct HandBack {
    Cursor &to, &from;
    bool& hit;
    ~HandBack() { to.handBack(from, hit); }
  } handBack{at_, walk, hit};
  const uint32_t T = b_.recordCount();
  std::u16string text;
  int topic = walk.position().topic;
  for (;;) {
    while (walk.getLine(text, 0) == 0)
      if (verifyLine(walk, nullptr)) return hit = true, 0;
    if (thisTopicOnly) break;
    // The next topic with a set record.
    uint32_t r = b_.topicFirstRecord(topic + 1);
    r = nextSetBit(s_.records, r, T);
    if (r > T) break;
    const int next = b_.topicOfRecord(r);
    if (next <= topic || !walk.makeCurrent(next, true)) break;
    topic = next;
  }
  return 1;
}

void HitWalk::listStops(Book& b, Search& s) {
  if (s.stopsListed) [[likely]]
    return;
  // A hit a stop: a common word's list keeps its memory for the thread's
  // next walk, whose fresh pages would cost more than listing them.
  std::vector<Search::WalkStop> stops = borrowList<Search::WalkStop>();
  const int last = b.lastTopic();
  // What makeCurrent(t, true, true) finds for topic t.
  auto stopAt = [&](int64_t t) {
    Search::WalkStop w;
    if (t < 0 || t > last) return w.lost = true, w;
    w.topic = uint16_t(t);
    const uint32_t first = b.topicFirstRecord(int(t));
    if (first >= 1 && first <= b.recordCount() && first < b.topicFirstRecord(int(t) + 1)) w.first = first;
    return w;
  };
  // Ranked, the hits in their order. A leaf's hits, unranked, are the
  // topics of its records in topic order, one each: when each topic's
  // records are one span they are the topics the record set gives, and
  // the bits need not be walked again.
  if (s.rank || (s.query.nodes[size_t(s.query.root)].kind == kLeaf && b.topicsInRecordOrder())) {
    stops.reserve(s.hits.size());
    for (const Hit& h : s.hits) stops.push_back(stopAt(h.topic));
  } else {
    // From each hit record's topic on past that topic's records. The
    // topics' first records come from the table's flat copy when an
    // earlier look-up made it, as topicFirstRecord gives them.
    const uint32_t T = b.recordCount();
    const uint16_t* firsts = b.topicFirsts();
    const size_t n = firsts ? b.topicCount() : 0;
    auto firstOf = [&](int t) { return firsts && t >= 1 && size_t(t) <= n ? firsts[t - 1] : b.topicFirstRecord(t); };
    stops.reserve(s.hits.size());
    // A topic right after the one before starts where that one ended: its
    // first record is the `next` found for that one.
    int before = -2;
    uint32_t beforeNext = 0;
    for (uint32_t r = 1; (r = nextSetBit(s.records, r, T)) <= T;) {
      const int topic = b.topicOfRecord(r);
      const uint32_t next = firstOf(topic + 1);
      Search::WalkStop w;
      if (topic > last) {
        w.lost = true;
      } else {
        w.topic = uint16_t(topic);
        const uint32_t first = topic == before + 1 ? beforeNext : firstOf(topic);
        if (first >= 1 && first <= T && first < next) w.first = first;
      }
      stops.push_back(w);
      before = topic, beforeNext = next;
      r = std::max(next, r + 1);
    }
  }
  returnList(s.stops);
  s.stops = std::move(stops);
  s.stopsListed = true;
}

int HitWalk::nextStop(Cursor& at, Search& s, bool first, bool passLost) {
  if (first) s.walkAt = 0;
  if (s.walkAt >= s.stops.size()) {
    if (!s.rank) s.walkAt = 0;
    return 1;
  }
  const Search::WalkStop& w = s.stops[s.walkAt];
  if (w.lost) return s.walkAt += passLost, kHitTopicLost;
  at.standAtTopic(w.topic, w.first);
  ++s.walkAt;
  return 0;
}

int HitWalk::nextTopicUnlocated(Cursor& at, Search& s, bool first) {
  listStops(at.book(), s);
  return nextStop(at, s, first, false);
}

int HitWalk::nextTopic(bool first, bool locate) {
  if (!locate) return nextTopicUnlocated(at_, s_, first);
  // The walk's cursor passes the topic before its lines are read: a topic
  // that cannot be made current or read, or holds no hit line, answers
  // once, and the next step goes on to the next hit topic.
  listStops(b_, s_);
  if (const int code = nextStop(at_, s_, first, true)) return code;
  // The topic's lines are read with the walk's own cursor; the handle's
  // stays at the topic's start until the hit line is known, and keeps
  // what was read last, as its own reads would leave it.
  uint32_t next = 0;
  {
    Cursor reading = at_.forkReading();
    struct HandBack {
      Cursor &to, &from;
      ~HandBack() { to.handBack(from, false); }
    } handBack{at_, reading};
    next = firstHitLine(reading);
  }
  if (!next) raise(kHitNotVerified);
  // Left before the hit line, so that the next read returns it.
  while (at_.position().line + 1 < next) at_.stepLine();
  return 0;
}

bool HitWalk::holdsSequence() const {
  for (const LeafPlan& plan : s_.plans)
    for (const auto& g : plan.groups)
      if (g.size() > 1) return true;
  return false;
}

uint32_t HitWalk::firstHitLine(Cursor& reading) {
  const bool sequences = holdsSequence();
  std::u16string text;
  std::vector<LineCell> cells, more;
  std::vector<Cell> after;
  while (reading.getLine(text, 0) == 0) {
    const Position at = reading.position();
    if (!s_.recordSet(at.record) || !lines_.admitted(at.type)) continue;
    lines_.toLineCells(reading.lastCells(), cells);
    const size_t own = cells.size();
    if (lineHits(s_.query.root, cells, own, nullptr)) return at.line;
    if (!sequences || at.type != kText) continue;
    // A sequence may go on into the next text line of the topic, as the
    // search found it; it counts for this line.
    Cursor ahead = reading.fork();
    const bool textFollows = ahead.readLine(after) == 0 && ahead.position().type == kText;
    if (!textFollows) continue;
    lines_.toLineCells(after, more);
    cells.insert(cells.end(), more.begin(), more.end());
    if (lineHits(s_.query.root, cells, own, nullptr)) return at.line;
  }
  return 0;
}

int HitWalk::hitMask(uint8_t* mask, size_t size, uint8_t value) {
  const size_t len = at_.lastLineLength();
  mask[0] = uint8_t(len & 0xFF);
  if (value == 0) {
    for (size_t i = 1; i <= len && i < size; ++i) mask[i] = 0;
    value = 1;
  }
  std::vector<uint8_t> marks;
  if (!verifyLine(at_, &marks)) return 1;
  const auto& cells = at_.lastCells();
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
