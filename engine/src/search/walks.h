// The walks over a search's result: hit topics (located or not), hit
// lines, hit masks and the marks of lines read. An entry builds one for
// each step of a walk, over the cursor of the entry's handle: it holds no
// table and builds none. A walk reads with a cursor of its own and leaves
// the handle's where the entry leaves the book (at the hit).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "book/book.h"
#include "book/cursor.h"
#include "search/line_reader.h"
#include "search/search.h"

namespace vmkwam {

class HitWalk {
 public:
  HitWalk(Cursor& at, Search& s) : at_(at), b_(at.book()), s_(s), lines_(b_, s.focus) {}

  int nextTopic(bool first, bool locate);
  // The step of a walk that leaves the book at the topic's start: it needs
  // no HitWalk, nor the line kinds one reaches.
  static int nextTopicUnlocated(Cursor& at, Search& s, bool first);
  // A later unlocated step in place, its entry's checks done: the next
  // stop listed, the cursor left at its topic's start. False when the stops
  // are not listed, all handed out or the next is lost: nextTopicUnlocated
  // answers those.
  static bool standAtNextListed(Cursor& at, Search& s) {
    if (!s.stopsListed || s.walkAt >= s.stops.size()) [[unlikely]]
      return false;
    const Search::WalkStop& w = s.stops[s.walkAt];
    if (w.lost) [[unlikely]]
      return false;
    at.standAtTopic(w.topic, w.first);
    ++s.walkAt;
    return true;
  }
  int nextHitLine(bool thisTopicOnly);
  int hitMask(uint8_t* mask, size_t size, uint8_t value);
  // Marks the cells of the line just read: each cell after the first whose
  // code the search marked gets the index of its first code-list entry.
  void markReadLine();

 private:
  // Lists the search's stops once (Search::stops), as the walk's steps
  // pass them: a table that cannot be read raises, and the next step
  // lists them again.
  static void listStops(Book& b, Search& s);
  // The next stop handed out: 0 with the cursor at its topic, 1 past the
  // last (a walk in topic order starting again at the next step), or
  // kHitTopicLost; a located step passes a lost stop, an unlocated one
  // answers it again.
  static int nextStop(Cursor& at, Search& s, bool first, bool passLost);
  // Whether the search's request holds on the cells: its leaves' groups
  // matched from the first `firstCount` cells; marks the cells of each
  // match when `marks` is given (then every match is sought).
  bool lineHits(int16_t node, const std::vector<LineCell>& cells, size_t firstCount, std::vector<uint8_t>* marks);
  // Whether the line `at` read last is a hit line; `marks` as lineHits.
  bool verifyLine(const Cursor& at, std::vector<uint8_t>* marks);
  // Whether a leaf of the request has a group of more than one term.
  bool holdsSequence() const;
  // Read by `reading` from the topic's start on: the number of the line
  // after the topic's first hit line (0: none), as the search judged its
  // records: a line of a record in the search's set, of a type the focus
  // admits, on whose cells the request holds, a sequence starting there
  // going on into the next text line of the topic.
  uint32_t firstHitLine(Cursor& reading);

  Cursor& at_;  // the handle's
  Book& b_;
  Search& s_;
  LineReader lines_;
  SequenceScratch sequence_;  // the cells of a match (sequence_match.h)
};

}  // namespace vmkwam
