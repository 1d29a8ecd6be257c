// The word services frame: front ends of the request codes, the engine
// core under its error trap, the slot check and the status table.
#pragma once
#include <cstdint>

#include "word_engine.h"

struct NlpRequest;

namespace yvd {

struct YvdSession;

// Statuses of this frame besides those of the word engine.
inline constexpr int kStChanged = 3;         // correct after a spelling change at a break
inline constexpr int kStNoVerifyFlags = 522; // neither verify nor article flag

uint16_t YvdWrdStatusToRc(int status);

// Front ends of codes 1, 2/1024 and 4 (listMode already checked).
uint16_t YvdWrdVerifyList(NlpRequest& rq, YvdSession& s);
uint16_t YvdWrdSpellAid(NlpRequest& rq, YvdSession& s, bool singleSlot);
uint16_t YvdWrdRejoin(NlpRequest& rq, YvdSession& s);

// Selection results of the slot check.
struct SlotSelection {
  uint16_t compoundBits = 0;
  uint8_t compoundLanguages[20] = {};
  int compoundCount = 0;
  int primaryLanguage = 0;
};

// The slot check of the bound slot list: raises 520 or 514.
SlotSelection YvdWrdCheckSlots(YvdEngineState& e);

// Verification and rejoining (run by the engine core).
void YvdWrdVerifyWords(YvdEngineState& e, YvdSession& s, const SlotSelection& sel, bool verify, bool articles,
                       bool singleLetter, bool continueArticles);
void YvdWrdRejoinWord(YvdEngineState& e, const SlotSelection& sel);

// Language rules that rewrite the prepared word (its lower-case form
// refreshed); true when they changed it.
bool YvdWrdMapLetters(YvdWordArea& a, int language);
// One lower-case letter through a language's letter map (the letter itself
// when the map leaves it, or the language has none).
uint8_t YvdWrdMapLetter(int language, uint8_t lower);
// A Greek vowel with the tonos as the plain vowel.
uint8_t YvdWrdGreekPlain(uint8_t lower);
// A Greek vowel, with or without the tonos.
inline bool YvdWrdGreekVowel(uint8_t lower) {
  const uint8_t c = YvdWrdGreekPlain(lower);
  return c == 0x51 || c == 0x55 || c == 0x57 || c == 0x59 || c == 0x5F || c == 0x65 || c == 0x69 || c == 0x6D ||
         c == 0x7B;
}
bool YvdWrdSwissUmlauts(YvdWordArea& a);

// Front ends of codes 8 and 26 (listMode already checked).
uint16_t YvdWrdDecompose(NlpRequest& rq, YvdSession& s);
uint16_t YvdWrdClassify(NlpRequest& rq, YvdSession& s);

// Binds a slot list to the engine with this frame's slot check, without
// running a service: 73, 11 (a bad slot) or 12 (none listed). Returns 73 at
// once while the selection is kept.
uint16_t YvdWrdSelectDicts(YvdEngineState& e, YvdSession& s, const uint8_t* slotList, uint8_t slotCount);

// Prepares the first word of a list outside any request (morphology,
// tokenizer, user dictionaries): 73 with its length and the three word
// buffers with their 0 (each may be null), 37 when it is no word, else the
// code of the engine's status.
uint16_t YvdWrdToInternal(YvdSession& s, int* length, uint8_t* typed, uint8_t* lower, uint8_t* third,
                          const YvdWordRef* wordList, uint16_t wordCount, const uint8_t* slotList,
                          uint8_t slotCount);

// Looks an internal word up in one slot, with the language's retry after
// an elided article: 73 found (its word number and derived form), 87 not
// found, else the code of the engine's status.
uint16_t YvdWrdLookupWord(YvdSession& s, uint8_t slot, const uint8_t* word, int length, uint32_t* wordNumber,
                          uint16_t* form);

// After a plain lookup found nothing: looks up the rest of the prepared
// word after an elided article in the first listed slot. found is 2 when
// the rest was found (the word buffers and the length then hold the rest,
// lower-case where the word had capitals), else 0. Returns the code of the
// status (73 found, 87 not).
uint16_t YvdWrdLookupElided(YvdEngineState& e, const uint8_t* slotList, uint8_t slotCount, uint8_t* word,
                            uint8_t* lower, uint8_t* third, int& length, int& found, uint16_t& form,
                            uint32_t& wordNumber);

// Leaves the engine through its trap with a status.
[[noreturn]] void YvdWrdRaise(YvdEngineState& e, int status);

}  // namespace yvd
