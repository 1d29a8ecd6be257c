// Writer of the Hebrew module's data: a lexicon of stems with category
// codes, filed in pages by a three-letter key; affix tables, stem blocks
// and affix combinations for the analyser; and the frequency table. Words
// are strings of code page 862 letters, regular forms at their end (the
// module looks words up that way).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dictwriter.h"

namespace dictwriter {

// A lexicon record: the whole stem, its category code, form kind (0 none,
// 1 a written variant, 2 an equal spelling), the second form (whole), and
// the inflection data the category's rules read.
struct HebLexEntry {
  std::string stem;
  uint8_t category = 0;
  uint8_t formKind = 0;
  std::string second;
  Bytes data;
  // Inflected words whose key differs from the stem's (a suffix letter
  // begins it): the record is filed under their keys too.
  std::vector<std::string> alsoFiledFor;
};

struct HebAffix {
  std::string letters;
  uint16_t value = 0;  // prefixes: class; endings: class (low byte), ending-code index (high byte)
};

// A stem of the analyser: its skeleton (letters without vav and yod), its
// vav/yod pattern (4 bits per gap: 0 none, 1 vav, 2 yod, 3 vav vav, 4 yod
// yod, 5 vav yod, 6 yod vav), the lemma ending (0 none, 1 he, 2 tav, 3
// yod), the ending classes it admits (bit c) and its affix code's index.
struct HebStem {
  std::string skeleton;
  std::array<uint8_t, 5> gaps{};
  uint8_t lemmaEnding = 0;
  uint32_t endingClasses = 0;
  uint8_t affixCode = 0;
};

// An admissible affix combination: the affix code it agrees with ('*' any),
// codes R and flag, the digits G N S T, and the index cell it is listed in.
struct HebCombination {
  std::string code;  // 5 characters
  char r = '9', flag = '9';
  std::string gnst = "9999";
  int prefixClass = 0, endingClass = 0, position = 0;
};

struct HebDescription {
  std::vector<HebLexEntry> lexicon;
  std::vector<std::string> residentKeys;  // at most two keys whose pages stay in memory
  std::vector<HebAffix> prefixes, shortEndings, longEndings;
  std::vector<std::string> endingCodes;   // 3 characters each
  std::vector<std::string> affixCodes;    // 5 characters each
  std::array<uint16_t, 10> categories{};  // category code by an affix code's class digit
  std::vector<HebStem> stems;
  std::vector<HebCombination> combinations;
  std::vector<std::pair<uint32_t, uint32_t>> frequencies;  // key, count
};

// The key a word or stem is filed under (three letters, blank-padded; "0").
std::string hebKeyOf(const std::string& word);

Bytes writeHebSection(const HebDescription& d);

}  // namespace dictwriter
