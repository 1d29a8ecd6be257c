// Raw text from outside in a request block, split into word-list entries
// (text and marks), tokenized as word lists and token lists and run through
// text processing (codes 768 and 769) with and without the system folder's
// dictionaries; every token is read back through the accessors, and every
// text-processing result record must lie inside the data buffer.
//
// Byte 0: bits 0-3 pick the language and code page (10-15: the same ones
// with a small data buffer), bits 4-6 the category mask (6 is refused),
// bit 7 lists the dictionaries. The last byte sets the other text-processing
// options, one bit each. Every byte is text as well.
#include <cstdlib>

#include "nlp_session.h"

namespace {

llfuzz::NlpSession nlp;
std::vector<uint8_t> dictionaries;  // slots of the system folder's dictionaries

struct Setting {
  uint16_t language, ccsid;
};
constexpr Setting kSettings[] = {{6011, 850}, {6011, 1252}, {4841, 850}, {5942, 1252}, {4029, 1381},
                                 {4029, 13488}, {10564, 930}, {19311, 874}, {16077, 850}, {6011, 500}};

// Record sizes of the result properties; 0 for a key text processing does
// not make.
uint32_t recordSize(uint16_t key) {
  switch (key) {
    case 16389: return 12;  // word: text, count, flags, categories, length, weight
    case 16390:             // form
    case 16396: return 7;   // analysis: text, categories, length, weight
    case 16388:             // generated word
    case 16445: return 6;   // rewritten word: text, length, weight
    case 16395: return 4;   // boundary
    default: return 0;
  }
}

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A record or its text outside the data buffer is a fault the sanitizers
// cannot see (the buffer is larger than what the caller reads).
void check(bool ok) {
  if (!ok) __builtin_trap();
}

void checkResult(uint16_t key, uint32_t at) {
  const uint32_t size = recordSize(key);
  check(size != 0);
  check(at <= nlp.rq.dataLength && size <= nlp.rq.dataLength - at);
  if (key == 16395) return;
  const uint8_t* rec = nlp.buffer.data() + at;
  const uint32_t length = rec[size == 12 ? 10 : size == 7 ? 5 : 4];
  const uint32_t text = get32(rec);
  check(text <= nlp.rq.dataLength && length <= nlp.rq.dataLength - text);
}

void walkTokens(bool results) {
  const uint16_t h = nlp.rq.handle;
  int n = 0;
  for (uint16_t t = uint16_t(nlp.rq.tokenHandle); t && n < 5000; ++n) {
    uint16_t v = 0;
    uint32_t w = 0;
    char text[300];
    const char* addr = nullptr;
    NlpGetTokenType(h, t, &v);
    NlpGetNumTrail(h, t, &v);
    NlpGetContent(h, t, &v);
    NlpGetStringFlag(h, t, &v);
    NlpGetStringAddr(h, t, &addr);
    NlpGetTokenLen(h, t, 255, &v);
    NlpGetString(h, t, text, sizeof text, 255);
    NlpGetString(h, t, text, 3, 1);
    NlpGetBeginType(h, t, &w);
    if (NlpGetNumComponent(h, t, &w) == NLP_RC_OK)
      for (uint32_t c = 0; c < w && c < 64; ++c) NlpGetComponent(h, t, c, &v);
    uint16_t p = 0;
    int k = 0;
    for (int rc = NlpGetFirstProperty(h, t, 0, &p); rc == NLP_RC_OK && p && k < 64;
         rc = NlpGetNextProperty(h, p, 0, &p), ++k) {
      uint16_t key = 0;
      uint32_t value = 0;
      if (NlpGetPval(h, p, &key, &value) == NLP_RC_OK && results) checkResult(key, value);
    }
    if (results) check(k > 0);  // a result has its word or boundary record
    NlpGetPrevToken(h, t, &v);
    uint16_t next = 0;
    if (NlpGetNextToken(h, t, &next) != NLP_RC_OK) break;
    t = next;
  }
}

void setTextOptions(uint8_t first, uint8_t last, bool withDictionaries) {
  nlp.rq.textFlag206 = uint8_t((first >> 4) & 7);
  nlp.rq.textFlag205 = last & 1;
  nlp.rq.textFlag212 = (last >> 1) & 1;
  nlp.rq.textFlag214 = (last >> 2) & 1;
  nlp.rq.textFlag216 = (last >> 3) & 1;
  nlp.rq.textFlag217 = (last >> 4) & 1;
  nlp.rq.textFlag218 = (last >> 5) & 1;
  nlp.rq.morphOption = (last >> 6) & 1;
  nlp.rq.textFlag210 = (last >> 6) & 1;
  nlp.rq.normalizeOption = (last >> 7) & 1;
  nlp.rq.slotCount = 0;
  nlp.rq.textVerifyCount = 0;
  if (!withDictionaries) return;
  nlp.rq.slotCount = uint16_t(dictionaries.size());
  for (size_t i = 0; i < dictionaries.size(); ++i) nlp.rq.slotList[i] = dictionaries[i];
  if (nlp.rq.textFlag212) {
    nlp.rq.textVerifyCount = uint16_t(dictionaries.size());
    for (size_t i = 0; i < dictionaries.size(); ++i) nlp.rq.slotList[20 + i] = dictionaries[i];
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nlp.start();
  for (const char* name : {"zuvengl.dic", "us.dic"})
    if (uint8_t slot = nlp.open(llfuzz::sysDir() + name)) dictionaries.push_back(slot);
  if (dictionaries.empty()) std::fprintf(stderr, "fuzz_tokenizer: no dictionary opened; text processing runs without\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t first = data[0], last = data[size - 1];
  const Setting s = kSettings[(first & 15) % std::size(kSettings)];
  nlp.buffer.assign((first & 15) >= 10 ? 1024 : 16384, 0);
  // Entries: text pieces split at 0x01; a piece "\x02k" is a mark of kind k.
  auto pieces = llfuzz::split(data + 1, size - 1, "\x01", 200);
  nlp.texts.clear();
  nlp.texts.reserve(pieces.size());
  nlp.entries.clear();
  for (std::string_view p : pieces) {
    NlpWordEntry e{};
    if (p.size() == 2 && p[0] == '\x02') {
      e.processed = uint8_t(2 + uint8_t(p[1]) % 5);
    } else {
      nlp.texts.emplace_back(p.substr(0, 65535));
      e.word = nlp.texts.back().data();
      e.length = uint16_t(nlp.texts.back().size());
      e.processed = 1;
    }
    nlp.entries.push_back(e);
  }
  nlp.rq.wordList = nlp.entries.data();
  nlp.rq.wordCount = uint16_t(nlp.entries.size());
  nlp.rq.languageId = s.language;
  for (uint16_t code : {256, 257, 258, 259, 768, 769}) {
    const bool text = code >= 768;
    if (text)
      setTextOptions(first, last, first & 0x80);
    else
      nlp.rq.slotCount = 0;
    nlp.rq.listMode = 0;
    nlp.rq.continueFlag = 0;
    for (int k = 0; k < 8; ++k) {
      uint16_t rc = nlp.call(code, s.ccsid);
      if (code != 256) walkTokens(text && (rc == NLP_RC_OK || rc == 76));
      if (rc != 76) break;  // 76: more to come
      nlp.rq.continueFlag = 1;
    }
  }
  nlp.rq.continueFlag = 0;
  return 0;
}
