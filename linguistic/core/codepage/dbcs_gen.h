// Double-byte lists generated at build time by tools/nlpcptable (nlpdbcs).
#pragma once
#include <cstdint>

namespace yvd {

struct DbcsPairList {
  uint32_t id;            // CCSID, or 100000 + language group for UCS-2
  const uint16_t* pairs;  // {code, dictionary code} pairs in code order; null: the page's own codes
  uint32_t count;         // number of pairs
  const uint16_t* widen;  // 256 values, or null
};

extern const DbcsPairList kDbcsPairLists[];
extern const int kDbcsPairListCount;
extern const uint16_t* const kHalfwidthKana;   // U+FF61-U+FF9F, full-width forms
extern const uint16_t* const kDbcsClassCodes;  // rows of 15 codes: columns 1-15
extern const int kDbcsClassRowCount;

}  // namespace yvd
