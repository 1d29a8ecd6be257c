// Format 3: a record's lines with the units the writer numbers them by,
// kept for the book so that a sequence's look starts at the line that may
// hold its first word.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "book/book.h"
#include "book/cursor.h"
#include "search/search_cache.h"

namespace vmkwam {

class LineUnits {
 public:
  explicit LineUnits(Book& b) : b_(b), kept_(SearchCache::of(b)), marked_(markedCodes(b)) {}

  // The lines of record r with their units, kept for the book (empty: not
  // kept yet, or the record's units cannot be told by line).
  std::span<const LineUnit> recordLineUnits(uint32_t r);
  // Notes record r read, as recordLineUnits does at its first reading, so
  // that the next search that asks for its line units counts them.
  void noteRead(uint32_t r) { kept_.noteRead(r); }

 private:
  // What a line's code tells the count: whether it ends a sentence, and
  // whether it is the sentence start, by the code it stands for. Most
  // words lie outside the few codes that do: one compare tells.
  static constexpr uint8_t kEndsSentence = 1, kStartsSentence = 2;
  uint8_t sentenceMarks(const Code& c) {
    if (c.width != 1) return c.value - marked_.low > marked_.span ? 0 : marksOf(c.value);
    uint8_t& m = oneByteMarks_[c.value & 0xFF];
    if (m == kUnknownMarks) m = marksOf(b_.expandOneByte(uint8_t(c.value)));
    return m;
  }
  uint8_t marksOf(uint32_t code) const {
    const uint32_t* ends = marked_.ends;
    const bool endsSentence = code == ends[0] || code == ends[1] || code == ends[2] || code == ends[3];
    return uint8_t((endsSentence ? kEndsSentence : 0) | (code == marked_.start ? kStartsSentence : 0));
  }
  // The codes sentenceMarks tells apart: the sentence start, the codes
  // that end a sentence, and the span they lie in.
  struct MarkedCodes {
    uint32_t start = 0, ends[4] = {}, low = 0, span = 0;
  };
  static MarkedCodes markedCodes(const Book& b);
  // Counts the units of record r's lines as the writer numbers them; false
  // when the count does not end where the next record's units begin.
  bool countLineUnits(uint32_t r, std::vector<LineUnit>& lines);

  Book& b_;
  SearchCache& kept_;  // where the lines are kept
  const MarkedCodes marked_;
  Cursor at_{b_};  // where the count stands
  std::vector<LineUnit> counted_;  // a record's lines as counted, before they are kept
  // sentenceMarks of each one-byte code, looked up as they are met.
  static constexpr uint8_t kUnknownMarks = 0xFF;
  std::array<uint8_t, 256> oneByteMarks_ = [] {
    std::array<uint8_t, 256> a;
    a.fill(kUnknownMarks);
    return a;
  }();
};

}  // namespace vmkwam
