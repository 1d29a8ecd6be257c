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

// Verification and rejoining (run by the engine core).
void YvdWrdVerifyWords(YvdEngineState& e, YvdSession& s, const SlotSelection& sel, bool verify, bool articles,
                       bool singleLetter, bool continueArticles);
void YvdWrdRejoinWord(YvdEngineState& e, const SlotSelection& sel);

// Leaves the engine through its trap with a status.
[[noreturn]] void YvdWrdRaise(YvdEngineState& e, int status);

}  // namespace yvd
