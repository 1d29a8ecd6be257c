// The tokenizer driver: word-list and token-list requests, and the pieces
// of it that the sentence grouping and the language rules call.
#pragma once
#include <cstdint>

#include "nlp.h"
#include "session.h"
#include "tok_state.h"
#include "token_arena.h"

namespace yvd {

// Codes 1 and 26 (listMode 0) and 256: the return code.
uint16_t YvdTokWordListRequest(NlpRequest& rq, YvdSession& s);
// The word check of code 26 over a word list.
uint16_t tokWordCheckList(NlpRequest& rq, YvdSession& s);

// What a token-list request passes down to every step.
struct TokRequest {
  uint16_t code = 257;
  const uint8_t* slotList = nullptr;
  uint16_t slotCount = 0;
  const uint8_t* abbrevList = nullptr;
  uint16_t abbrevCount = 0;
};

struct TokResult {
  uint16_t rc = 73;
  bool more = false;
  const void* resumeEntry = nullptr;
  const void* resumeText = nullptr;
  uint32_t count = 0;
  NlpToken* first = nullptr;
};

// Codes 257-259.
TokResult YvdTokTokenize(YvdSession& s, const TokRequest& rq, uint16_t cont, uint32_t limit,
                         const NlpWordEntry* list, uint16_t count);
// Reads the next token from the input and appends it: 73, 45, 76, 15, 31.
int YvdTokReadToken(YvdSession& s, TokState& st, NlpToken** out);
void tokSavePosition(YvdSession& s, TokState& st);

// Sentence grouping (codes 258, 259).
int YvdTokGroupSentence(YvdSession& s, NlpToken* before, const TokRequest& rq, TokState& st, uint32_t& readAhead,
                        NlpToken** first, NlpToken** last);

// The language rules' analysis of one sentence: 73, 64 (no rules) or a failure.
int YvdTokAnalyse(YvdSession& s, NlpToken** first, NlpToken** last, const TokRequest& rq);

}  // namespace yvd
