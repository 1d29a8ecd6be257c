// The analysis stream of a rule dictionary (section E): per word number and
// sub-position, entries of a general category whose items name related
// words, letter strings, and the ends of groups and entries. Every read is
// checked against the image; a stream that leaves it is damaged (86).
#pragma once

#include "dic_file.h"

#include <cstdint>
#include <vector>

namespace yvd::morph {

// One decoded item.
struct StreamItem {
  enum Kind : uint8_t { ClassRef, WordRef, Letters, CompoundPart, GroupEnd, EntryEnd, Other };
  Kind kind = Other;
  bool last = false;             // the last item of its sub-entry
  unsigned classCode = 0;        // class references: the derived form of the word named
  unsigned block = 0, place = 0; // class references: word block (from the word data's first) and entry
  uint32_t wordNumber = 0;       // word-number references
  unsigned position = 0;
  std::vector<uint8_t> letters;  // letter strings, internal codes
};

// A nibble reader over the stream blocks; a block's data ends at its last
// byte and goes on at byte 2 of the next block.
class AnalysisStream {
 public:
  // False when the dictionary has no analysis stream; `damaged` when its
  // index lies outside the image.
  bool bind(const LoadedDic& dic, bool& damaged);

  // Places the reader at the first sub-entry of (word, position) whose
  // category fits `wanted`: 73 with `items` > 0 and `category`, 73 with
  // `items` 0 when there is none, 86 when the stream is damaged.
  int findEntry(uint32_t word, unsigned position, unsigned wanted, unsigned& items, unsigned& category);
  // Reads the next item of the sub-entry: 73 or 86.
  int readItem(StreamItem& out);

 private:
  unsigned nibble();
  unsigned counted();
  unsigned twoNibbles() {
    unsigned hi = nibble();
    return hi << 4 | nibble();
  }
  void nextBlock();
  bool seekBlock(unsigned index);
  // Passes over one item list (the sub-entries of one position).
  void skipList(bool firstOfWord);
  void skipItem();
  int itemCore(StreamItem& out);

  ByteView image_;
  unsigned blockSize_ = 0;
  unsigned firstStream_ = 0, streamBlocks_ = 0;
  std::vector<uint32_t> firstWords_;  // per stream block
  const uint8_t* letters_ = nullptr;  // the 30 letters of the letter code
  unsigned block_ = 0;                // absolute block number
  size_t pos_ = 0;                    // nibble within the block
  bool bad_ = false;
};

// 1 when `category` fits `wanted`: equal, wanted 255, or within the verb
// group (1, 10, 11, 12) or the noun group (2, 8, 9, 13) that 1 and 2 name.
bool categoryFits(unsigned category, unsigned wanted);

}  // namespace yvd::morph
