// Format 3: a record's lines with the units the writer numbers them by,
// kept for the book so that a sequence's look starts at the line that may
// hold its first word.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "book/book.h"
#include "book/cursor.h"
#include "search/search_cache.h"

namespace vmkwam {

class LineUnits {
 public:
  explicit LineUnits(Book& b) : b_(b), kept_(SearchCache::of(b)) {}

  // The lines of record r with their units, kept for the book (empty: not
  // kept yet, or the record's units cannot be told by line).
  std::span<const LineUnit> recordLineUnits(uint32_t r);
  // Notes record r read, as recordLineUnits does at its first reading, so
  // that the next search that asks for its line units counts them.
  void noteRead(uint32_t r) { kept_.noteRead(r); }

 private:
  // The units the sentence end at cell c of a text line's n cells adds
  // before the words after it (0: none there).
  uint32_t unitsAfter(const uint32_t* codes, size_t n, size_t c) const {
    if (c == 1 || !endsSentence(codes[c])) return 0;
    return c + 1 == n ? 1 : codes[c + 1] != sentenceStart() ? 2 : 0;
  }
  uint32_t sentenceStart() const { return uint32_t(b_.header().t1) << 8; }
  bool endsSentence(uint32_t code) const {
    const uint32_t* ends = b_.sentenceEnds();
    return code == sentenceStart() + 2 || code == ends[0] || code == ends[1] || code == ends[2];
  }
  // Counts the units of record r's lines as the writer numbers them; false
  // when the count does not end where the next record's units begin.
  bool countLineUnits(uint32_t r, std::vector<LineUnit>& lines);

  Book& b_;
  SearchCache& kept_;  // where the lines are kept
  Cursor at_{b_};  // where the count stands
  std::vector<LineUnit> counted_;  // a record's lines as counted, before they are kept
};

}  // namespace vmkwam
