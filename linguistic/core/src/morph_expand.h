// Word-form expansion (function code 17): every form of a word that the
// listed dictionaries know, as an NlpFormList in the data buffer.
#pragma once

#include <cstdint>

#include "morph_stem.h"
#include "word_engine.h"

struct NlpRequest;

namespace yvd {

struct YvdSession;

// Code 17. `capitals` is the request's option byte at offset 209.
uint16_t YvdMorExpandForms(NlpRequest& rq, YvdSession& s, uint8_t capitals);

namespace morph {

// Appends one counted word (u8 length + bytes in the session's code page)
// with the capitalisation of `caseFlags`: 73, or 93 when it does not fit.
int putWord(uint8_t*& cursor, uint32_t& remaining, const uint8_t* word, int length, const uint8_t* toExternal,
            uint16_t caseFlags, int languageNumber);

// The dictionary lookup every morphology path starts from, with the English
// possessive rule: 73 found (the hit's word, number and form noted), 87 not.
struct BaseHit {
  Letters stored;          // the dictionary's form of the word
  uint32_t wordNumber = 0;
  uint16_t subPosition = 0;
};
int lookupBase(YvdEngineState& e, int slotIndex, int& possessive, BaseHit hits[4], int& hitCount);

// The code-17 writer of the table morphology for one looked-up word.
struct ExpandInput {
  const LoadedDic* dic = nullptr;
  const BaseHit* hits = nullptr;
  int hitCount = 0;
  const Letters* keptAside = nullptr;  // the request's first word when a second word was looked up
  const Letters* written = nullptr;    // the word as typed (head of the list)
  uint16_t caseFlags = 0;
  bool capitals = false;
  int possessive = 0;
  int restrict = 0;
  const uint8_t* toExternal = nullptr;
};
int tableExpand(const ExpandInput& in, uint8_t* buffer, uint32_t size, uint32_t& total);

}  // namespace morph
}  // namespace yvd
