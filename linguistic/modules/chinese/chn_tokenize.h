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

// The tables a code page names for word forms: 935, 1381, 1386, 1388
// simplified; 937, 948, 950, 1370, 1371 traditional; UCS-2 by its language
// group (8 simplified, 9 traditional); null for any other.
const ChnTables* formTablesFor(uint32_t ccsid, bool ucs2, int languageGroup);
// Whether a word (dictionary codes) is a numeral: double-byte characters
// only, each of class 1, the first also of class 2 (the ordinal prefix).
bool isNumeralWord(const ChnTables& t, const uint8_t* word, size_t length);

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
