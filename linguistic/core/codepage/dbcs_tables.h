// Tables of the double-byte code pages, built on first use from the lists
// generated at build time: the two-level tables between a page's codes and
// the codes the dictionaries of its language use, the widening of single
// bytes, and the class rows of double-byte punctuation and symbols.
#pragma once
#include <cstdint>

#include "codepage.h"

namespace yvd {

// Page code -> dictionary code and back; null when the page has none (its
// own codes are the dictionaries' codes).
const TwoLevelTable* dbcsToDict(uint32_t ccsid);
const TwoLevelTable* dbcsFromDict(uint32_t ccsid);
// The page's double-byte code of each single byte (256 values, 0: none).
const uint16_t* dbcsWiden(uint32_t ccsid);
// UCS-2 tables of the language groups 8-11; null for other groups.
const TwoLevelTable* ucs2ToDict(int languageGroup);
const TwoLevelTable* ucs2FromDict(int languageGroup);
// The full-width form of a UCS-2 character, 0 when it has none.
uint16_t ucs2Widen(uint16_t unit);

// One row of the class table of double-byte characters: the class and the
// character's code in column 1 (UCS-2), 2 (UCS-2 in Japanese sessions) and
// 3-15 (groups 2-14), 0 when the group has none.
struct DbcsClassRow {
  uint16_t cls;
  uint16_t code[16];  // index = column; [0] unused
};
const DbcsClassRow* dbcsClassRows(int& count);
// The class of the first row whose code in `column` (1-15) is `code`;
// kNoClassRow when no row has it (and for code 0).
constexpr uint16_t kNoClassRow = 0xFFFF;
uint16_t dbcsClassRowOf(int column, uint32_t code);

}  // namespace yvd
