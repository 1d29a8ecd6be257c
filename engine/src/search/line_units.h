// Format 3: a record's lines with the units the writer numbers them by,
// kept for the book so that a sequence's look starts at the line that may
// hold its first word.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "book/book.h"
#include "book/cursor.h"
#include "search/search_cache.h"

namespace vmkwam {

class LineUnits {
 public:
  explicit LineUnits(Book& b)
      : b_(b), kept_(SearchCache::of(b)), marked_(markedCodes(b)), leads_(leadsOf(b, marked_)) {}

  // The lines of record r with their units, kept for the book (empty: not
  // kept yet, or the record's units cannot be told by line).
  std::span<const LineUnit> recordLineUnits(uint32_t r);
  // Notes record r read, as recordLineUnits does at its first reading, so
  // that the next search that asks for its line units counts them.
  void noteRead(uint32_t r) { kept_.noteRead(r); }
  // Whether record r was noted read before (its next reading is its second).
  bool readBefore(uint32_t r) const {
    const std::vector<uint8_t>& read = kept_.recordsRead();
    return r / 8 < read.size() && (read[r / 8] & (0x80 >> (r % 8)));
  }
  // Whether recordLineUnits would count record r's line units now: read
  // before, and not kept.
  bool countsAtNextAsking(uint32_t r) const { return !kept_.lineUnits(r) && readBefore(r); }
  // Text pages are read through `run` while it is on.
  void readThrough(PageRun* run) { at_.readThrough(run); }
  // The bytes of the line at `offset` of the record that recordLineUnits
  // counted last, r: null unless it counted r just now (its page is at
  // hand until the next count) and the line is one of its lines, whole and
  // not empty; `length` receives the line's length.
  const uint8_t* countedLine(uint32_t r, uint16_t offset, size_t& length) const;

 private:
  // What a line's code tells the count: whether it ends a sentence, and
  // whether it is the sentence start, by the code it stands for.
  static constexpr uint8_t kEndsSentence = 1, kStartsSentence = 2;
  uint8_t sentenceMarks(const Code& c);
  uint8_t marksOf(uint32_t code) const {
    const uint32_t* ends = marked_.ends;
    const bool endsSentence = code == ends[0] || code == ends[1] || code == ends[2] || code == ends[3];
    return uint8_t((endsSentence ? kEndsSentence : 0) | (code == marked_.start ? kStartsSentence : 0));
  }
  // The codes sentenceMarks tells apart: the sentence start and the codes
  // that end a sentence.
  struct MarkedCodes {
    uint32_t start = 0, ends[4] = {};
  };
  static MarkedCodes markedCodes(const Book& b);
  // By a code's first byte: the code's width (kWidth), and kMaybe where the
  // code may be a marked one (the lead of one, or a one-byte code whose
  // word is not looked at yet). Most words are passed over by their width.
  static constexpr uint8_t kWidth = 3, kMaybe = 4;
  using Leads = std::array<uint8_t, 256>;
  static Leads leadsOf(const Book& b, const MarkedCodes& marked);
  // Counts the units of record r's lines as the writer numbers them; false
  // when the count does not end where the next record's units begin.
  bool countLineUnits(uint32_t r, std::vector<LineUnit>& lines);

  Book& b_;
  SearchCache& kept_;  // where the lines are kept
  const MarkedCodes marked_;
  Leads leads_;
  Cursor at_{b_};  // where the count stands
  std::vector<LineUnit> counted_;  // a record's lines as counted, before they are kept
  // The record counted last, its page while at hand and where its lines end.
  uint32_t countedRecord_ = 0;
  std::optional<Cursor::TextPage> countedPage_;
  uint32_t countedEnd_ = 0;
  // sentenceMarks of each one-byte code, looked up as they are met.
  std::array<uint8_t, 256> oneByteMarks_{};
};

}  // namespace vmkwam
