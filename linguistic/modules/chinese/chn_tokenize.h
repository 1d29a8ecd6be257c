// The Chinese tokenizer (language ids 4029 and 4030): after the core's
// default splitter, each run of double-byte word tokens is cut into words,
// by the Chinese dictionary module when one is loaded in the session, else
// from the words the listed dictionaries know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvd::chn {

// Numerals and single-character words of one form (GB2312 or Big5).
struct ChnTables {
  uint8_t first;                  // the smallest byte that can occur
  std::vector<uint8_t> numerals;  // the two-level table
  const char* singles;            // the single-character word list
  size_t singlesLength;
  // 1 a numeral, 2 the ordinal prefix, 0 anything else.
  int numeralClass(uint8_t lead, uint8_t trail) const;
  bool singleWord(const uint8_t* c) const;
};

const ChnTables& simplifiedTables();
const ChnTables& traditionalTables();

// Candidate marks.
enum Mark : uint8_t {
  kWord = 0,
  kSingle = 4,
  kNumeral = 6,
  kRecorded = 11,
  kOnly = 20,
  kLookahead = 21,
  kEven = 22,
  kSingleList = 23,
  kGrade = 24,
  kFirstOfTie = 25,
};

struct Candidate {
  uint16_t start, length;  // bytes in the run text
  uint8_t mark, spare;
};

}  // namespace yvd::chn
