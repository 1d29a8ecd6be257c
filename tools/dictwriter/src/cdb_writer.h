// Writer of the Chinese dictionary module's data: a sub-dictionary (the
// 512-byte little-endian header and its data block, scrambled with the
// module's key unless written plain) from a list of words in the code
// set's bytes, for the tests, the benchmarks and the fuzz seeds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dictwriter.h"

namespace dictwriter {

struct CdbWord {
  Bytes text;            // the whole word (at least one character)
  uint8_t kind = 5;      // 1 a correction follows, 2-4 no properties, above 4 properties
  Bytes correction;      // kind 1
  uint8_t type = 0;      // flag byte bits 0x1F (with header flag 0x1)
  bool flag = false;     // flag byte bit 0x20
  Bytes extra;           // the length-prefixed block (header flag 0x4)
  int set4 = -1, set1 = -1;            // entry numbers, -1: none
  std::vector<uint16_t> set2, set3;    // entry numbers
};

struct CdbDescription {
  char tag[5] = "3308";
  uint32_t codeSet = 1;  // 0 Big5, 1 GB2312, 2 GBK
  uint32_t charCount = 6768, firstIdeograph = 0;
  uint32_t flags = 0;    // 0x1, 0x2 (with 0x200000), 0x4, 0x40000000; set flags are added, 0x100000 by `plain`
  uint32_t featureA = 0, featureB = 0;  // header 0x134, 0x138
  bool plain = false;
  std::vector<CdbWord> words;
  // Property words of characters (two bytes, big-endian); one-character
  // words get 0x4 besides.
  std::map<uint16_t, uint32_t> props;
  // Per-character lists: a character and the characters of its list.
  std::map<uint16_t, std::vector<uint16_t>> charLists;
  // Relation sets 1-4 (index 0-3): per entry, the texts of its words.
  std::array<std::vector<std::vector<Bytes>>, 4> sets;
  // Latin words (ASCII letters) and the correction of a known misspelling.
  std::vector<std::pair<std::string, std::string>> latin;
  // Tail tables 0-12: entry size and entries (each padded to the size).
  std::array<std::pair<uint32_t, std::vector<Bytes>>, 13> tails;
};

// The sub-dictionary: header and data block.
Bytes writeCdbSection(const CdbDescription& desc);

// The module's scramble key (the same bytes as the module's).
extern const uint8_t kCdbKey[24];

// Character index of two bytes in a code set, -1 when none.
int cdbCharIndex(uint32_t codeSet, uint8_t lead, uint8_t trail);

}  // namespace dictwriter
