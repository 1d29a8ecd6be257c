// Double-byte word lookup: a Chinese, Japanese or Korean word (its
// dictionary codes) found in one slot, or in the first of a list that knows
// it, with its readings as small records kept in the session.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "session.h"

struct NlpRequest;

namespace yvd {


// One reading of a main dictionary, or one number of a user dictionary's
// value text (in the tag number, every other field 0).
struct DbcsRecord {
  uint16_t tagNumber = 0;
  uint8_t tag[8] = {};        // EBCDIC, at most 7 letters, zero-filled
  uint16_t identifier = 0;    // the reading's inflection class
  uint8_t wordClass = 255;    // from the tag's last letter
};

// One entry of code 17's double-byte list: its form (dictionary codes) and
// what the reading or analysis says of it.
struct DbcsWorkRecord {
  std::vector<uint8_t> form;
  uint8_t tag[8] = {};       // EBCDIC, as the dictionary or the analyser gives it
  uint16_t tagNumber = 0;
  uint8_t category = 255;    // general category
  uint16_t identifier = 0;
};

// The session's result list: overwritten by every lookup.
struct DbcsResultList : SessionPart {
  static constexpr size_t kMaxRecords = 100;
  uint16_t count = 0;
  uint16_t slot = 0;  // set only when one slot was given
  uint8_t held = 0;   // the slot that held the word
  std::vector<DbcsRecord> records;
};

// Looks the word (dictionary codes) up in one slot: 73 found with records,
// 87 not found, 62 found without readings, 65 the slot has no double-byte
// readings. A nonzero word number skips the search.
int YvdWrdLookupDbcs(YvdSession& s, YvdEngineState& e, int slotNumber, const uint8_t* word, int length,
                     uint32_t& wordNumber, DbcsResultList& out);
// Looks the word up slot by slot while the answer is 87, 65 or 62; the
// session's list on 73 (its slot set when one slot was given). A found
// list whose first record's value is 0 is reported as 87.
int YvdWrdFindInSlots(YvdSession& s, YvdEngineState& e, const uint8_t* slotList, int slotCount, const uint8_t* word,
                      int length, DbcsResultList*& out);

// The tag number of a dictionary tag for a language: Korean and Chinese
// the 1-based place in their tag lists (73, else 9 and 0), Japanese the
// value of its leading EBCDIC digits, 0 for others (73).
int YvdMorCjkTagNumber(int languageId, const uint8_t tag[7], uint16_t& number);
// The word class of a tag's last letter (EBCDIC): A 4, C 7, I 6, J 3, N 2,
// P 0, R 5, V 1; 255 for any other.
uint8_t dbcsWordClass(const uint8_t tag[8]);

// Code 17 under a double-byte code page.
uint16_t YvdMorExpandDbcs(NlpRequest& rq, YvdSession& s, int languageId);

}  // namespace yvd
