// The word services the tokenizer asks: verification of one word, and the
// abbreviation and word-check services of the user-dictionary side.
#include <cstring>

#include "tok_sentence.h"
#include "userdict_requests.h"
#include "word_services.h"

namespace yvd {

int tokVerifyWord(YvdSession& s, const TokRequest& rq, const uint8_t* word, uint32_t length) {
  if (!rq.slotList || rq.slotCount == 0) return 87;
  NlpWordEntry entry{};
  entry.word = reinterpret_cast<const char*>(word);
  entry.length = static_cast<uint16_t>(length);
  entry.processed = 1;
  uint8_t out[512] = {};
  NlpRequest inner{};
  inner.handle = s.handle;
  inner.wordList = &entry;
  inner.wordCount = 1;
  inner.slotCount = rq.slotCount > sizeof inner.slotList ? sizeof inner.slotList : rq.slotCount;
  std::memcpy(inner.slotList, rq.slotList, inner.slotCount);
  inner.verifyOption2 = 1;
  inner.listMode = 1;
  inner.functionCode = 1;
  inner.dataBuffer = out;
  inner.dataLength = sizeof out;
  const uint16_t rc = YvdWrdVerifyList(inner, s);
  // The request answers for the list; the word's own answer is in its entry.
  return rc == 73 ? entry.result : rc;
}

int tokQueryAbbreviation(YvdSession& s, const TokRequest& rq, const uint8_t* word, uint32_t length) {
  if (!rq.abbrevList || rq.abbrevCount == 0) return 87;
  NlpWordEntry entry{};
  entry.word = reinterpret_cast<const char*>(word);
  entry.length = static_cast<uint16_t>(length);
  entry.processed = 1;
  uint8_t out[96] = {};
  NlpRequest inner{};
  inner.handle = s.handle;
  inner.wordList = &entry;
  inner.wordCount = 1;
  inner.slotCount = rq.abbrevCount > sizeof inner.slotList ? sizeof inner.slotList : rq.abbrevCount;
  std::memcpy(inner.slotList, rq.abbrevList, inner.slotCount);
  inner.listMode = 1;
  inner.functionCode = 24;
  inner.dataBuffer = out;
  inner.dataLength = sizeof out;
  const uint16_t rc = YvdAddQueryWord(inner, s);
  if (rc != 73) return rc;
  // Marked 1: an abbreviation that may also end a sentence.
  return inner.bytesUsed != 0 && out[0] == 1 ? 0x8007 : 73;
}

// Code 26 over the tokenizer's entries: the word classes of the dictionaries.
uint16_t tokWordCheckList(NlpRequest& rq, YvdSession& s) { return YvdWrdClassify(rq, s); }

}  // namespace yvd
