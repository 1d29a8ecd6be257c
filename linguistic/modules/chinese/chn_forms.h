// Code 17 for a Chinese dictionary: the word's segmentation by the open
// sub-dictionary, one form-list entry per word class its words carry.
#pragma once

#include <cstdint>

namespace yvd {
struct YvdEngineState;
}

namespace yvd::cdb {

// One row of the word-class table: 7 tag bytes (EBCDIC, blank-padded), the
// general category and the tag number.
struct ChineseTag {
  uint8_t tag[7];
  uint8_t category;
  uint16_t number;
};
// The row of a word-class byte; a byte past the table gives the blank row.
const ChineseTag& chineseTagOf(uint32_t wordClass);

// The prepared word's form list in `buffer`: 73 (`used` the bytes
// written), 87 when the segmentation gives no word-class lists, 76 when
// the buffer is too small, or the segmenter's status as the core maps it.
int chnExpandForms(const YvdEngineState& e, uint8_t* buffer, uint32_t size, uint32_t& used);

}  // namespace yvd::cdb
