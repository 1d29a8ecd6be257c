// The break points a main dictionary stores for its words: the break
// positions of section B (with the exception records of its index) and
// the break kinds of section J.
#pragma once

#include <cstdint>
#include <vector>

#include "dic_format.h"

namespace yvd {

// One break of a word: the number of letters before it and the index of
// the position code that ended it (-1 for a break an exception added).
struct StoredBreak {
  int position = 0;
  int code = -1;
  uint8_t kind = 0;  // 0 plain, 1 '=', 2 '+', 3 ','
};

// A break table of a dictionary image: index blocks, then data blocks of
// 2-bit codes. The header names it by {first block, index blocks}.
class BreakTableReader {
 public:
  BreakTableReader(ByteView image, unsigned blockSize, unsigned firstBlock, unsigned indexBlocks);
  bool present() const { return present_; }
  bool damaged() const { return damaged_; }
  // The index region (for the exception table of section B).
  ByteView index() const { return index_; }

  // Section B: the position codes of word w (every word has an entry).
  // False when the data is damaged; an empty list when w lies before the
  // first block.
  bool listOf(uint32_t w, std::vector<uint8_t>& codes) const;
  // Section J: the kind list of word w (only words with kinds have an
  // entry). False when damaged.
  bool sparseListOf(uint32_t w, std::vector<uint8_t>& kinds) const;

 private:
  int blockOf(uint32_t w) const;

  ByteView image_, index_;
  unsigned blockSize_ = 0, dataFirst_ = 0;
  std::vector<uint32_t> starts_;
  bool present_ = false, damaged_ = false;
};

// Longest code list a word may carry.
constexpr size_t kMaxBreakCodes = 16;

// Break positions of a word from its position codes: each position adds 3
// per code 0 and then the next nonzero code; before each, the letters that
// are not vowels from the previous break up to the next vowel are counted
// into a running total that the position is moved by. Positions outside
// the word are left out (and `fits` cleared). Vowels are the letters of
// class 4 in the table of the dictionary's language number.
std::vector<StoredBreak> breakPositionsOf(const uint8_t* word, int length, const std::vector<uint8_t>& codes,
                                          bool* fits = nullptr, int language = 0);

// Gives each break the kind at the index of the code that ended it.
void applyBreakKinds(std::vector<StoredBreak>& breaks, const std::vector<uint8_t>& kinds);

// Applies the exception record of word w (section B's exception table) to
// the breaks of the looked-up word (lower case). False when the record is
// damaged; true (and nothing changed) when the word has none.
bool applyBreakExceptions(const BreakTableReader& table, uint32_t w, const uint8_t* word,
                          int length, std::vector<StoredBreak>& breaks);

}  // namespace yvd
