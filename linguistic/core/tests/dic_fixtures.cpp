#include "dic_fixtures.h"

namespace yvdtest {

void put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

std::vector<uint8_t> tinyDictionary() {
  std::vector<uint8_t> d(640, 0);  // 10 blocks of 64 bytes
  // ---- header (block 0) ----
  d[0] = 0x00;           // kind 0: main dictionary
  d[1] = 0x00;           // sub-kind
  d[2] = 23;             // format version
  d[3] = 1;              // language number 1: English (U.S.), id 6011
  put16(d, 4, 1);        // block keys are 1 byte long
  put16(d, 10, 7);       // longest word: stopped (a derived form)
  put16(d, 14, 64);      // block size
  put16(d, 16, 8);       // index area: blocks 0-7; word data from block 8
  put16(d, 20, 160);     // character tables at 160
  put16(d, 22, 190);     // collation table at 190
  put16(d, 28, 446);     // letter index at 446 ...
  put16(d, 30, 3);       // ... with 3 entries (a, s, end mark)
  put16(d, 32, 470);     // block keys at 470
  put16(d, 38, 472);     // stored-suffix table at 472
  put16(d, 42, 478);     // derived-form table at 478
  put16(d, 68, 484);     // first-letter index at 484 ...
  put16(d, 70, 1);       // ... 1 entry ...
  put16(d, 72, 4);       // ... runs of at most 4 bytes (abc and its 0)
  const uint8_t date[8] = {0xF1, 0xF2, 0xF1, 0xF3, 0xF2, 0xF0, 0xF2, 0xF6};  // EBCDIC 12132026
  for (int i = 0; i < 8; ++i) d[112 + i] = date[i];
  const uint8_t sig[23] = {0xD3, 0xE4, 0xD4, 0xC5, 0xD3, 0xC5, 0xC1, 0xC6, 0x40,  // LUMELEAF_
                           0xE6, 0xD6, 0xD9, 0xC4, 0x40,                          // WORD_
                           0xC4, 0xC1, 0xE3, 0xC1, 0x40,                          // DATA_
                           0xE5, 0xF1, 0x4B, 0xF0};                               // V1.0
  for (int i = 0; i < 23; ++i) d[132 + i] = sig[i];
  // ---- character table 1 at 160: unit 0-8 stand for a b c d o p s t e ----
  const uint8_t t1[9] = {0x01, 0x02, 0x03, 0x04, 0x0F, 0x10, 0x13, 0x14, 0x05};
  for (int i = 0; i < 9; ++i) d[160 + i] = t1[i];
  // table 2 at 175: unused (zeros)
  // ---- collation at 190: a lower-case code sorts by its own value ----
  for (int c = 0; c < 256; ++c) d[190 + c] = uint8_t(c < 0x80 ? c : 0x7F);
  // ---- letter index at 446: {letter, u16 block, u16 position, u24 word number} ----
  const uint8_t letters[24] = {
      0x01, 0x00, 0x08, 0x00, 0x06, 0x00, 0x00, 0x01,   // a: block 8, position 6, word 1
      0x13, 0x00, 0x09, 0x00, 0x06, 0x00, 0x00, 0x03,   // s: block 9, position 6, word 3
      0x00, 0x00, 0x0A, 0x00, 0x06, 0x00, 0x00, 0x04};  // end: block 10, word 4
  for (int i = 0; i < 24; ++i) d[446 + i] = letters[i];
  // ---- block keys at 470: second letter's sort value of each block's first word ----
  d[470] = 0x02;  // block 8 starts with abc: b
  d[471] = 0x14;  // block 9 starts with stop: t
  // ---- stored suffixes at 472: one offset, then {count 2, step 16, e d} at 474 ----
  put16(d, 472, 474);
  d[474] = 2; d[475] = 16; d[476] = 0x05; d[477] = 0x04;
  // ---- derived-form sets at 478: one offset, then {1 form, adds 3..3, suffix 0} at 480 ----
  put16(d, 478, 480);
  d[480] = 1; d[481] = 3; d[482] = 3; d[483] = 0;
  // ---- first-letter index at 484: abc, 0, then an end byte ----
  d[484] = 0x01; d[485] = 0x02; d[486] = 0x03; d[487] = 0x00; d[488] = 0xFF;
  // ---- block 8 (byte 512): word number 1, then 4-bit units from position 6 ----
  // abc: prefix 0 | inline 3 (8+3=B) | a=0 b=1 c=2
  // abd: prefix 2 | inline 1 (8+1=9) | d=3
  // then 0 0 ends the entries
  const uint8_t b8[7] = {0x00, 0x00, 0x01, 0x0B, 0x01, 0x22, 0x93};
  for (int i = 0; i < 7; ++i) d[512 + i] = b8[i];
  // ---- block 9 (byte 576): word number 3 ----
  // stop: prefix 0 with the extra-units flag (8) | inline 4 (C) | form set 0 | s=6 t=7 o=4 p=5
  const uint8_t b9[8] = {0x00, 0x00, 0x03, 0x8C, 0x06, 0x74, 0x50, 0x00};
  for (int i = 0; i < 8; ++i) d[576 + i] = b9[i];
  return d;
}

}  // namespace yvdtest
